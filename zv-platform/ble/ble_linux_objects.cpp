// The mirror of BlueZ's objects on the bus thread: adapters, devices and their GATT trees, kept
// current from ObjectManager and PropertiesChanged signals, turned into adapter events and
// notification streams.
#include "ble_linux_bus.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cctype>

namespace zv::platform::ble::bluez {

namespace {

struct DeviceChanges {
  bool updated = false;
  bool manufacturer_data = false;
  bool service_data = false;
  bool uuids = false;
  std::optional<bool> connected;
  bool resolved = false;
};

core::Uuid uuid_or_nil(const std::string& text) {
  auto u = core::Uuid::parse(text);
  return u ? *u : core::Uuid{};
}

int skip_variant(sd_bus_message* m) { return sd_bus_message_skip(m, "v"); }

int apply_device(DeviceObj& d, const std::string& key, sd_bus_message* m, DeviceChanges& c) {
  auto& p = d.props;
  if (key == "Address") {
    std::string a;
    if (read_string(m, a)) {
      d.address = a;
      p.address = parse_address(a);
    }
  } else if (key == "AddressType") {
    std::string t;
    if (read_string(m, t)) p.address_type = t == "random" ? AddressType::Random : AddressType::Public;
  } else if (key == "Name") {
    std::string n;
    if (read_string(m, n)) p.local_name = n;
    c.updated = true;
  } else if (key == "RSSI") {
    std::int16_t v = 0;
    if (read_int16(m, v)) p.rssi = v;
    c.updated = true;
  } else if (key == "ManufacturerData") {
    c.manufacturer_data = read_manufacturer_data(m, p.manufacturer_data);
  } else if (key == "ServiceData") {
    c.service_data = read_service_data(m, p.service_data);
  } else if (key == "UUIDs") {
    std::vector<std::string> texts;
    if (read_strings(m, texts)) {
      p.services.clear();
      for (const auto& t : texts)
        if (auto u = core::Uuid::parse(t)) p.services.push_back(*u);
      c.uuids = true;
    }
  } else if (key == "Connected") {
    bool v = false;
    if (read_bool(m, v)) c.connected = v;
  } else if (key == "ServicesResolved") {
    bool v = false;
    if (read_bool(m, v)) {
      c.resolved = v && !d.services_resolved;
      d.services_resolved = v;
    }
  } else if (key == "Adapter") {
    read_string(m, d.adapter);
  } else {
    return skip_variant(m);
  }
  return 0;
}

int apply_adapter(AdapterObj& a, const std::string& key, sd_bus_message* m, bool& state) {
  if (key == "Address")
    read_string(m, a.address);
  else if (key == "Name")
    read_string(m, a.name);
  else if (key == "Powered")
    state |= read_bool(m, a.powered);
  else if (key == "Discovering")
    state |= read_bool(m, a.discovering);
  else
    return skip_variant(m);
  return 0;
}

int apply_service(ServiceObj& s, const std::string& key, sd_bus_message* m) {
  std::string text;
  if (key == "UUID") {
    if (read_string(m, text)) s.uuid = uuid_or_nil(text);
  } else if (key == "Device") {
    read_string(m, s.device);
  } else if (key == "Primary") {
    read_bool(m, s.primary);
  } else {
    return skip_variant(m);
  }
  return 0;
}

int apply_characteristic(CharacteristicObj& c, const std::string& key, sd_bus_message* m,
                         std::optional<core::Bytes>& value) {
  std::string text;
  if (key == "UUID") {
    if (read_string(m, text)) c.uuid = uuid_or_nil(text);
  } else if (key == "Service") {
    read_string(m, c.service);
  } else if (key == "Flags") {
    std::vector<std::string> flags;
    if (read_strings(m, flags)) c.properties = properties_of(flags);
  } else if (key == "Value") {
    core::Bytes v;
    if (read_bytes(m, v)) value = std::move(v);
  } else {
    return skip_variant(m);
  }
  return 0;
}

int apply_descriptor(DescriptorObj& d, const std::string& key, sd_bus_message* m) {
  std::string text;
  if (key == "UUID") {
    if (read_string(m, text)) d.uuid = uuid_or_nil(text);
  } else if (key == "Characteristic") {
    read_string(m, d.characteristic);
  } else {
    return skip_variant(m);
  }
  return 0;
}

template <class T>
void send_all(std::vector<core::ChannelSender<T>>& senders, const T& value) {
  std::erase_if(senders, [&](const core::ChannelSender<T>& s) {
    auto r = s.send(value);
    return !r && r.error() == core::ChannelError::closed;
  });
}

}  // namespace

void Bus::send_event(const std::string& adapter, CentralEvent e) {
  auto it = adapters.find(adapter);
  if (it != adapters.end()) send_all(it->second.events, e);
}

void Bus::end_link(DeviceObj& d, const std::string& why) {
  d.connected = false;
  d.services_resolved = false;
  d.subscribed.clear();
  for (auto& s : d.streams) s.close();
  d.streams.clear();
  auto waiters = std::move(d.resolve_waiters);
  d.resolve_waiters.clear();
  for (auto& w : waiters) (void)w.send(std::unexpected(BleBackendError::link_lost(why)));
}

void Bus::read_object(const std::string& path, sd_bus_message* m, bool announce) {
  int r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
  while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
    const char* name = nullptr;
    r = sd_bus_message_read(m, "s", &name);
    if (r < 0) break;
    const std::string iface = name;
    if (iface == adapter_iface) {
      auto& a = adapters[path];
      bool state = false;
      r = read_dict(m, [&](const std::string& k) { return apply_adapter(a, k, m, state); });
    } else if (iface == device_iface) {
      auto& d = devices[path];
      DeviceChanges c;
      r = read_dict(m, [&](const std::string& k) { return apply_device(d, k, m, c); });
      if (c.connected) d.connected = *c.connected;
      if (announce && r >= 0) {
        send_event(d.adapter, CentralEvent{.kind = CentralEvent::Kind::DeviceDiscovered, .id = d.address});
        if (!d.props.manufacturer_data.empty())
          send_event(d.adapter, CentralEvent{.kind = CentralEvent::Kind::ManufacturerDataAdvertised,
                                             .id = d.address,
                                             .manufacturer_data = d.props.manufacturer_data});
        if (!d.props.service_data.empty())
          send_event(d.adapter, CentralEvent{.kind = CentralEvent::Kind::ServiceDataAdvertised,
                                             .id = d.address,
                                             .service_data = d.props.service_data});
        if (!d.props.services.empty())
          send_event(d.adapter, CentralEvent{.kind = CentralEvent::Kind::ServicesAdvertised,
                                             .id = d.address,
                                             .services = d.props.services});
      }
    } else if (iface == service_iface) {
      auto& s = services[path];
      r = read_dict(m, [&](const std::string& k) { return apply_service(s, k, m); });
    } else if (iface == characteristic_iface) {
      auto& c = characteristics[path];
      std::optional<core::Bytes> value;
      r = read_dict(m, [&](const std::string& k) { return apply_characteristic(c, k, m, value); });
    } else if (iface == descriptor_iface) {
      auto& d = descriptors[path];
      r = read_dict(m, [&](const std::string& k) { return apply_descriptor(d, k, m); });
    } else {
      r = sd_bus_message_skip(m, "a{sv}");
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
  }
  if (r >= 0) sd_bus_message_exit_container(m);
}

void Bus::forget_object(const std::string& path, const std::string& iface) {
  if (iface == adapter_iface) {
    adapters.erase(path);  // its event streams end with their senders
  } else if (iface == device_iface) {
    auto it = devices.find(path);
    if (it == devices.end()) return;
    const bool was_connected = it->second.connected;
    end_link(it->second, "the device is gone");
    if (was_connected)
      send_event(it->second.adapter,
                 CentralEvent{.kind = CentralEvent::Kind::DeviceDisconnected, .id = it->second.address});
    devices.erase(it);
  } else if (iface == service_iface) {
    services.erase(path);
  } else if (iface == characteristic_iface) {
    characteristics.erase(path);
  } else if (iface == descriptor_iface) {
    descriptors.erase(path);
  }
}

void Bus::on_interfaces_added(sd_bus_message* m) {
  if (load_ != Load::loaded) return;  // the snapshot on its way already holds it
  const char* path = nullptr;
  if (sd_bus_message_read(m, "o", &path) < 0) return;
  read_object(path, m, true);
}

void Bus::on_interfaces_removed(sd_bus_message* m) {
  if (load_ != Load::loaded) return;
  const char* path = nullptr;
  if (sd_bus_message_read(m, "o", &path) < 0) return;
  char** ifaces = nullptr;
  if (sd_bus_message_read_strv(m, &ifaces) < 0) return;
  const std::string p = path;
  for (char** s = ifaces; s && *s; ++s) {
    forget_object(p, *s);
    std::free(*s);
  }
  std::free(ifaces);
}

void Bus::on_properties_changed(sd_bus_message* m) {
  if (load_ != Load::loaded) return;
  const char* raw_path = sd_bus_message_get_path(m);
  const char* name = nullptr;
  if (!raw_path || sd_bus_message_read(m, "s", &name) < 0) return;
  const std::string path = raw_path;
  const std::string iface = name;
  int r = 0;
  std::vector<std::string> invalidated;
  auto read_invalidated = [&] {
    char** list = nullptr;
    if (r >= 0 && sd_bus_message_read_strv(m, &list) >= 0 && list) {
      for (char** s = list; *s; ++s) {
        invalidated.emplace_back(*s);
        std::free(*s);
      }
      std::free(list);
    }
  };

  if (iface == device_iface) {
    auto it = devices.find(path);
    if (it == devices.end()) return;
    auto& d = it->second;
    DeviceChanges c;
    r = read_dict(m, [&](const std::string& k) { return apply_device(d, k, m, c); });
    read_invalidated();
    for (const auto& k : invalidated) {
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
      c.updated = true;
    }
    if (r < 0) return;
    using K = CentralEvent::Kind;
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
      auto tree = gatt_tree(path);
      auto waiters = std::move(d.resolve_waiters);
      d.resolve_waiters.clear();
      for (auto& w : waiters) (void)w.send(tree);
    }
    if (c.connected) set_link(path, *c.connected);
  } else if (iface == characteristic_iface) {
    auto it = characteristics.find(path);
    if (it == characteristics.end()) return;
    std::optional<core::Bytes> value;
    r = read_dict(m, [&](const std::string& k) { return apply_characteristic(it->second, k, m, value); });
    if (r < 0 || !value) return;
    // BlueZ also updates Value after a read; only a characteristic we subscribed notifies.
    auto s = services.find(it->second.service);
    if (s == services.end()) return;
    auto d = devices.find(s->second.device);
    if (d == devices.end() || !d->second.subscribed.contains(path)) return;
    send_all(d->second.streams, Notification{it->second.uuid, std::move(*value)});
  } else if (iface == adapter_iface) {
    auto it = adapters.find(path);
    if (it == adapters.end()) return;
    bool state = false;
    r = read_dict(m, [&](const std::string& k) { return apply_adapter(it->second, k, m, state); });
    if (r >= 0 && state) send_event(path, CentralEvent{.kind = CentralEvent::Kind::StateChanged});
  } else if (iface == service_iface) {
    auto it = services.find(path);
    if (it != services.end()) read_dict(m, [&](const std::string& k) { return apply_service(it->second, k, m); });
  }
}

void Bus::set_link(const std::string& device, bool connected) {
  auto it = devices.find(device);
  if (it == devices.end() || it->second.connected == connected) return;
  auto& d = it->second;
  d.connected = connected;
  if (!connected) end_link(d, "the link was lost");
  send_event(d.adapter, CentralEvent{.kind = connected ? CentralEvent::Kind::DeviceConnected
                                                       : CentralEvent::Kind::DeviceDisconnected,
                                     .id = d.address});
}

std::string Bus::device_path(const std::string& adapter, const std::string& id) const {
  for (const auto& [path, d] : devices) {
    if (d.adapter != adapter || d.address.size() != id.size()) continue;
    if (std::equal(id.begin(), id.end(), d.address.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return path;
  }
  return {};
}

std::vector<Service> Bus::gatt_tree(const std::string& device) const {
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

std::string Bus::characteristic_path(const std::string& device, const Characteristic& c) const {
  for (const auto& [spath, s] : services) {
    if (s.device != device || s.uuid != c.service_uuid) continue;
    for (const auto& [cpath, ch] : characteristics)
      if (ch.service == spath && ch.uuid == c.uuid) return cpath;
  }
  return {};
}

}  // namespace zv::platform::ble::bluez
