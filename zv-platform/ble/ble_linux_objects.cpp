// The mirror of BlueZ's objects on the bus thread: adapters, devices and their GATT trees, kept
// current from ObjectManager and PropertiesChanged signals (decoded by the bus thread), turned
// into adapter events and notification streams.
#include <zv/platform/detail/bluez_objects.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zv::platform::ble::bluez {

namespace {

// What one batch of properties did to a device, gathered by apply_device so that the caller can
// act once the whole batch is applied. connected only reports the new value, since set_link has to
// compare it with the stored one.
struct DeviceChanges {
  bool updated = false;
  bool manufacturer_data = false;
  bool service_data = false;
  bool uuids = false;
  std::optional<bool> connected;
  bool resolved = false;
};

// Text that does not parse gives a default-constructed Uuid, so the object keeps its place in the
// mirror.
core::Uuid uuid_or_nil(const std::string& text) {
  auto u = core::Uuid::parse(text);
  return u ? *u : core::Uuid{};
}

// The value when it has the type T.
template <class T>
const T* as(const Property& p) {
  // Null when the variant holds another type, so a property of an unexpected type leaves the
  // stored field as it was.
  return std::get_if<T>(&p.value);
}

void apply_device(DeviceObj& d, const Property& prop, DeviceChanges& c) {
  auto& p = d.props;
  const auto& key = prop.key;
  if (key == "Address") {
    if (auto a = as<std::string>(prop)) {
      // The address is kept twice: as the text BlueZ sent, which is the id that events carry, and
      // in parsed form among the properties.
      d.address = *a;
      p.address = parse_address(*a);
    }
  } else if (key == "AddressType") {
    // Any text other than "random" counts as a public address.
    if (auto t = as<std::string>(prop)) p.address_type = *t == "random" ? AddressType::Random : AddressType::Public;
  } else if (key == "Name") {
    if (auto n = as<std::string>(prop)) p.local_name = *n;
    // Name and RSSI have no event of their own; both are announced as DeviceUpdated.
    c.updated = true;
  } else if (key == "RSSI") {
    if (auto v = as<std::int16_t>(prop)) p.rssi = *v;
    c.updated = true;
  } else if (key == "ManufacturerData") {
    if (auto m = as<ManufacturerEntries>(prop)) {
      p.manufacturer_data = *m;
      c.manufacturer_data = true;
    }
  } else if (key == "ServiceData") {
    if (auto entries = as<ServiceDataEntries>(prop)) {
      // The new entries replace the old ones as a whole. An entry whose UUID text does not parse
      // is left out, so the list can be shorter than the one in the message.
      p.service_data.clear();
      for (const auto& [text, bytes] : *entries)
        if (auto uuid = core::Uuid::parse(text)) p.service_data.emplace_back(*uuid, bytes);
      c.service_data = true;
    }
  } else if (key == "UUIDs") {
    if (auto texts = as<std::vector<std::string>>(prop)) {
      p.services.clear();
      for (const auto& t : *texts)
        if (auto u = core::Uuid::parse(t)) p.services.push_back(*u);
      c.uuids = true;
    }
  } else if (key == "Connected") {
    // Not written to d.connected here: set_link would then find the state already equal and skip
    // the event and the cleanup.
    if (auto v = as<bool>(prop)) c.connected = *v;
  } else if (key == "ServicesResolved") {
    if (auto v = as<bool>(prop)) {
      // Must come before the stored flag is overwritten. Only a step from false to true counts:
      // with true already stored, another true gives false here, and so does a false.
      c.resolved = *v && !d.services_resolved;
      d.services_resolved = *v;
    }
  } else if (key == "Adapter") {
    if (auto a = as<std::string>(prop)) d.adapter = *a;
  }
}

// state is set by Powered or Discovering and never reset here, so over a loop of properties it
// says whether one of them came, even with an unchanged value.
void apply_adapter(AdapterObj& a, const Property& prop, bool& state) {
  if (prop.key == "Address") {
    if (auto v = as<std::string>(prop)) a.address = *v;
  } else if (prop.key == "Name") {
    if (auto v = as<std::string>(prop)) a.name = *v;
  } else if (prop.key == "Powered" || prop.key == "Discovering") {
    if (auto v = as<bool>(prop)) {
      (prop.key == "Powered" ? a.powered : a.discovering) = *v;
      state = true;
    }
  }
}

// Device holds the object path of the owner. gatt_tree joins services to their device through it,
// as it joins characteristics and descriptors to their parents.
void apply_service(ServiceObj& s, const Property& prop) {
  if (prop.key == "UUID") {
    if (auto v = as<std::string>(prop)) s.uuid = uuid_or_nil(*v);
  } else if (prop.key == "Device") {
    if (auto v = as<std::string>(prop)) s.device = *v;
  } else if (prop.key == "Primary") {
    if (auto v = as<bool>(prop)) s.primary = *v;
  }
}

// The value is handed out instead of being stored in the object: it matters only as a possible
// notification, and change_properties decides whether it is one.
void apply_characteristic(CharacteristicObj& c, const Property& prop, std::optional<core::Bytes>& value) {
  if (prop.key == "UUID") {
    if (auto v = as<std::string>(prop)) c.uuid = uuid_or_nil(*v);
  } else if (prop.key == "Service") {
    if (auto v = as<std::string>(prop)) c.service = *v;
  } else if (prop.key == "Flags") {
    if (auto v = as<std::vector<std::string>>(prop)) c.properties = properties_of(*v);
  } else if (prop.key == "Value") {
    if (auto v = as<core::Bytes>(prop)) value = *v;
  }
}

void apply_descriptor(DescriptorObj& d, const Property& prop) {
  if (prop.key == "UUID") {
    if (auto v = as<std::string>(prop)) d.uuid = uuid_or_nil(*v);
  } else if (prop.key == "Characteristic") {
    if (auto v = as<std::string>(prop)) d.characteristic = *v;
  }
}

// A device's discovery and what it advertised, as events.
std::vector<CentralEvent> discovery_events(const DeviceObj& d) {
  using K = CentralEvent::Kind;
  // DeviceDiscovered comes first, so a receiver knows the device before its data arrives. The
  // others follow only when there is something to tell: a device with service UUIDs alone gives
  // DeviceDiscovered and ServicesAdvertised.
  std::vector<CentralEvent> out{CentralEvent{.kind = K::DeviceDiscovered, .id = d.address}};
  if (!d.props.manufacturer_data.empty())
    out.push_back(
        {.kind = K::ManufacturerDataAdvertised, .id = d.address, .manufacturer_data = d.props.manufacturer_data});
  if (!d.props.service_data.empty())
    out.push_back({.kind = K::ServiceDataAdvertised, .id = d.address, .service_data = d.props.service_data});
  if (!d.props.services.empty())
    out.push_back({.kind = K::ServicesAdvertised, .id = d.address, .services = d.props.services});
  return out;
}

template <class T>
void send_all(std::vector<core::ChannelSender<T>>& senders, const T& value) {
  // Sends and tidies in one pass: a sender whose channel is closed is removed. Any other error
  // keeps the sender, so its receiver can still get later items.
  std::erase_if(senders, [&](const core::ChannelSender<T>& s) {
    auto r = s.send(value);
    return !r && r.error() == core::ChannelError::closed;
  });
}

}  // namespace

// Without a matching adapter the event is dropped, as happens for a device whose Adapter property
// has not come yet.
void Objects::send_event(const std::string& adapter, CentralEvent e) {
  auto it = adapters.find(adapter);
  if (it != adapters.end()) send_all(it->second.events, e);
}

// Brings a device to its unlinked state: notification streams close and callers waiting for the
// services get a link_lost error with the reason. It sends no DeviceDisconnected and leaves
// opened_links alone; both are up to the caller.
void Objects::end_link(DeviceObj& d, const std::string& why) {
  d.connected = false;
  d.services_resolved = false;
  d.subscribed.clear();
  for (auto& s : d.streams) s.close();
  d.streams.clear();
  // Taken off the device first, so that its list is already empty while the errors go out. The
  // clear is needed because a moved-from vector has no guaranteed content.
  auto waiters = std::move(d.resolve_waiters);
  d.resolve_waiters.clear();
  for (auto& w : waiters) (void)w.send(std::unexpected(BleBackendError::link_lost(why)));
}

// Creates the objects at a path or merges new properties into existing ones, one interface at a
// time. Without announce no discovery events go out, but a link change of a known device is still
// reported through set_link.
void Objects::add_object(const std::string& path, const std::vector<InterfaceProperties>& interfaces,
                         bool announce) {
  for (const auto& in : interfaces) {
    const auto& iface = in.iface;
    if (iface == adapter_iface) {
      auto& a = adapters[path];
      bool state = false;
      for (const auto& p : in.properties) apply_adapter(a, p, state);
    } else if (iface == device_iface) {
      // Has to be asked before devices[path], which creates the entry. A new device has no streams
      // or waiters to end, so its link state is simply stored, without an event.
      const bool known = devices.contains(path);
      auto& d = devices[path];
      DeviceChanges c;
      for (const auto& p : in.properties) apply_device(d, p, c);
      // A device already known (another of its interfaces came) whose link went down meanwhile
      // ends its streams, as a PropertiesChanged would.
      if (c.connected && known)
        set_link(path, *c.connected);
      else if (c.connected)
        d.connected = *c.connected;
      // Runs after all properties are applied, because d.adapter, which routes the events, may
      // come anywhere in the list. A cut interface is not announced, as its data may be partial.
      if (announce && in.complete)
        for (auto& e : discovery_events(d)) send_event(d.adapter, std::move(e));
    } else if (iface == service_iface) {
      auto& s = services[path];
      for (const auto& p : in.properties) apply_service(s, p);
    } else if (iface == characteristic_iface) {
      auto& c = characteristics[path];
      // Filled and then dropped: a value that comes with the object itself is not a notification.
      std::optional<core::Bytes> value;
      for (const auto& p : in.properties) apply_characteristic(c, p, value);
    } else if (iface == descriptor_iface) {
      auto& d = descriptors[path];
      for (const auto& p : in.properties) apply_descriptor(d, p);
    }
    // What was decoded before the cut stays in the mirror; the interfaces after it are not looked
    // at.
    if (!in.complete) return;
  }
}

// Removes the object one interface stands for. A service does not take its characteristics along,
// but gatt_tree and characteristic_path reach them only through their service, so they are out of
// sight until their own removal.
void Objects::forget_object(const std::string& path, const std::string& iface) {
  if (iface == adapter_iface) {
    adapters.erase(path);  // its event streams end with their senders
  } else if (iface == device_iface) {
    auto it = devices.find(path);
    if (it == devices.end()) return;
    // Read before end_link resets the flag, so that only a device that was linked reports a
    // disconnect.
    const bool was_connected = it->second.connected;
    opened_links.erase(path);
    end_link(it->second, "the device is gone");
    if (was_connected)
      send_event(it->second.adapter,
                 CentralEvent{.kind = CentralEvent::Kind::DeviceDisconnected, .id = it->second.address});
    // Comes last, because end_link and the event still use the object.
    devices.erase(it);
  } else if (iface == service_iface) {
    services.erase(path);
  } else if (iface == characteristic_iface) {
    characteristics.erase(path);
  } else if (iface == descriptor_iface) {
    descriptors.erase(path);
  }
}

void Objects::remove_interfaces(const std::string& path, const std::vector<std::string>& interfaces) {
  for (const auto& iface : interfaces) forget_object(path, iface);
}

// Replays the present devices to one receiver, past the adapter's other event streams. Devices
// without an RSSI are passed over; change_properties resets it when BlueZ invalidates the
// property.
void Objects::announce_present(const std::string& adapter, const core::ChannelSender<CentralEvent>& to) const {
  for (const auto& [path, d] : devices)
    if (d.adapter == adapter && d.props.rssi)
      for (auto& e : discovery_events(d)) (void)to.send(std::move(e));
}

// Links are ended before clear() destroys the devices, so that waiting callers get the reason. No
// DeviceDisconnected is sent; event streams end with the adapters that hold their senders.
void Objects::service_gone(const std::string& why) {
  for (auto& [path, d] : devices)
    if (d.connected) end_link(d, why);
  clear();
}

// Sends no event and no error by itself, so a caller that owes someone a reason must call end_link
// first.
void Objects::clear() {
  opened_links.clear();
  adapters.clear();
  devices.clear();
  services.clear();
  characteristics.clear();
  descriptors.clear();
}

// Updates known objects only; unlike add_object it never creates one. When complete is false, the
// properties that were decoded are still stored, but no event, notification, answer to a waiter or
// link change follows from them.
void Objects::change_properties(const std::string& path, const std::string& iface, const std::vector<Property>& changed,
                                bool complete, const std::vector<std::string>& invalidated) {
  if (iface == device_iface) {
    auto it = devices.find(path);
    if (it == devices.end()) return;
    auto& d = it->second;
    DeviceChanges c;
    for (const auto& p : changed) apply_device(d, p, c);
    // The invalidated names follow the changed ones: a cut message has none.
    for (const auto& k : complete ? invalidated : std::vector<std::string>{}) {
      if (k == "RSSI")
        d.props.rssi.reset();
      else if (k == "Name")
        d.props.local_name.reset();
      else if (k == "ManufacturerData")
        d.props.manufacturer_data.clear();
      else if (k == "ServiceData")
        d.props.service_data.clear();
      else if (k == "UUIDs")
        d.props.services.clear();
      // An invalidated property comes without a new value, so the stored one is dropped and the
      // receivers hear a plain DeviceUpdated, even for a name that is not mirrored.
      c.updated = true;
    }
    if (!complete) return;
    using K = CentralEvent::Kind;
    // Sent after the whole batch, so the events show the final state whatever the order of the
    // properties. A message with RSSI and UUIDs gives ServicesAdvertised, then DeviceUpdated.
    if (c.manufacturer_data)
      send_event(d.adapter, CentralEvent{.kind = K::ManufacturerDataAdvertised,
                                         .id = d.address,
                                         .manufacturer_data = d.props.manufacturer_data});
    if (c.service_data)
      send_event(d.adapter,
                 CentralEvent{.kind = K::ServiceDataAdvertised, .id = d.address, .service_data = d.props.service_data});
    if (c.uuids)
      send_event(d.adapter, CentralEvent{.kind = K::ServicesAdvertised, .id = d.address, .services = d.props.services});
    if (c.updated) send_event(d.adapter, CentralEvent{.kind = K::DeviceUpdated, .id = d.address});
    if (c.resolved) {
      // The tree is what the mirror holds at this moment, so the GATT objects must have been added
      // before ServicesResolved turns true. It is built once for all waiters.
      auto tree = gatt_tree(path);
      auto waiters = std::move(d.resolve_waiters);
      d.resolve_waiters.clear();
      for (auto& w : waiters) (void)w.send(tree);
    }
    // Comes last: a lost link fails the remaining waiters, and those that this message resolved
    // have their tree by then.
    if (c.connected) set_link(path, *c.connected);
  } else if (iface == characteristic_iface) {
    auto it = characteristics.find(path);
    if (it == characteristics.end()) return;
    std::optional<core::Bytes> value;
    for (const auto& p : changed) apply_characteristic(it->second, p, value);
    if (!complete || !value) return;
    // BlueZ also updates Value after a read; only a characteristic we subscribed notifies.
    auto s = services.find(it->second.service);
    // The owner is found from characteristic to service to device; if one of them is not in the
    // mirror, the value is dropped.
    if (s == services.end()) return;
    auto d = devices.find(s->second.device);
    if (d == devices.end() || !d->second.subscribed.contains(path)) return;
    // Streams belong to the device and not to one characteristic, so the receiver tells the values
    // apart by the UUID.
    send_all(d->second.streams, Notification{it->second.uuid, std::move(*value)});
  } else if (iface == adapter_iface) {
    auto it = adapters.find(path);
    if (it == adapters.end()) return;
    bool state = false;
    for (const auto& p : changed) apply_adapter(it->second, p, state);
    if (complete && state) send_event(path, CentralEvent{.kind = CentralEvent::Kind::StateChanged});
  } else if (iface == service_iface) {
    auto it = services.find(path);
    if (it != services.end())
      for (const auto& p : changed) apply_service(it->second, p);
  }
}

// A repeated state returns early, so the same signal twice gives one event and ends the streams
// once.
void Objects::set_link(const std::string& device, bool connected) {
  auto it = devices.find(device);
  if (it == devices.end() || it->second.connected == connected) return;
  auto& d = it->second;
  d.connected = connected;
  if (!connected) {
    opened_links.erase(device);
    end_link(d, "the link was lost");
  }
  // Comes after end_link, so the notification streams are already closed when DeviceDisconnected
  // goes out.
  send_event(d.adapter, CentralEvent{.kind = connected ? CentralEvent::Kind::DeviceConnected
                                                       : CentralEvent::Kind::DeviceDisconnected,
                                     .id = d.address});
}

// Searches all devices, because they are keyed by object path. Letter case does not matter, so an
// id with "ab" matches an address with "AB". An empty result means there is no such device on this
// adapter.
std::string Objects::device_path(const std::string& adapter, const std::string& id) const {
  for (const auto& [path, d] : devices) {
    // The sizes must match first: std::equal is given no end for the address and would read past a
    // shorter one.
    if (d.adapter != adapter || d.address.size() != id.size()) continue;
    if (std::equal(id.begin(), id.end(), d.address.begin(), [](char a, char b) {
          // tolower is undefined for negative values other than EOF, which a plain char may hold,
          // hence the casts.
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return path;
  }
  return {};
}

// Joins the flat maps into a tree by comparing parent paths. The result keeps the iteration order
// of the maps, and a device without services gives an empty list.
std::vector<Service> Objects::gatt_tree(const std::string& device) const {
  // Object paths carry the attribute handles in fixed-width hex, so path order is handle order.
  std::vector<Service> out;
  for (const auto& [spath, s] : services) {
    if (s.device != device) continue;
    Service svc{.uuid = s.uuid, .primary = s.primary};
    for (const auto& [cpath, c] : characteristics) {
      if (c.service != spath) continue;
      Characteristic ch{.uuid = c.uuid, .service_uuid = s.uuid, .properties = c.properties};
      for (const auto& [dpath, d] : descriptors)
        if (d.characteristic == cpath) ch.descriptors.push_back(d.uuid);
      svc.characteristics.push_back(std::move(ch));
    }
    out.push_back(std::move(svc));
  }
  return out;
}

// The reverse of gatt_tree for one characteristic, matched by its own UUID and its service's. A
// matching service that lacks it does not end the search, and the first match wins. Empty means
// not found.
std::string Objects::characteristic_path(const std::string& device, const Characteristic& c) const {
  for (const auto& [spath, s] : services) {
    if (s.device != device || s.uuid != c.service_uuid) continue;
    for (const auto& [cpath, ch] : characteristics)
      if (ch.service == spath && ch.uuid == c.uuid) return cpath;
  }
  return {};
}

}  // namespace zv::platform::ble::bluez
