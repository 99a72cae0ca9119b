#pragma once
// The BlueZ backend's mirror of BlueZ's objects (adapters, devices and their GATT trees), kept
// from what the system bus says: ObjectManager's object lists and InterfacesAdded and
// InterfacesRemoved signals, and PropertiesChanged signals. The bus thread decodes each message
// into the values below and hands them here, where they are interpreted (addresses, UUIDs,
// flags) and turned into adapter events and notifications. Internal to the backend; public for
// its fuzz program. Bus thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zv/core/async_channel.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/uuid.hpp>
#include <zv/platform/ble.hpp>

namespace zv::platform::ble::bluez {

inline constexpr const char* bluez_name = "org.bluez";
inline constexpr const char* adapter_iface = "org.bluez.Adapter1";
inline constexpr const char* device_iface = "org.bluez.Device1";
inline constexpr const char* service_iface = "org.bluez.GattService1";
inline constexpr const char* characteristic_iface = "org.bluez.GattCharacteristic1";
inline constexpr const char* descriptor_iface = "org.bluez.GattDescriptor1";

template <class T>
using Done = core::ChannelSender<BackendResult<T>>;

// --- A property's value, as decoded from its variant ------------------------------------------

struct OtherType {  // a type none of the properties read here has
  bool operator==(const OtherType&) const = default;
};
// a{qv} whose variants are "ay"; entries of another type are left out.
using ManufacturerEntries = std::vector<std::pair<std::uint16_t, core::Bytes>>;
// a{sv} whose variants are "ay", keyed by the UUID's text; entries of another type are left out.
using ServiceDataEntries = std::vector<std::pair<std::string, core::Bytes>>;
using PropertyValue = std::variant<OtherType,
                                   std::string,               // "s" or "o"
                                   bool,                      // "b"
                                   std::int16_t,              // "n"
                                   std::uint16_t,             // "q"
                                   std::vector<std::string>,  // "as" or "ao"
                                   core::Bytes,               // "ay"
                                   ManufacturerEntries, ServiceDataEntries>;

struct Property {
  std::string key;
  PropertyValue value;
};

// One interface's a{sv} of an object; `complete` is false when the message could not be read to
// the end of it (then it is the last one read of its message).
struct InterfaceProperties {
  std::string iface;
  std::vector<Property> properties;
  bool complete = true;
};

// --- The mirror ---------------------------------------------------------------------------------

struct AdapterObj {
  std::string address;
  std::string name;
  bool powered = false;
  bool discovering = false;
  std::vector<core::ChannelSender<CentralEvent>> events;
};

struct DeviceObj {
  std::string adapter;  // object path
  std::string address;  // "AA:BB:CC:DD:EE:FF", the peripheral id
  PeripheralProperties props;
  bool connected = false;
  bool services_resolved = false;
  // The link's own state: ended together when the link goes.
  std::vector<core::ChannelSender<Notification>> streams;
  std::set<std::string> subscribed;  // characteristic object paths
  std::vector<Done<std::vector<Service>>> resolve_waiters;
};

struct ServiceObj {
  std::string device;
  core::Uuid uuid;
  bool primary = true;
};

struct CharacteristicObj {
  std::string service;
  core::Uuid uuid;
  std::uint8_t properties = 0;
};

struct DescriptorObj {
  std::string characteristic;
  core::Uuid uuid;
};

class Objects {
 public:
  std::map<std::string, AdapterObj> adapters;
  std::map<std::string, DeviceObj> devices;
  std::map<std::string, ServiceObj> services;
  std::map<std::string, CharacteristicObj> characteristics;
  std::map<std::string, DescriptorObj> descriptors;
  // Devices whose link this process opened and has not closed, by path: BlueZ keeps an LE link
  // up after its client has gone, so these are disconnected before the process ends.
  std::set<std::string> opened_links;

  // An object and its interfaces, from an object list (`announce` false) or InterfacesAdded
  // (`announce`: a device's advertised data become events of its adapter).
  void add_object(const std::string& path, const std::vector<InterfaceProperties>& interfaces, bool announce);
  // InterfacesRemoved: a device that goes ends its link.
  void remove_interfaces(const std::string& path, const std::vector<std::string>& interfaces);
  // PropertiesChanged of an object already known; `complete` false when the changed properties
  // could not be read to their end (then nothing is announced).
  void change_properties(const std::string& path, const std::string& iface, const std::vector<Property>& changed,
                         bool complete, const std::vector<std::string>& invalidated);
  // Forgets every object (their streams and waiters end with them).
  void clear();
  // BlueZ left the bus: every link ends with `why`, then every object is forgotten (event
  // streams end).
  void service_gone(const std::string& why);
  // Sends `to` the discovery of each device of `adapter` that carries a signal strength: BlueZ
  // keeps an RSSI only while a discovery (maybe another client's) hears the device, and
  // reports it again only when it moves by several dB, so a still device would never show.
  void announce_present(const std::string& adapter, const core::ChannelSender<CentralEvent>& to) const;

  // Records that the device's link is up or down, with its event, when the mirror thinks
  // otherwise; a link that goes down ends its streams.
  void set_link(const std::string& device, bool connected);

  // The device path under `adapter` with this id, or empty.
  std::string device_path(const std::string& adapter, const std::string& id) const;
  // The discovered GATT tree of a device, in handle order.
  std::vector<Service> gatt_tree(const std::string& device) const;
  // The characteristic object of a device, or empty.
  std::string characteristic_path(const std::string& device, const Characteristic& c) const;

 protected:
  void end_link(DeviceObj& d, const std::string& why);
  void send_event(const std::string& adapter, CentralEvent e);

 private:
  void forget_object(const std::string& path, const std::string& iface);
};

// GATT property bits to BlueZ flag names and back.
std::vector<std::string> flags_of(std::uint8_t properties);
std::uint8_t properties_of(const std::vector<std::string>& flags);

// "AA:BB:CC:DD:EE:FF" (either case), or nothing.
std::optional<std::array<std::uint8_t, 6>> parse_address(const std::string& text);

}  // namespace zv::platform::ble::bluez
