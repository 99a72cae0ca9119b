// sd-bus, which the BlueZ backend speaks to the system bus through, opened on first use: a
// command that never touches Bluetooth does not pay for loading libsystemd. The backend keeps
// calling the sd-bus functions by their own names; each is defined here and forwards to the
// library through a table resolved when the first of them is called. Without the library,
// opening the bus fails with -ELIBACC and `sd_bus_library_error()` says why; the other
// functions are never reached then, and answer the same way if they are.

#include "sd_bus_library.hpp"

#include <cerrno>
#include <cstdarg>
#include <vector>

#include <zv/core/shared_library.hpp>

namespace zv::platform::sd_bus_library {

// Taking each type from the header's own declaration keeps the table in step with sd-bus
// signatures, and `decltype` does not evaluate its operand, so no link-time reference to the
// library arises. Variadic functions have no entry of their own: their arguments cannot be
// forwarded, so the table holds the `va_list` or string-array form instead.
struct SdBus {
  decltype(&::sd_bus_add_match_async) add_match_async = nullptr;
  decltype(&::sd_bus_add_object_manager) add_object_manager = nullptr;
  decltype(&::sd_bus_add_object_vtable) add_object_vtable = nullptr;
  decltype(&::sd_bus_call_async) call_async = nullptr;
  decltype(&::sd_bus_emit_properties_changed_strv) emit_properties_changed_strv = nullptr;
  decltype(&::sd_bus_flush_close_unref) flush_close_unref = nullptr;
  decltype(&::sd_bus_get_events) get_events = nullptr;
  decltype(&::sd_bus_get_fd) get_fd = nullptr;
  decltype(&::sd_bus_get_timeout) get_timeout = nullptr;
  decltype(&::sd_bus_match_signal_async) match_signal_async = nullptr;
  decltype(&::sd_bus_message_appendv) message_appendv = nullptr;
  decltype(&::sd_bus_message_append_array) message_append_array = nullptr;
  decltype(&::sd_bus_message_close_container) message_close_container = nullptr;
  decltype(&::sd_bus_message_enter_container) message_enter_container = nullptr;
  decltype(&::sd_bus_message_exit_container) message_exit_container = nullptr;
  decltype(&::sd_bus_message_get_bus) message_get_bus = nullptr;
  decltype(&::sd_bus_message_get_error) message_get_error = nullptr;
  decltype(&::sd_bus_message_get_path) message_get_path = nullptr;
  decltype(&::sd_bus_message_is_method_error) message_is_method_error = nullptr;
  decltype(&::sd_bus_message_new_method_call) message_new_method_call = nullptr;
  decltype(&::sd_bus_message_new_method_return) message_new_method_return = nullptr;
  decltype(&::sd_bus_message_open_container) message_open_container = nullptr;
  decltype(&::sd_bus_message_peek_type) message_peek_type = nullptr;
  decltype(&::sd_bus_message_readv) message_readv = nullptr;
  decltype(&::sd_bus_message_read_array) message_read_array = nullptr;
  decltype(&::sd_bus_message_read_strv) message_read_strv = nullptr;
  decltype(&::sd_bus_message_skip) message_skip = nullptr;
  decltype(&::sd_bus_message_unref) message_unref = nullptr;
  decltype(&::sd_bus_open_system) open_system = nullptr;
  decltype(&::sd_bus_process) process = nullptr;
  decltype(&::sd_bus_reply_method_errorfv) reply_method_errorfv = nullptr;
  decltype(&::sd_bus_reply_method_returnv) reply_method_returnv = nullptr;
  decltype(&::sd_bus_send) send = nullptr;
  decltype(&::sd_bus_slot_set_destroy_callback) slot_set_destroy_callback = nullptr;
  decltype(&::sd_bus_slot_set_floating) slot_set_floating = nullptr;
  decltype(&::sd_bus_slot_unref) slot_unref = nullptr;
  // The address of a data symbol, not a function. `vtable_start` passes the pointer on and nothing
  // here reads the number behind it.
  const unsigned* object_vtable_format = nullptr;

  // Pairs every member with its exported name. The compiler cannot check the strings, so a name
  // bound to the wrong member of the same type would go unnoticed until the call misbehaves. A new
  // sd-bus function needs a member, a line here and a forwarder below.
  void bind(zv::core::SymbolBinder& b) {
    b(add_match_async, "sd_bus_add_match_async");
    b(add_object_manager, "sd_bus_add_object_manager");
    b(add_object_vtable, "sd_bus_add_object_vtable");
    b(call_async, "sd_bus_call_async");
    b(emit_properties_changed_strv, "sd_bus_emit_properties_changed_strv");
    b(flush_close_unref, "sd_bus_flush_close_unref");
    b(get_events, "sd_bus_get_events");
    b(get_fd, "sd_bus_get_fd");
    b(get_timeout, "sd_bus_get_timeout");
    b(match_signal_async, "sd_bus_match_signal_async");
    b(message_appendv, "sd_bus_message_appendv");
    b(message_append_array, "sd_bus_message_append_array");
    b(message_close_container, "sd_bus_message_close_container");
    b(message_enter_container, "sd_bus_message_enter_container");
    b(message_exit_container, "sd_bus_message_exit_container");
    b(message_get_bus, "sd_bus_message_get_bus");
    b(message_get_error, "sd_bus_message_get_error");
    b(message_get_path, "sd_bus_message_get_path");
    b(message_is_method_error, "sd_bus_message_is_method_error");
    b(message_new_method_call, "sd_bus_message_new_method_call");
    b(message_new_method_return, "sd_bus_message_new_method_return");
    b(message_open_container, "sd_bus_message_open_container");
    b(message_peek_type, "sd_bus_message_peek_type");
    b(message_readv, "sd_bus_message_readv");
    b(message_read_array, "sd_bus_message_read_array");
    b(message_read_strv, "sd_bus_message_read_strv");
    b(message_skip, "sd_bus_message_skip");
    b(message_unref, "sd_bus_message_unref");
    b(open_system, "sd_bus_open_system");
    b(process, "sd_bus_process");
    b(reply_method_errorfv, "sd_bus_reply_method_errorfv");
    b(reply_method_returnv, "sd_bus_reply_method_returnv");
    b(send, "sd_bus_send");
    b(slot_set_destroy_callback, "sd_bus_slot_set_destroy_callback");
    b(slot_set_floating, "sd_bus_slot_set_floating");
    b(slot_unref, "sd_bus_slot_unref");
    b(object_vtable_format, "sd_bus_object_vtable_format");
  }
};

namespace {

// A function-local static is constructed once, on the first call, even with several threads racing
// for it, and does not depend on the initialization order of other globals. The versioned file
// name is the runtime one, so the development symlink is not needed.
const zv::core::LazyLibrary<SdBus>& library() {
  static const zv::core::LazyLibrary<SdBus> lib{"libsystemd", {"libsystemd.so.0"}};
  return lib;
}

}  // namespace

// Null means the library could not be used; every forwarder tests for it before touching a member.
const SdBus* loaded_table() { return library().loaded(); }

// Asks the same object as `loaded_table`, so the text describes the load that the forwarders
// depend on.
std::optional<std::string> error() { return library().error(); }

// Builds at run time the entry that the `SD_BUS_VTABLE_START` macro would give. The macro names
// `sd_bus_object_vtable_format` directly, which would bring back the link-time dependency on
// libsystemd. The result must be the first element of a vtable array.
sd_bus_vtable vtable_start() {
  sd_bus_vtable v{};
  v.type = _SD_BUS_VTABLE_START;
  v.flags = 0;
  // Tells the library how far to step between entries, using the struct size this program was
  // compiled with.
  v.x.start.element_size = sizeof(sd_bus_vtable);
  v.x.start.features = _SD_BUS_VTABLE_PARAM_NAMES;
  // sd-bus tells the vtable layout by this address: it must be the library's own symbol.
  const SdBus* lib = loaded_table();
  // Left null without the library; `sd_bus_add_object_vtable` then returns -ELIBACC without
  // looking at the vtable.
  v.x.start.vtable_format_reference = lib != nullptr ? lib->object_vtable_format : nullptr;
  return v;
}

}  // namespace zv::platform::sd_bus_library

using zv::platform::sd_bus_library::SdBus;

namespace {

// Whichever forwarder runs first triggers the load through this call; later ones reuse the same
// table.
const SdBus* sd() { return zv::platform::sd_bus_library::loaded_table(); }

}  // namespace

extern "C" {

// C linkage and the header's exact signature make ordinary sd-bus calls resolve to these
// definitions. On -ELIBACC `slot` is not written and neither callback is registered, so a caller
// must not wait for one.
int sd_bus_add_match_async(sd_bus *bus, sd_bus_slot **slot, const char *match, sd_bus_message_handler_t callback, sd_bus_message_handler_t install_callback, void *userdata) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->add_match_async(bus, slot, match, callback, install_callback, userdata) : -ELIBACC;
}

int sd_bus_add_object_manager(sd_bus *bus, sd_bus_slot **slot, const char *path) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->add_object_manager(bus, slot, path) : -ELIBACC;
}

// sd-bus keeps the vtable pointer rather than a copy of the array, so the array must live as long
// as the registration.
int sd_bus_add_object_vtable(sd_bus *bus, sd_bus_slot **slot, const char *path, const char *interface, const sd_bus_vtable *vtable, void *userdata) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->add_object_vtable(bus, slot, path, interface, vtable, userdata) : -ELIBACC;
}

// A negative result means the callback will not run, so the caller has to finish the pending
// operation itself. The caller's reference to `m` is untouched on the -ELIBACC path.
int sd_bus_call_async(sd_bus *bus, sd_bus_slot **slot, sd_bus_message *m, sd_bus_message_handler_t callback, void *userdata, uint64_t usec) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->call_async(bus, slot, m, callback, userdata, usec) : -ELIBACC;
}

// Rebuilds the variadic list as an array, because the table's entry for this job takes one. A call
// with "A", "B" and the closing null produces {"A", "B", null}; a null first name produces {null}.
int sd_bus_emit_properties_changed(sd_bus *bus, const char *path, const char *interface, const char *name, ...) {
  const SdBus* lib = sd();
  if (lib == nullptr) return -ELIBACC;
  // The property names end with a null pointer.
  std::vector<char*> names;
  va_list ap;
  va_start(ap, name);
  // The first name is a named parameter, so the loop starts from it and draws only the rest from
  // `ap`. The cast merely fits the library's `char**` parameter type.
  for (const char* n = name; n != nullptr; n = va_arg(ap, const char*)) names.push_back(const_cast<char*>(n));
  va_end(ap);
  // The loop stops before storing the terminator, so it is added here. `data()` is taken after
  // this last push, since growth can move the storage.
  names.push_back(nullptr);
  return lib->emit_properties_changed_strv(bus, path, interface, names.data());
}

// sd-bus unref functions return null, so `bus = sd_bus_flush_close_unref(bus)` clears the pointer
// with or without the library.
sd_bus* sd_bus_flush_close_unref(sd_bus *bus) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->flush_close_unref(bus) : nullptr;
}

// Check for a negative result before using it as a poll mask: as bits, a negative errno would ask
// for many unrelated events.
int sd_bus_get_events(sd_bus *bus) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->get_events(bus) : -ELIBACC;
}

int sd_bus_get_fd(sd_bus *bus) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->get_fd(bus) : -ELIBACC;
}

// On -ELIBACC `timeout_usec` is not written, so read it only after a non-negative result.
int sd_bus_get_timeout(sd_bus *bus, uint64_t *timeout_usec) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->get_timeout(bus, timeout_usec) : -ELIBACC;
}

// The two handlers have the same type and are told apart by position alone: first the one for
// matching signals, then the one for the outcome of installing the match.
int sd_bus_match_signal_async(sd_bus *bus, sd_bus_slot **ret, const char *sender, const char *path, const char *interface, const char *member, sd_bus_message_handler_t match_callback, sd_bus_message_handler_t add_callback, void *userdata) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->match_signal_async(bus, ret, sender, path, interface, member, match_callback, add_callback, userdata) : -ELIBACC;
}

// Hands the arguments on as a `va_list`: for types "su" with "x" and 7u, `ap` starts at "x". The
// null test comes before `va_start`, so that early return owes no `va_end`; the result is held in
// `r` so that `va_end` runs before returning.
int sd_bus_message_append(sd_bus_message *m, const char *types, ...) {
  const SdBus* lib = sd();
  if (lib == nullptr) return -ELIBACC;
  va_list ap;
  va_start(ap, types);
  const int r = lib->message_appendv(m, types, ap);
  va_end(ap);
  return r;
}

int sd_bus_message_append_array(sd_bus_message *m, char type, const void *ptr, size_t size) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_append_array(m, type, ptr, size) : -ELIBACC;
}

int sd_bus_message_close_container(sd_bus_message *m) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_close_container(m) : -ELIBACC;
}

// Each successful enter needs a matching `sd_bus_message_exit_container` once the contents are
// read, or later reads stay inside the container.
int sd_bus_message_enter_container(sd_bus_message *m, char type, const char *contents) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_enter_container(m, type, contents) : -ELIBACC;
}

int sd_bus_message_exit_container(sd_bus_message *m) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_exit_container(m) : -ELIBACC;
}

// The bus is borrowed from the message; the caller gets no reference of its own to release.
sd_bus* sd_bus_message_get_bus(sd_bus_message *m) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_get_bus(m) : nullptr;
}

// Null is also what sd-bus gives for a message that carries no error, so null here does not prove
// that a call succeeded.
const sd_bus_error* sd_bus_message_get_error(sd_bus_message *m) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_get_error(m) : nullptr;
}

const char* sd_bus_message_get_path(sd_bus_message *m) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_get_path(m) : nullptr;
}

// The answer has three forms: positive for a match, zero for none, negative for failure. Compare
// with `> 0`, since -ELIBACC counts as true in a plain condition.
int sd_bus_message_is_method_error(sd_bus_message *m, const char *name) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_is_method_error(m, name) : -ELIBACC;
}

// On success the caller owns the new message and releases it with `sd_bus_message_unref`. On
// -ELIBACC `*m` is left as it was, so start it at null if cleanup code will unref it.
int sd_bus_message_new_method_call(sd_bus *bus, sd_bus_message **m, const char *destination, const char *path, const char *interface, const char *member) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_new_method_call(bus, m, destination, path, interface, member) : -ELIBACC;
}

int sd_bus_message_new_method_return(sd_bus_message *call, sd_bus_message **m) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_new_method_return(call, m) : -ELIBACC;
}

int sd_bus_message_open_container(sd_bus_message *m, char type, const char *contents) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_open_container(m, type, contents) : -ELIBACC;
}

int sd_bus_message_peek_type(sd_bus_message *m, char *type, const char **contents) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_peek_type(m, type, contents) : -ELIBACC;
}

// The variadic arguments are output pointers matching `types`; none of them is written when the
// library is unavailable.
int sd_bus_message_read(sd_bus_message *m, const char *types, ...) {
  const SdBus* lib = sd();
  if (lib == nullptr) return -ELIBACC;
  va_list ap;
  va_start(ap, types);
  const int r = lib->message_readv(m, types, ap);
  va_end(ap);
  return r;
}

// The returned pointer refers to memory inside the message, so copy the data out before dropping
// the message.
int sd_bus_message_read_array(sd_bus_message *m, char type, const void **ptr, size_t *size) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_read_array(m, type, ptr, size) : -ELIBACC;
}

// The library allocates the list and its strings, and the caller must free both.
int sd_bus_message_read_strv(sd_bus_message *m, char ***l) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_read_strv(m, l) : -ELIBACC;
}

int sd_bus_message_skip(sd_bus_message *m, const char *types) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_skip(m, types) : -ELIBACC;
}

sd_bus_message* sd_bus_message_unref(sd_bus_message *m) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->message_unref(m) : nullptr;
}

int sd_bus_open_system(sd_bus **ret) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->open_system(ret) : -ELIBACC;
}

// A positive result means some work was done and more may be waiting, so callers repeat until it
// is zero or negative; -ELIBACC ends such a loop.
int sd_bus_process(sd_bus *bus, sd_bus_message **r) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->process(bus, r) : -ELIBACC;
}

// `format` is the last named parameter, so `ap` begins with the printf arguments: for "%s: %d"
// with "x" and 5, it starts at "x".
int sd_bus_reply_method_errorf(sd_bus_message *call, const char *name, const char *format, ...) {
  const SdBus* lib = sd();
  if (lib == nullptr) return -ELIBACC;
  va_list ap;
  va_start(ap, format);
  const int r = lib->reply_method_errorfv(call, name, format, ap);
  va_end(ap);
  return r;
}

// `types` describes the reply body as in `sd_bus_message_append`, and the arguments must agree
// with it in number and type, since nothing here can check them.
int sd_bus_reply_method_return(sd_bus_message *call, const char *types, ...) {
  const SdBus* lib = sd();
  if (lib == nullptr) return -ELIBACC;
  va_list ap;
  va_start(ap, types);
  const int r = lib->reply_method_returnv(call, types, ap);
  va_end(ap);
  return r;
}

int sd_bus_send(sd_bus *bus, sd_bus_message *m, uint64_t *cookie) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->send(bus, m, cookie) : -ELIBACC;
}

int sd_bus_slot_set_destroy_callback(sd_bus_slot *s, sd_bus_destroy_t callback) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->slot_set_destroy_callback(s, callback) : -ELIBACC;
}

int sd_bus_slot_set_floating(sd_bus_slot *slot, int b) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->slot_set_floating(slot, b) : -ELIBACC;
}

// Null matches the library's own return value, so assigning the result back to the slot variable
// clears it in both cases.
sd_bus_slot* sd_bus_slot_unref(sd_bus_slot *slot) {
  const SdBus* lib = sd();
  return lib != nullptr ? lib->slot_unref(slot) : nullptr;
}

}  // extern "C"
