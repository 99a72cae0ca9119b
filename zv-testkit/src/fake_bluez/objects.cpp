// The fake BlueZ's object model: the org.bluez objects with their properties and the signals
// that announce them, and the remote devices: found, exported, connected and their GATT tree.
#include "state.hpp"

#include <cstring>
#include <memory>

namespace zv::testkit {

// Takes the properties from objects, so the interfaces must be stored there first; a missing one
// would be created empty by the lookup and announced that way. The signal comes from "/", where
// the object manager lives, and names the object in its first argument.
void FakeBluez::State::emit_added(const std::string& path, const std::vector<std::string>& names) {
  sd_bus_message* s = nullptr;
  int r = sd_bus_message_new_signal(bus, &s, "/", object_manager_iface, "InterfacesAdded");
  if (r >= 0) r = sd_bus_message_append(s, "o", path.c_str());
  Ifaces subset;
  for (const auto& n : names) subset[n] = objects[path][n];
  if (r >= 0) r = append_ifaces(s, subset);
  if (r >= 0) sd_bus_send(bus, s, nullptr);
  sd_bus_message_unref(s);
}

// Needs only the names, not the properties, which lets remove_object call it after the object is
// gone.
void FakeBluez::State::emit_removed(const std::string& path, const std::vector<std::string>& names) {
  sd_bus_message* s = nullptr;
  int r = sd_bus_message_new_signal(bus, &s, "/", object_manager_iface, "InterfacesRemoved");
  if (r >= 0) r = sd_bus_message_append(s, "o", path.c_str());
  if (r >= 0) r = sd_bus_message_open_container(s, 'a', "s");
  for (const auto& n : names)
    if (r >= 0) r = sd_bus_message_append(s, "s", n.c_str());
  if (r >= 0) r = sd_bus_message_close_container(s);
  if (r >= 0) sd_bus_send(bus, s, nullptr);
  sd_bus_message_unref(s);
}

// Stores the changes, then signals exactly those properties: names limits what append_props takes
// from the updated object. Setting Connected on a device therefore does not resend its address or
// UUIDs. The signal goes out even when the new value equals the old.
void FakeBluez::State::set(const std::string& path, const std::string& iface, Props changes) {
  std::set<std::string> names;
  for (auto& [k, v] : changes) {
    names.insert(k);
    objects[path][iface][k] = std::move(v);
  }
  sd_bus_message* s = nullptr;
  int r = sd_bus_message_new_signal(bus, &s, path.c_str(), properties_iface, "PropertiesChanged");
  if (r >= 0) r = sd_bus_message_append(s, "s", iface.c_str());
  if (r >= 0) r = append_props(s, objects[path][iface], &names);
  // The signal's third part lists properties invalidated without a value; the count 0 makes it an
  // empty array.
  if (r >= 0) r = sd_bus_message_append(s, "as", 0);
  if (r >= 0) sd_bus_send(bus, s, nullptr);
  sd_bus_message_unref(s);
}

void FakeBluez::State::remove_object(const std::string& path) {
  auto it = objects.find(path);
  if (it == objects.end()) return;
  // The names are copied before the erase, as they live in the entry being removed and the signal
  // still needs them.
  std::vector<std::string> names;
  for (const auto& [n, p] : it->second) names.push_back(n);
  objects.erase(it);
  emit_removed(path, names);
}

// An empty filter admits everything; otherwise one shared UUID is enough, and a device that lists
// none is turned away. The comparison is on text, so a filter entry has to be spelled the way
// to_string() writes it.
bool FakeBluez::State::admitted(const FakeBluezDevice& d, const std::vector<std::string>& filter) {
  if (filter.empty()) return true;
  for (const auto& f : filter)
    for (const auto& u : d.uuids)
      if (u.to_string() == f) return true;
  return false;
}

// Optional data that the device lacks is left out rather than sent empty, so the backend meets a
// missing Name or RSSI. Alias is there regardless and falls back to the address.
Props FakeBluez::State::device_props(const Dev& d) const {
  Props p{{"Address", d.spec.address},
          {"AddressType", d.spec.address_type},
          {"Alias", d.spec.name.value_or(d.spec.address)},
          {"Adapter", ObjPath{d.adapter}},
          {"Connected", d.connected},
          {"ServicesResolved", false},
          {"Paired", false}};
  if (d.spec.name) p["Name"] = *d.spec.name;
  if (d.spec.rssi) p["RSSI"] = *d.spec.rssi;
  if (!d.spec.manufacturer_data.empty()) p["ManufacturerData"] = d.spec.manufacturer_data;
  if (!d.spec.service_data.empty()) {
    SvcData sd;
    for (const auto& [u, b] : d.spec.service_data) sd.emplace_back(u.to_string(), b);
    p["ServiceData"] = sd;
  }
  std::vector<std::string> uuids;
  for (const auto& u : d.spec.uuids) uuids.push_back(u.to_string());
  p["UUIDs"] = uuids;
  return p;
}

void FakeBluez::State::export_device(const std::string& path, bool announce) {
  auto& d = devices[path];
  d.exported = true;
  // Stored before the announcement, because emit_added reads the properties back from here.
  objects[path][device_iface] = device_props(d);
  if (announce) emit_added(path, {device_iface});
}

// Creates services, characteristics and descriptors, each announced after its parent. One service
// with one characteristic and one descriptor uses three successive handles. The counter is not
// reset here, so the tree gets new paths on reconnecting, and a path kept from the last link no
// longer resolves.
void FakeBluez::State::export_gatt(const std::string& path) {
  auto& d = devices[path];
  for (const auto& s : d.spec.services) {
    const std::string sp = path + "/service" + hex4(next_handle++);
    objects[sp][service_iface] = Props{{"UUID", s.uuid.to_string()}, {"Device", ObjPath{path}}, {"Primary", true}};
    d.gatt_paths.push_back(sp);
    emit_added(sp, {service_iface});
    for (const auto& c : s.characteristics) {
      const std::string cp = sp + "/char" + hex4(next_handle++);
      objects[cp][char_iface] = Props{{"UUID", c.uuid.to_string()},
                                      {"Service", ObjPath{sp}},
                                      {"Flags", c.flags},
                                      {"Value", c.value},
                                      {"Notifying", false}};
      // Links the path back to its device and UUID; WriteValue uses it to find the device's
      // record, and char_path searches it.
      chars[cp] = Char{path, c.uuid};
      d.gatt_paths.push_back(cp);
      emit_added(cp, {char_iface});
      for (const auto& u : c.descriptors) {
        const std::string dp = cp + "/desc" + hex4(next_handle++);
        objects[dp][desc_iface] = Props{{"UUID", u.to_string()}, {"Characteristic", ObjPath{cp}}};
        d.gatt_paths.push_back(dp);
        emit_added(dp, {desc_iface});
      }
    }
  }
}

void FakeBluez::State::end_link(const std::string& path) {
  auto& d = devices[path];
  // Makes a second call harmless: removing a device that is not connected sends no link signals.
  if (!d.connected) return;
  d.connected = false;
  // Paths were recorded parents first, so walking backwards removes descriptors before their
  // characteristic and characteristics before their service. Erasing from chars does nothing for
  // paths that are not characteristics.
  for (auto it = d.gatt_paths.rbegin(); it != d.gatt_paths.rend(); ++it) {
    chars.erase(*it);
    remove_object(*it);
  }
  d.gatt_paths.clear();
  set(path, device_iface, {{"Connected", false}, {"ServicesResolved", false}});
}

// Compares the address as text, so upper and lower case have to match the way it was added. An
// empty result means unknown, and callers test for it before indexing.
std::string FakeBluez::State::device_by_address(const std::string& address) const {
  for (const auto& [p, d] : devices)
    if (d.spec.address == address) return p;
  return {};
}

// Finds a characteristic only while its device has a GATT tree, since end_link empties these
// entries. An empty device path, as returned for an unknown address, leads to an empty result, so
// the two lookups can be chained. If two services hold the same UUID, the first match is returned.
std::string FakeBluez::State::char_path(const std::string& device, const core::Uuid& uuid) const {
  for (const auto& [p, c] : chars)
    if (c.device == device && c.uuid == uuid) return p;
  return {};
}

}  // namespace zv::testkit
