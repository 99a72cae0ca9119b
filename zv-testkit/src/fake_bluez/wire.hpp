#pragma once
// The fake BlueZ's object model as it goes over the bus: the interface names, a property value
// of the types BlueZ uses, and writing and reading them in sd-bus messages.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zv/core/bytes.hpp>

namespace zv::testkit::fake_bluez_wire {

inline constexpr const char* adapter_iface = "org.bluez.Adapter1";
inline constexpr const char* device_iface = "org.bluez.Device1";
inline constexpr const char* service_iface = "org.bluez.GattService1";
inline constexpr const char* char_iface = "org.bluez.GattCharacteristic1";
inline constexpr const char* desc_iface = "org.bluez.GattDescriptor1";
inline constexpr const char* properties_iface = "org.freedesktop.DBus.Properties";
inline constexpr const char* object_manager_iface = "org.freedesktop.DBus.ObjectManager";

struct ObjPath {
  std::string path;
};
using MfData = std::vector<std::pair<std::uint16_t, core::Bytes>>;
using SvcData = std::vector<std::pair<std::string, core::Bytes>>;
using Value = std::variant<bool, std::int16_t, std::string, ObjPath, std::vector<std::string>, core::Bytes, MfData,
                           SvcData, std::uint16_t>;
using Props = std::map<std::string, Value>;
using Ifaces = std::map<std::string, Props>;
// Each append_* returns what sd-bus returned (below 0 on a failure).
int append_bytes(sd_bus_message* m, const core::Bytes& b);
int append_value(sd_bus_message* m, const Value& v);
int append_props(sd_bus_message* m, const Props& props, const std::set<std::string>* only = nullptr);
int append_ifaces(sd_bus_message* m, const Ifaces& ifaces);
core::Bytes read_bytes(sd_bus_message* m);
Props read_props(sd_bus_message* m);
// Nothing for a type outside Value (skipped).
std::optional<Value> read_value(sd_bus_message* m);

template <class T>
T prop_or(const Props& p, const std::string& key, T fallback) {
  auto it = p.find(key);
  if (it == p.end() || !std::holds_alternative<T>(it->second)) return fallback;
  return std::get<T>(it->second);
}

std::string hex4(unsigned n);

}  // namespace zv::testkit::fake_bluez_wire
