// The GATT server on BlueZ: our service exported as a GATT application (ObjectManager at its
// root, one GattService1, a GattCharacteristic1 per characteristic) and registered with the
// adapter's GattManager1; the advertisement an LEAdvertisement1 object registered with its
// LEAdvertisingManager1. BlueZ calls our objects on the bus thread; those calls run the
// handlers there. A notification is a PropertiesChanged of the characteristic's Value.
#include "ble_linux_bus.hpp"
#include "sd_bus_library.hpp"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace zv::platform::ble::bluez {
namespace {

// Each server is an App in the bus's map, looked up by a numeric id on the bus thread. The public
// coroutines touch no App themselves: they pack their arguments into a job, post it and await its
// one answer on `done`. Publishing and advertising first wait for the mirror of BlueZ's objects,
// then export local objects, and only then ask BlueZ to register them, since it reads them back.
// BlueZ's calls arrive through the vtables with a raw pointer to an App or LocalChar as userdata,
// so those objects must outlive their slots. Replies that arrive later find the App by id again,
// because it may be gone by then.
constexpr const char* gatt_manager_iface = "org.bluez.GattManager1";
constexpr const char* advertising_manager_iface = "org.bluez.LEAdvertisingManager1";
constexpr const char* advertisement_iface = "org.bluez.LEAdvertisement1";

struct App;

// One exported characteristic. Its address is the userdata of its vtable, so it is held by
// unique_ptr and never moved while its slot exists.
struct LocalChar {
  App* app = nullptr;
  std::string path;
  core::Uuid uuid;
  std::string uuid_text;
  std::uint8_t properties = 0;
  // The last value given to notify, which the Value property reports. ReadValue does not use it:
  // it asks the on_read handler.
  core::Bytes value;
  // Set by StartNotify and StopNotify and reported as the Notifying property; notify_on_bus does
  // not consult it.
  bool notifying = false;
};

// One server's state on the bus thread. It can exist with only an advertisement, only a service,
// or both, as either call creates it.
struct App final : ServerApp {
  explicit App(std::string root_path) : root(std::move(root_path)) {}
  // The body runs before the members are destroyed, so the objects leave the bus while the strings
  // and characteristics their callbacks use still exist. Unreferencing a null slot does nothing.
  ~App() override {
    for (auto* s : slots) sd_bus_slot_unref(s);
    sd_bus_slot_unref(adv_slot);
  }

  std::string root;
  std::string adapter;  // where the application and the advertisement are registered
  std::string service_path;
  std::string service_uuid_text;
  std::vector<std::unique_ptr<LocalChar>> chars;
  GattServerHandlers handlers;
  // Not empty from the export until the withdrawal or a refused registration, so it also marks a
  // publication that BlueZ has not answered yet.
  std::vector<sd_bus_slot*> slots;  // object manager, service, characteristics
  // True only after BlueZ accepted RegisterApplication; notifying and UnregisterApplication depend
  // on it.
  bool registered = false;

  // Null when no advertisement is exported, which is how withdraw_advertisement knows that it has
  // nothing to do.
  sd_bus_slot* adv_slot = nullptr;
  std::string adv_path;
  // Number of the next advertisement path; it only grows during the life of this App.
  unsigned adv_count = 0;
  AdvertisementData adv;
  std::string adv_uuid_text;
};

// --- Properties and methods that BlueZ calls -------------------------------------------------

int get_service_uuid(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<App*>(userdata)->service_uuid_text.c_str());
}
int get_primary(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "b", 1);
}

int get_char_uuid(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                  sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<LocalChar*>(userdata)->uuid_text.c_str());
}
int get_char_service(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
  return sd_bus_message_append(reply, "o", static_cast<LocalChar*>(userdata)->app->service_path.c_str());
}
// Appends "as". The first negative result skips the remaining steps and is returned, and an empty
// list still gives a valid empty array.
int append_strings(sd_bus_message* reply, const std::vector<std::string>& list) {
  int r = sd_bus_message_open_container(reply, 'a', "s");
  for (const auto& s : list)
    if (r >= 0) r = sd_bus_message_append(reply, "s", s.c_str());
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}
int get_char_flags(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
  return append_strings(reply, flags_of(static_cast<LocalChar*>(userdata)->properties));
}
int get_char_value(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                   sd_bus_error*) {
  return append_bytes(reply, static_cast<LocalChar*>(userdata)->value);
}
int get_char_notifying(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
  return sd_bus_message_append(reply, "b", static_cast<LocalChar*>(userdata)->notifying ? 1 : 0);
}

// The "offset" of a request's options, 0 when absent.
int read_offset(sd_bus_message* m, std::uint16_t& offset) {
  // Set first, because the key may be missing and the dictionary empty.
  offset = 0;
  return read_dict(m, [&](const std::string& key) {
    // Each branch consumes the variant, as read_dict requires. An offset of another type is
    // skipped by read_uint16, and the reading goes on with the next key.
    if (key == "offset") read_uint16(m, offset);
    else sd_bus_message_skip(m, "v");
    return 0;
  });
}

// Answers the call with a D-Bus error and returns the result of sending it, so a handler can
// return it directly. The text goes through "%s" so that it is never taken as a format string.
int refuse(sd_bus_message* m, const char* name, const char* text) {
  return sd_bus_reply_method_errorf(m, name, "%s", text);
}

// Serves ReadValue by asking the on_read handler for the whole value and returning the part from
// the requested offset. A characteristic without the read property and a server without an on_read
// handler are refused alike.
int method_read_value(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* c = static_cast<LocalChar*>(userdata);
  std::uint16_t offset = 0;
  if (read_offset(m, offset) < 0) return refuse(m, "org.bluez.Error.InvalidArguments", "unreadable options");
  if (!(c->properties & prop_read) || !c->app->handlers.on_read)
    return refuse(m, "org.bluez.Error.NotPermitted", "read not permitted");
  core::Bytes value;
  // An exception must not unwind through the C frames of libsystemd that called this function, so
  // it becomes an error reply.
  try {
    // The handler runs again for every piece of a long read. The pieces fit together only if it
    // returns the same value each time.
    value = c->app->handlers.on_read(c->uuid);
  } catch (...) {
    return refuse(m, "org.bluez.Error.Failed", "read failed");
  }
  // A long read comes in pieces, each from its offset.
  if (offset > value.size()) return refuse(m, "org.bluez.Error.InvalidOffset", "offset beyond the value");
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  // With a 50-byte value, offset 22 returns the last 28 bytes, and offset 50 returns an empty
  // array, because only an offset greater than the size was refused above.
  if (r >= 0) r = append_bytes(reply, std::span(value).subspan(offset));
  // With a null bus, sd-bus sends the message on the connection it belongs to.
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  // Also reached when creating the reply failed; unreferencing a null message is allowed. A
  // negative result returned from here makes sd-bus answer the caller with an error.
  sd_bus_message_unref(reply);
  return r;
}

// Serves WriteValue: reads the bytes and the options, checks the request, then hands the whole
// value to on_write. Nothing reaches the handler unless every check has passed.
int method_write_value(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* c = static_cast<LocalChar*>(userdata);
  core::Bytes value;
  std::uint16_t offset = 0;
  // The order follows the signature "aya{sv}": the message is read sequentially, so the byte array
  // has to be consumed before the options.
  if (read_byte_array(m, value) < 0 || read_offset(m, offset) < 0)
    return refuse(m, "org.bluez.Error.InvalidArguments", "unreadable write");
  // Either kind of write property is enough; the request is not matched against the particular
  // kind.
  if (!(c->properties & (prop_write | prop_write_without_response)))
    return refuse(m, "org.bluez.Error.NotPermitted", "write not permitted");
  // The handlers take whole values; a piece of a long write at an offset would reach them as
  // if it were a whole value, so it is refused.
  if (offset != 0) return refuse(m, "org.bluez.Error.InvalidOffset", "writes at an offset are not supported");
  try {
    // Without an on_write handler the value is dropped and the write still succeeds.
    if (c->app->handlers.on_write) c->app->handlers.on_write(c->uuid, std::move(value));
  } catch (...) {
    return refuse(m, "org.bluez.Error.Failed", "write failed");
  }
  return sd_bus_reply_method_return(m, "");
}

// Common part of StartNotify and StopNotify. A characteristic with neither prop_notify nor bit
// 0x20 is refused before the flag or the handler is touched.
int set_notifying(sd_bus_message* m, LocalChar* c, bool on) {
  if (!(c->properties & (prop_notify | 0x20))) return refuse(m, "org.bluez.Error.NotSupported", "no notifications");
  // Set before the signal is emitted, because sd-bus calls get_char_notifying to fill in the new
  // value.
  c->notifying = on;
  sd_bus_emit_properties_changed(sd_bus_message_get_bus(m), c->path.c_str(), characteristic_iface, "Notifying",
                                 nullptr);
  // The flag has already changed and been announced, so an exception from the handler is swallowed
  // and BlueZ still gets a success reply. Letting it out would unwind through libsystemd.
  try {
    if (c->app->handlers.on_subscription) c->app->handlers.on_subscription(c->uuid, on);
  } catch (...) {
  }
  return sd_bus_reply_method_return(m, "");
}
int method_start_notify(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return set_notifying(m, static_cast<LocalChar*>(userdata), true);
}
int method_stop_notify(sd_bus_message* m, void* userdata, sd_bus_error*) {
  return set_notifying(m, static_cast<LocalChar*>(userdata), false);
}

int get_adv_type(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "peripheral");
}
int get_adv_uuids(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                  sd_bus_error*) {
  return append_strings(reply, {static_cast<App*>(userdata)->adv_uuid_text});
}
int get_adv_name(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                 sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<App*>(userdata)->adv.local_name.c_str());
}
// Builds a{qv}: each entry is a dictionary entry holding the company number and a variant that
// wraps the bytes as "ay". The containers must close in reverse order, variant first, then entry,
// then the array after the last entry.
int get_adv_manufacturer_data(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                              sd_bus_error*) {
  const auto& list = static_cast<App*>(userdata)->adv.manufacturer_data;
  int r = sd_bus_message_open_container(reply, 'a', "{qv}");
  for (const auto& [company, bytes] : list) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "qv");
    if (r >= 0) r = sd_bus_message_append(reply, "q", company);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "ay");
    if (r >= 0) r = append_bytes(reply, bytes);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}
// BlueZ calls this when it drops the advertisement itself. It is only acknowledged; the object
// stays exported until it is withdrawn or the App is destroyed.
int method_release(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// Without this flag, sd-bus turns away callers on the system bus that lack privileges before the
// handler runs.
constexpr auto unprivileged = SD_BUS_VTABLE_UNPRIVILEGED;

// Built on first use: its first element refers to the loaded libsystemd.
const sd_bus_vtable* service_vtable() {
  // Static because sd-bus keeps the pointer to the table rather than a copy, so the table must
  // outlive every slot made from it.
  static const sd_bus_vtable v[] = {
    zv::platform::sd_bus_library::vtable_start(),
    SD_BUS_PROPERTY("UUID", "s", get_service_uuid, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Primary", "b", get_primary, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
  };
  return v;
}

// Built on first use: its first element refers to the loaded libsystemd.
const sd_bus_vtable* characteristic_vtable() {
  // Value and Notifying are the only properties marked as emitting changes. sd-bus refuses to
  // announce a constant property, so notifications depend on that flag for Value.
  static const sd_bus_vtable v[] = {
    zv::platform::sd_bus_library::vtable_start(),
    SD_BUS_PROPERTY("UUID", "s", get_char_uuid, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Service", "o", get_char_service, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Flags", "as", get_char_flags, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Value", "ay", get_char_value, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Notifying", "b", get_char_notifying, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD("ReadValue", "a{sv}", "ay", method_read_value, unprivileged),
    SD_BUS_METHOD("WriteValue", "aya{sv}", "", method_write_value, unprivileged),
    SD_BUS_METHOD("StartNotify", "", "", method_start_notify, unprivileged),
    SD_BUS_METHOD("StopNotify", "", "", method_stop_notify, unprivileged),
    SD_BUS_VTABLE_END,
  };
  return v;
}

// Built on first use: its first element refers to the loaded libsystemd.
const sd_bus_vtable* advertisement_vtable() {
  // Every property is constant, so new advertising data is never announced on an existing object:
  // advertise_on_bus withdraws the old object and exports another.
  static const sd_bus_vtable v[] = {
    zv::platform::sd_bus_library::vtable_start(),
    SD_BUS_PROPERTY("Type", "s", get_adv_type, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ServiceUUIDs", "as", get_adv_uuids, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("LocalName", "s", get_adv_name, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ManufacturerData", "a{qv}", get_adv_manufacturer_data, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Release", "", "", method_release, unprivileged),
    SD_BUS_VTABLE_END,
  };
  return v;
}

// --- Bus-side operations -------------------------------------------------------------------

std::atomic<std::uint64_t> next_server_id{1};

// The cast relies on the map holding nothing but App objects; app_for is what inserts them here.
App* find_app(Bus& b, std::uint64_t id) {
  auto it = b.apps.find(id);
  return it == b.apps.end() ? nullptr : static_cast<App*>(it->second.get());
}

// Finds the server's App or creates it, so publishing and advertising can come in either order and
// share one. The first server, id 1, gets the root path /org/zentravoke/gatt/server1. The
// reference stays valid until the entry is erased, whatever else the map gains.
App& app_for(Bus& b, std::uint64_t id) {
  if (auto* a = find_app(b, id)) return *a;
  auto app = std::make_unique<App>("/org/zentravoke/gatt/server" + std::to_string(id));
  auto& ref = *app;
  b.apps[id] = std::move(app);
  return ref;
}

// Arguments "oa{sv}" for the two Register calls, whose signature requires the dictionary even when
// it is empty. The closure owns its copy of the path.
Bus::Append object_and_no_options(std::string path) {
  return [path = std::move(path)](sd_bus_message* m) {
    int r = sd_bus_message_append(m, "o", path.c_str());
    if (r >= 0) r = append_string_options(m, {});
    return r;
  };
}

// Withdraws the advertisement; `done` (when given) learns how BlueZ took it.
void withdraw_advertisement(Bus& b, App& app, std::optional<Done<void>> done) {
  if (!app.adv_slot) {
    if (done) (void)done->send(BackendResult<void>{});
    return;
  }
  // The local object goes first and the slot is cleared, so a second withdrawal is a no-op and the
  // destructor does not release the slot twice.
  sd_bus_slot_unref(app.adv_slot);
  app.adv_slot = nullptr;
  // The path is copied because callers go on to overwrite adv_path or erase the whole App.
  const Bus::Append args = [path = app.adv_path](sd_bus_message* m) { return sd_bus_message_append(m, "o", path.c_str()); };
  b.call(bluez_name, app.adapter, advertising_manager_iface, "UnregisterAdvertisement", args,
         [done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable {
           if (!done) return;
           if (f) (void)done->send(std::unexpected(*f));
           else (void)done->send(BackendResult<void>{});
         });
}

// Withdraws everything the server exported; `done` (when given) is answered once BlueZ has
// answered both withdrawals, whatever it said.
void withdraw_all(Bus& b, std::uint64_t id, std::optional<Done<void>> done) {
  auto* app = find_app(b, id);
  // Without an App or a connection there is nothing to tell BlueZ, so the local state is dropped
  // and the caller gets success. Erasing an id that is not there is harmless.
  if (!app || !b.raw()) {
    b.apps.erase(id);
    if (done) (void)done->send(BackendResult<void>{});
    return;
  }
  // BlueZ answers in order: once the application's withdrawal is answered, so is this one.
  withdraw_advertisement(b, *app, std::nullopt);
  // Copied out before the erase below, which destroys the App and would leave references to its
  // members dangling.
  const bool registered = app->registered;
  const std::string adapter = app->adapter;
  const std::string root = app->root;
  b.apps.erase(id);
  if (!registered) {
    if (done) (void)done->send(BackendResult<void>{});
    return;
  }
  const Bus::Append args = [root](sd_bus_message* m) { return sd_bus_message_append(m, "o", root.c_str()); };
  b.call(bluez_name, adapter, gatt_manager_iface, "UnregisterApplication", args,
         [done = std::move(done)](sd_bus_message*, const BleBackendError*) mutable {
           if (done) (void)done->send(BackendResult<void>{});
         });
}

// The adapter the server uses: the one it registered with, else the first one.
bool pick_adapter(Bus& b, App& app, Done<void>& done) {
  // Keeps using the same adapter as long as the mirror still lists it, so the service and the
  // advertisement end up on the same one. The name is empty until the first choice.
  if (!app.adapter.empty() && b.adapters.contains(app.adapter)) return true;
  if (b.adapters.empty()) {
    (void)done.send(std::unexpected(error("no Bluetooth adapter")));
    return false;
  }
  app.adapter = b.adapters.begin()->first;
  return true;
}

// Exports the service and its characteristics, then registers them. For server 1 the service is at
// /org/zentravoke/gatt/server1/service0 and its third characteristic at .../service0/char2.
void publish_on_bus(Bus& b, std::uint64_t id, LocalService service, GattServerHandlers handlers, Done<void> done) {
  auto& app = app_for(b, id);
  // Tests the slots rather than `registered`, so a second publish is also refused while the first
  // still waits for BlueZ's answer.
  if (!app.slots.empty()) return (void)done.send(std::unexpected(error("a service is already published")));
  if (!pick_adapter(b, app, done)) return;
  // Set before anything is exported, since the callbacks reach the handlers through the App.
  app.handlers = std::move(handlers);
  app.service_path = app.root + "/service0";
  app.service_uuid_text = service.uuid.to_string();
  sd_bus* bus = b.raw();
  sd_bus_slot* slot = nullptr;
  // The object manager at the root is what lets BlueZ list the service and the characteristics
  // below it with one call.
  int r = sd_bus_add_object_manager(bus, &slot, app.root.c_str());
  if (r >= 0) app.slots.push_back(slot);
  if (r >= 0) r = sd_bus_add_object_vtable(bus, &slot, app.service_path.c_str(), service_iface, service_vtable(), &app);
  if (r >= 0) app.slots.push_back(slot);
  // Stops at the first failure and keeps its error code in `r` for the message below.
  for (std::size_t i = 0; r >= 0 && i < service.characteristics.size(); ++i) {
    auto c = std::make_unique<LocalChar>();
    c->app = &app;
    c->path = app.service_path + "/char" + std::to_string(i);
    c->uuid = service.characteristics[i].uuid;
    c->uuid_text = c->uuid.to_string();
    c->properties = service.characteristics[i].properties;
    // The raw pointer stays valid when the unique_ptr moves into the vector afterwards: only the
    // owner moves, not the object.
    r = sd_bus_add_object_vtable(bus, &slot, c->path.c_str(), characteristic_iface, characteristic_vtable(), c.get());
    if (r >= 0) app.slots.push_back(slot);
    app.chars.push_back(std::move(c));
  }
  if (r < 0) {
    // Destroying the App releases the slots collected so far, so no half-exported service remains.
    // `app` dangles from here on.
    b.apps.erase(id);
    return (void)done.send(std::unexpected(error(std::string("cannot export the GATT service: ") + std::strerror(-r))));
  }
  b.call(bluez_name, app.adapter, gatt_manager_iface, "RegisterApplication", object_and_no_options(app.root),
         [&b, id, done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable {
           // Looked up again by id: the server may have been stopped, and its App destroyed, while
           // BlueZ was answering.
           auto* a = find_app(b, id);
           if (f) {
             if (a) {
               // The slots go before the characteristics they point to. Emptying them also lets a
               // later publish pass the check for an existing service, and the App itself stays
               // for its advertisement.
               for (auto* s : a->slots) sd_bus_slot_unref(s);
               a->slots.clear();
               a->chars.clear();
               a->handlers = {};
             }
             return (void)done.send(std::unexpected(*f));
           }
           if (!a) return (void)done.send(std::unexpected(error("the server was stopped")));
           a->registered = true;
           (void)done.send(BackendResult<void>{});
         });
}

// Replaces the server's advertisement: withdraws the current one, exports the new data as a new
// object and registers that. It needs no published service.
void advertise_on_bus(Bus& b, std::uint64_t id, AdvertisementData data, Done<void> done) {
  auto& app = app_for(b, id);
  if (!pick_adapter(b, app, done)) return;
  // Must come before adv_path is overwritten, because the withdrawal names the old path. Its
  // outcome is not awaited.
  withdraw_advertisement(b, app, std::nullopt);
  app.adv = std::move(data);
  app.adv_uuid_text = app.adv.service.to_string();
  // A fresh path for each advertisement: BlueZ may still be releasing the previous one.
  app.adv_path = app.root + "/advertisement" + std::to_string(app.adv_count++);
  // Exported before the registration, because BlueZ reads the object's properties while it
  // registers it.
  const int r = sd_bus_add_object_vtable(b.raw(), &app.adv_slot, app.adv_path.c_str(), advertisement_iface,
                                         advertisement_vtable(), &app);
  if (r < 0) {
    // Marks that nothing is exported. Unlike a failed export in publish_on_bus, this keeps the
    // App, so a published service goes on.
    app.adv_slot = nullptr;
    return (void)done.send(std::unexpected(error(std::string("cannot export the advertisement: ") + std::strerror(-r))));
  }
  b.call(bluez_name, app.adapter, advertising_manager_iface, "RegisterAdvertisement",
         object_and_no_options(app.adv_path),
         [&b, id, done = std::move(done)](sd_bus_message*, const BleBackendError* f) mutable {
           if (f) {
             if (auto* a = find_app(b, id)) {
               sd_bus_slot_unref(a->adv_slot);
               a->adv_slot = nullptr;
             }
             return (void)done.send(std::unexpected(*f));
           }
           (void)done.send(BackendResult<void>{});
         });
}

// Stores the value and announces it. If two characteristics share a UUID, the last one is used, as
// the loop does not stop at a match.
void notify_on_bus(Bus& b, std::uint64_t id, core::Uuid characteristic, core::Bytes value, Done<void> done) {
  auto* app = find_app(b, id);
  LocalChar* c = nullptr;
  if (app)
    for (auto& ch : app->chars)
      if (ch->uuid == characteristic) c = ch.get();
  if (!c || !app->registered)
    return (void)done.send(std::unexpected(error("characteristic " + characteristic.to_string() + " is not published")));
  // Must precede the signal: sd-bus takes the value it sends from get_char_value, which reads this
  // field.
  c->value = std::move(value);
  const int r = sd_bus_emit_properties_changed(b.raw(), c->path.c_str(), characteristic_iface, "Value", nullptr);
  if (r < 0) return (void)done.send(std::unexpected(error(std::string("notify: ") + std::strerror(-r))));
  (void)done.send(BackendResult<void>{});
}

// Runs `fn` once the mirror is loaded, or answers `done` with the reason it could not be.
// pick_adapter needs this, since it looks for adapters in the mirror. `done` goes either to the
// failure or to `fn`, never to both.
template <class F>
void with_bus(Bus& b, Done<void> done, F fn) {
  b.with_objects([&b, done = std::move(done), fn = std::move(fn)](const BleBackendError* f) mutable {
    if (f) return (void)done.send(std::unexpected(*f));
    fn(b, std::move(done));
  });
}

// The handle given to the program. It holds only the shared backend, which keeps the bus thread
// alive, and a constant id; everything that changes lives in the App on the bus thread, so no lock
// is needed.
class LinuxGattServer final : public GattServer {
 public:
  explicit LinuxGattServer(std::shared_ptr<Backend> be) : be_(std::move(be)), id_(next_server_id++) {}
  ~LinuxGattServer() override {
    // A destructor cannot await, so the withdrawal is posted without anyone to answer. The job
    // captures the id and not `this`, which is gone by the time it runs.
    be_->thread.post([id = id_](Bus& b) { withdraw_all(b, id, std::nullopt); });
  }

  asio::awaitable<BackendResult<void>> publish(LocalService service, GattServerHandlers handlers) override {
    // The arguments are moved into the job and again into the inner closure, because loading the
    // mirror may finish after the job itself has returned.
    std::move_only_function<void(Bus&, Done<void>)> job = [id = id_, service = std::move(service),
                                                           handlers = std::move(handlers)](Bus& b, Done<void> done) mutable {
      with_bus(b, std::move(done), [id, service = std::move(service), handlers = std::move(handlers)](
                                       Bus& b, Done<void> done) mutable {
        publish_on_bus(b, id, std::move(service), std::move(handlers), std::move(done));
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> start_advertising(AdvertisementData data) override {
    std::move_only_function<void(Bus&, Done<void>)> job = [id = id_, data = std::move(data)](Bus& b, Done<void> done) mutable {
      with_bus(b, std::move(done), [id, data = std::move(data)](Bus& b, Done<void> done) mutable {
        advertise_on_bus(b, id, std::move(data), std::move(done));
      });
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> stop_advertising() override {
    std::move_only_function<void(Bus&, Done<void>)> job = [id = id_](Bus& b, Done<void> done) {
      auto* app = find_app(b, id);
      // A server that never published or advertised has nothing to stop, which counts as success.
      if (!app) return (void)done.send(BackendResult<void>{});
      withdraw_advertisement(b, *app, std::move(done));
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  asio::awaitable<BackendResult<void>> notify(core::Uuid characteristic, core::Bytes value) override {
    std::move_only_function<void(Bus&, Done<void>)> job = [id = id_, characteristic, v = std::move(value)](
                                                              Bus& b, Done<void> done) mutable {
      // Goes straight to the App without waiting for the mirror: a registered characteristic
      // implies that the mirror was loaded when it was published.
      notify_on_bus(b, id, characteristic, std::move(v), std::move(done));
    };
    co_return co_await on_bus<void>(be_->thread, std::move(job));
  }

  // The outcome is discarded, so a failed withdrawal goes unreported. The id stays valid, and a
  // later publish creates a new App under the same paths.
  asio::awaitable<void> stop() override {
    std::move_only_function<void(Bus&, Done<void>)> job = [id = id_](Bus& b, Done<void> done) {
      withdraw_all(b, id, std::move(done));
    };
    (void)co_await on_bus<void>(be_->thread, std::move(job));
  }

 private:
  std::shared_ptr<Backend> be_;
  const std::uint64_t id_;
};

}  // namespace

// Only reserves an id; the bus is not contacted until one of the server's methods is called or it
// is destroyed.
std::shared_ptr<GattServer> make_gatt_server(std::shared_ptr<Backend> backend) {
  return std::make_shared<LinuxGattServer>(std::move(backend));
}

}  // namespace zv::platform::ble::bluez
