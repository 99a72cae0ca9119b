// The GATT and advertising managers: they read the backend's application and advertisement back
// from it, as BlueZ does, and act as a remote central on the application.
#include "state.hpp"

#include <cstring>
#include <memory>

namespace zv::testkit {

// Asks the caller for its object tree and leaves the RegisterApplication call unanswered until
// application_read has the result. The request is asynchronous because a blocking one would stop
// the bus thread, with the mutex held, until the application answered.
int FakeBluez::State::register_application(sd_bus_message* m) {
  const char* root = nullptr;
  if (sd_bus_message_read(m, "o", &root) < 0)
    return sd_bus_reply_method_errorf(m, "org.bluez.Error.InvalidArguments", "bad");
  const std::string owner = sd_bus_message_get_sender(m);
  // sd-bus drops its own reference when the handler returns; this one keeps the call alive for the
  // late reply and is released in application_read.
  sd_bus_message_ref(m);
  auto* ctx = new std::pair<State*, sd_bus_message*>(this, m);
  const int r = sd_bus_call_method_async(bus, nullptr, owner.c_str(), root, object_manager_iface, "GetManagedObjects",
                                         application_read, ctx, "");
  // The callback will not run if the request was not sent, so the context and the extra reference
  // have to be released here.
  if (r < 0) {
    delete ctx;
    sd_bus_message_unref(m);
    return r;
  }
  // A positive result marks the call as handled, which keeps sd-bus from answering it with an
  // error while the real reply is pending.
  return 1;
}

// Completes the RegisterApplication call held in the context, and takes over both the context and
// the message reference. It runs on the bus thread with the mutex held, so it changes the state
// directly.
int FakeBluez::State::application_read(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* ctx = static_cast<std::pair<State*, sd_bus_message*>*>(userdata);
  State& st = *ctx->first;
  sd_bus_message* call = ctx->second;
  delete ctx;
  // Also taken when the application does not answer in time, as sd-bus reports a timeout to the
  // callback as an error reply.
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    sd_bus_reply_method_errorf(call, "org.bluez.Error.Failed", "Failed to read the application");
    sd_bus_message_unref(call);
    return 0;
  }
  // Collected in locals first, so a reply without a service leaves an earlier registration as it
  // was.
  std::optional<core::Uuid> service;
  std::map<std::string, FakeBluezAppCharacteristic> app_chars;
  sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}");
  while (sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}") > 0) {
    const char* path = nullptr;
    sd_bus_message_read(reply, "o", &path);
    const std::string p = path;
    sd_bus_message_enter_container(reply, 'a', "{sa{sv}}");
    while (sd_bus_message_enter_container(reply, 'e', "sa{sv}") > 0) {
      const char* iface = nullptr;
      sd_bus_message_read(reply, "s", &iface);
      // Read for interfaces of no interest too, because the dictionary has to be consumed before
      // the entry can be left.
      auto props = read_props(reply);
      auto uuid = core::Uuid::parse(prop_or(props, "UUID", std::string{}));
      // With more than one service in the tree the last one read is kept, while the
      // characteristics of all of them are collected.
      if (std::string(iface) == service_iface && uuid) service = *uuid;
      if (std::string(iface) == char_iface && uuid)
        app_chars[p] = FakeBluezAppCharacteristic{*uuid, prop_or(props, "Flags", std::vector<std::string>{})};
      sd_bus_message_exit_container(reply);
    }
    // Two levels are closed here: the array of interfaces, then the entry of this object. Only
    // then can the loop enter the next object.
    sd_bus_message_exit_container(reply);
    sd_bus_message_exit_container(reply);
  }
  if (!service) {
    sd_bus_reply_method_errorf(call, "org.bluez.Error.InvalidArguments", "No service in the application");
  } else {
    st.app_owner = sd_bus_message_get_sender(call);
    st.app_service = service;
    st.app_chars = std::move(app_chars);
    // Subscriptions are kept by object path, and a new application may reuse the paths of the old
    // one.
    st.app_subscribed.clear();
    sd_bus_slot_unref(st.app_match);
    st.app_match = nullptr;
    // Limited to the application's own bus name, so signals from other connections do not reach
    // app_changed; the old match is dropped first, or it would report alongside the new one.
    sd_bus_match_signal(st.bus, &st.app_match, st.app_owner.c_str(), nullptr, properties_iface, "PropertiesChanged",
                        app_changed, &st);
    sd_bus_reply_method_return(call, "");
  }
  sd_bus_message_unref(call);
  st.cv.notify_all();
  return 0;
}

// Turns a changed Value on a subscribed characteristic into an entry for wait_notifications. Other
// interfaces, other properties, unknown paths and characteristics without a subscription are
// passed over.
int FakeBluez::State::app_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  State& st = *static_cast<State*>(userdata);
  const std::string path = sd_bus_message_get_path(m);
  const char* iface = nullptr;
  sd_bus_message_read(m, "s", &iface);
  if (std::string(iface) != char_iface) return 0;
  auto props = read_props(m);
  auto it = st.app_chars.find(path);
  auto value = props.find("Value");
  if (it == st.app_chars.end() || value == props.end() || !st.app_subscribed.contains(path)) return 0;
  st.app_notifications.emplace_back(it->second.uuid, std::get<core::Bytes>(value->second));
  st.cv.notify_all();
  return 0;
}

// Works like register_application: the call is kept with an extra reference, and
// advertisement_read replies to it once the properties have arrived.
int FakeBluez::State::register_advertisement(sd_bus_message* m) {
  const char* path = nullptr;
  if (sd_bus_message_read(m, "o", &path) < 0)
    return sd_bus_reply_method_errorf(m, "org.bluez.Error.InvalidArguments", "bad");
  sd_bus_message_ref(m);
  auto* ctx = new std::pair<State*, sd_bus_message*>(this, m);
  const int r = sd_bus_call_method_async(bus, nullptr, sd_bus_message_get_sender(m), path, properties_iface, "GetAll",
                                         advertisement_read, ctx, "s", "org.bluez.LEAdvertisement1");
  if (r < 0) {
    delete ctx;
    sd_bus_message_unref(m);
    return r;
  }
  return 1;
}

int FakeBluez::State::advertisement_read(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* ctx = static_cast<std::pair<State*, sd_bus_message*>*>(userdata);
  State& st = *ctx->first;
  sd_bus_message* call = ctx->second;
  delete ctx;
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    sd_bus_reply_method_errorf(call, "org.bluez.Error.Failed", "Failed to parse advertisement");
  } else {
    auto props = read_props(reply);
    // Properties the backend left out become empty values, and an earlier advertisement is
    // replaced. A failed read leaves the stored one alone.
    st.advertisement = FakeBluezAdvertisement{
        prop_or(props, "Type", std::string{}), prop_or(props, "ServiceUUIDs", std::vector<std::string>{}),
        prop_or(props, "LocalName", std::string{}), prop_or(props, "ManufacturerData", MfData{})};
    sd_bus_reply_method_return(call, "");
  }
  sd_bus_message_unref(call);
  st.cv.notify_all();
  return 0;
}

// Works in two steps: a job sends the call, then this thread waits for app_answered to fill in the
// shared Pending. The wait can't be part of the job, because the bus thread has to get back to its
// loop to receive the answer.
std::expected<core::Bytes, std::string> FakeBluez::State::call_app(const core::Uuid& characteristic, const char* member,
                                                                   std::function<int(sd_bus_message*)> args) {
  // Shared between this function and the callback, so an answer that comes after the limit still
  // writes to a live object.
  auto pending = std::make_shared<Pending>();
  pending->cv = &cv;
  std::string failure;
  run_job([&] {
    std::string path;
    for (const auto& [p, c] : app_chars)
      if (c.uuid == characteristic) path = p;
    if (path.empty()) {
      failure = "no such characteristic in the application";
      return;
    }
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, app_owner.c_str(), path.c_str(), char_iface, member);
    // An empty args means a call without arguments, as for StartNotify and StopNotify.
    if (r >= 0 && args) r = args(call);
    // The C callback takes only a raw pointer, so it gets its own shared_ptr on the heap.
    // app_answered deletes it, or the branch below if sending failed.
    auto* keep = new std::shared_ptr<Pending>(pending);
    if (r >= 0) r = sd_bus_call_async(bus, nullptr, call, app_answered, keep, 0);
    sd_bus_message_unref(call);
    if (r < 0) {
      delete keep;
      failure = std::strerror(-r);
    } else if (std::string(member) == "StartNotify") {
      // Recorded at sending rather than at the answer: the application may signal a first Value
      // before it replies to StartNotify, and app_changed would discard it.
      app_subscribed.insert(path);
    }
  });
  if (!failure.empty()) return std::unexpected(failure);
  std::unique_lock lk(m);
  if (!cv.wait_for(lk, options.limit, [&] { return pending->done; })) return std::unexpected("no answer");
  if (!pending->error.empty()) return std::unexpected(pending->error);
  return pending->value;
}

int FakeBluez::State::app_answered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* keep = static_cast<std::shared_ptr<Pending>*>(userdata);
  auto& p = **keep;
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    const auto* e = sd_bus_message_get_error(reply);
    p.error = std::string(e->name) + ": " + (e->message ? e->message : "");
  } else if (sd_bus_message_has_signature(reply, "ay")) {
    p.value = read_bytes(reply);
  }
  p.done = true;
  p.cv->notify_all();
  delete keep;
  return 0;
}

}  // namespace zv::testkit
