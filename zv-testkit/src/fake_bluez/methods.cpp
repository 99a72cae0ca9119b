// The method calls the backend makes on the fake BlueZ: the object manager, properties, and the
// adapter, device and characteristic methods.
#include "state.hpp"

#include <cstring>
#include <memory>

namespace zv::testkit {

// Routes a call by interface first and by member afterwards. GetManagedObjects is answered
// whatever the path, and property calls do their own lookup; the rest must name an object that has
// the interface, so the methods below can index objects[path] without creating entries.
int FakeBluez::State::handle(sd_bus_message* m) {
  // D-Bus lets a caller omit the interface, and sd-bus then returns null. The empty string matches
  // no interface of an object, so such a call ends in UnknownObject.
  const std::string iface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
  const std::string member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
  const std::string path = sd_bus_message_get_path(m);
  if (iface == object_manager_iface && member == "GetManagedObjects") return get_managed_objects(m);
  if (iface == properties_iface) return properties(m, path, member);
  auto obj = objects.find(path);
  if (obj == objects.end() || !obj->second.contains(iface))
    return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
  // The three interfaces share one method, which tells the calls apart by member name alone.
  if (iface == adapter_iface || iface == "org.bluez.GattManager1" || iface == "org.bluez.LEAdvertisingManager1")
    return adapter_method(m, path, member);
  if (iface == device_iface) return device_method(m, path, member);
  if (iface == char_iface) return char_method(m, path, member);
  return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
}

// Lists what is in objects, so a device that has been added but not yet found by discovery does
// not appear. After the first failing step r stays negative and the remaining steps are skipped,
// down to the single unref.
int FakeBluez::State::get_managed_objects(sd_bus_message* m) {
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "{oa{sa{sv}}}");
  for (const auto& [p, ifaces] : objects) {
    if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "oa{sa{sv}}");
    if (r >= 0) r = sd_bus_message_append(reply, "o", p.c_str());
    if (r >= 0) r = append_ifaces(reply, ifaces);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(bus, reply, nullptr);
  sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}

int FakeBluez::State::properties(sd_bus_message* m, const std::string& path, const std::string& member) {
  const char* iface = nullptr;
  // The interface name is the first argument of Get, GetAll and Set alike, so it can be read
  // before the member is looked at.
  sd_bus_message_read(m, "s", &iface);
  auto obj = objects.find(path);
  if (obj == objects.end() || !obj->second.contains(iface))
    return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownInterface", "no such interface");
  const auto& props = obj->second[iface];
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (member == "GetAll") {
    if (r >= 0) r = append_props(reply, props);
  } else if (member == "Get") {
    const char* name = nullptr;
    sd_bus_message_read(m, "s", &name);
    auto it = props.find(name ? name : "");
    if (it == props.end()) {
      // The reply was created before the property was looked up, so the paths that answer with an
      // error have to release it themselves.
      sd_bus_message_unref(reply);
      return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
    }
    if (r >= 0) r = append_value(reply, it->second);
  } else {
    // Reached by Set and by unknown members: the backend can't change a property through this
    // interface, only through the methods that call set().
    sd_bus_message_unref(reply);
    return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "read only");
  }
  if (r >= 0) r = sd_bus_send(bus, reply, nullptr);
  sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}

int FakeBluez::State::adapter_method(sd_bus_message* m, const std::string& path, const std::string& member) {
  if (member == "SetDiscoveryFilter") {
    auto filter = read_props(m);
    // A filter without UUIDs leaves the list empty, and admitted() takes an empty list as no
    // restriction. Each call replaces the whole filter, so an empty dictionary resets it.
    discovery_uuids = prop_or(filter, "UUIDs", std::vector<std::string>{});
    discovery_transport = prop_or(filter, "Transport", std::string{});
    return sd_bus_reply_method_return(m, "");
  }
  if (member == "StartDiscovery") {
    // Replied to by hand before the signals, so the backend sees its call succeed before
    // Discovering changes and devices appear.
    sd_bus_reply_method_return(m, "");
    set(path, adapter_iface, {{"Discovering", true}});
    // Announces only devices not yet exported. One found in an earlier discovery is still in the
    // tree and gets no second InterfacesAdded.
    for (auto& [p, d] : devices)
      if (d.adapter == path && !d.exported && admitted(d.spec, discovery_uuids)) export_device(p, true);
    // The reply has already gone out; 1 only tells sd-bus that the call is dealt with.
    return 1;
  }
  if (member == "StopDiscovery") {
    if (!prop_or(objects[path][adapter_iface], "Discovering", false))
      return sd_bus_reply_method_errorf(m, "org.bluez.Error.Failed", "No discovery started");
    sd_bus_reply_method_return(m, "");
    set(path, adapter_iface, {{"Discovering", false}});
    return 1;
  }
  if (member == "RegisterApplication") return register_application(m);
  if (member == "UnregisterApplication") {
    app_owner.clear();
    app_service.reset();
    app_chars.clear();
    // sd_bus_slot_unref returns null, so this ends the match and clears the pointer in one step;
    // the destructor and the next registration both unref app_match again.
    app_match = sd_bus_slot_unref(app_match);
    return sd_bus_reply_method_return(m, "");
  }
  if (member == "RegisterAdvertisement") return register_advertisement(m);
  if (member == "UnregisterAdvertisement") {
    if (!advertisement) return sd_bus_reply_method_errorf(m, "org.bluez.Error.DoesNotExist", "Does Not Exist");
    advertisement.reset();
    return sd_bus_reply_method_return(m, "");
  }
  return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
}

int FakeBluez::State::device_method(sd_bus_message* m, const std::string& path, const std::string& member) {
  auto& d = devices[path];
  if (member == "Connect") {
    // A device set up with connect_error fails each Connect with that D-Bus error name and never
    // gets a link. The message goes through "%s" so that a percent sign in it is not read as a
    // format.
    if (d.spec.connect_error)
      return sd_bus_reply_method_errorf(m, d.spec.connect_error->c_str(), "%s", d.spec.connect_error_message.c_str());
    if (d.connected) return sd_bus_reply_method_errorf(m, "org.bluez.Error.AlreadyConnected", "Already Connected");
    d.connected = true;
    // As BlueZ does: the reply comes first, the GATT tree and ServicesResolved after it.
    sd_bus_reply_method_return(m, "");
    set(path, device_iface, {{"Connected", true}});
    // Such a device stays connected without a GATT tree, which lets a test see how the backend
    // copes when ServicesResolved never turns true.
    if (!d.spec.resolves_services) return 1;
    export_gatt(path);
    set(path, device_iface, {{"ServicesResolved", true}});
    return 1;
  }
  if (member == "Disconnect") {
    if (!d.connected) return sd_bus_reply_method_errorf(m, "org.bluez.Error.NotConnected", "Not Connected");
    sd_bus_reply_method_return(m, "");
    // Shares its path with drop_link, so a requested disconnect and a lost link produce the same
    // signals; here the reply precedes them.
    end_link(path);
    return 1;
  }
  return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
}

int FakeBluez::State::char_method(sd_bus_message* m, const std::string& path, const std::string& member) {
  auto& props = objects[path][char_iface];
  const auto& c = chars[path];
  // Answers from the stored Value property, which is the initial value from the device's
  // description or the one last sent by notify(). The options are not looked at.
  if (member == "ReadValue") {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = append_bytes(reply, prop_or(props, "Value", core::Bytes{}));
    if (r >= 0) r = sd_bus_send(bus, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }
  if (member == "WriteValue") {
    // Arguments come off the message in order, so the bytes have to be read before the options
    // dictionary.
    auto value = read_bytes(m);
    auto options = read_props(m);
    // A write is only recorded for writes(), not applied: if Value is 01 and the backend writes
    // 02, ReadValue still returns 01. The type is kept as sent, or empty if the option is missing.
    devices[c.device].writes.push_back(
        FakeBluezWrite{c.uuid, std::move(value), prop_or(options, "type", std::string{})});
    return sd_bus_reply_method_return(m, "");
  }
  // The Notifying property is the only record of a subscription; notify() and notifying() both
  // read it.
  if (member == "StartNotify" || member == "StopNotify") {
    sd_bus_reply_method_return(m, "");
    set(path, char_iface, {{"Notifying", member == "StartNotify"}});
    return 1;
  }
  return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
}

}  // namespace zv::testkit
