// What BlueZ says on the system bus, from arbitrary bytes, at the level where the BlueZ backend
// interprets it: the bus thread decodes each message's a{sv} dictionaries into property values
// (sd-bus checks the wire format), and the mirror of BlueZ's objects reads addresses, UUIDs and
// flags from them and turns them into adapter events and notifications. The input is a series
// of object lists, InterfacesAdded/Removed and PropertiesChanged signals, with values of any
// type under the keys BlueZ uses and others. Whatever comes, every event comes from an adapter
// that is (or was, until that message) known, a device's parsed address is its address text, a GATT tree holds
// only the device's own services and characteristics, a notification comes only from a
// characteristic that was subscribed, and a link that goes down ends its streams.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <zv/core/fatal.hpp>
#include <zv/platform/detail/bluez_objects.hpp>

#include "support/input.hpp"

namespace bz = zv::platform::ble::bluez;
namespace pb = zv::platform::ble;
using zv::core::Bytes;

namespace {

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("bluez properties fuzz: ") + what);
}

const char* const adapters[] = {"/org/bluez/hci0", "/org/bluez/hci1"};
const char* const paths[] = {
    "/org/bluez/hci0",
    "/org/bluez/hci1",
    "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01",
    "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02",
    "/org/bluez/hci1/dev_AA_BB_CC_DD_EE_03",
    "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010",
    "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010/char0011",
    "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0010/char0011/desc0013",
    "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0020",
    "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01/service0020/char0021",
};
const char* const interfaces[] = {bz::adapter_iface, bz::device_iface, bz::service_iface, bz::characteristic_iface,
                                  bz::descriptor_iface, "org.bluez.Battery1"};
const char* const keys[] = {"Address", "AddressType", "Name", "RSSI", "ManufacturerData", "ServiceData", "UUIDs",
                            "Connected", "ServicesResolved", "Adapter", "Powered", "Discovering", "UUID", "Device",
                            "Primary", "Service", "Flags", "Value", "Characteristic", "TxPower"};
const char* const texts[] = {"AA:BB:CC:DD:EE:01", "aa:bb:cc:dd:ee:02", "AA:BB:CC:DD:EE", "AA-BB-CC-DD-EE-01",
                             "random", "public", "0000fe59-0000-1000-8000-00805f9b34fb",
                             "3f6b1c20-5a0e-4c41-9a7d-2b8e61d4c001", "not a uuid", "notify", "read", "write",
                             "write-without-response", "Joy-Con 2 (L)", ""};

std::string some_text(zv::fuzz::Input& in) {
  switch (in.in_range(0, 2)) {
    case 0:
      return in.pick(texts);
    case 1:
      return in.pick(paths);
    default:
      return in.text(24);
  }
}

std::vector<std::string> some_texts(zv::fuzz::Input& in) {
  std::vector<std::string> out;
  for (auto n = in.in_range(0, 4); n > 0; --n) out.push_back(some_text(in));
  return out;
}

bz::PropertyValue some_value(zv::fuzz::Input& in) {
  switch (in.in_range(0, 8)) {
    case 0:
      return bz::OtherType{};
    case 1:
      return some_text(in);
    case 2:
      return in.flag();
    case 3:
      return in.number<std::int16_t>();
    case 4:
      return in.number<std::uint16_t>();
    case 5:
      return some_texts(in);
    case 6:
      return in.sized_bytes(30);
    case 7: {
      bz::ManufacturerEntries m;
      for (auto n = in.in_range(0, 3); n > 0; --n) m.emplace_back(in.number<std::uint16_t>(), in.sized_bytes(30));
      return m;
    }
    default: {
      bz::ServiceDataEntries d;
      for (auto n = in.in_range(0, 3); n > 0; --n) d.emplace_back(some_text(in), in.sized_bytes(30));
      return d;
    }
  }
}

std::vector<bz::Property> some_properties(zv::fuzz::Input& in) {
  std::vector<bz::Property> out;
  for (auto n = in.in_range(0, 6); n > 0; --n) out.push_back(bz::Property{in.pick(keys), some_value(in)});
  return out;
}

std::string address_text(const std::array<std::uint8_t, 6>& a) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return buf;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

struct Watch {
  std::map<std::string, zv::core::ChannelReceiver<pb::CentralEvent>> events;  // by adapter
  std::map<std::string, std::vector<zv::core::ChannelReceiver<pb::Notification>>> streams;  // by device
};

// `before`: the adapters there were before the step (one that went in it may have spoken first).
void check_mirror(bz::Objects& o, Watch& w, const std::set<std::string>& before) {
  for (auto& [adapter, rx] : w.events) {
    for (auto e = rx.try_recv(); e; e = rx.try_recv()) {
      check(o.adapters.contains(adapter) || before.contains(adapter), "an event of an adapter that was not there");
    }
  }
  for (const auto& [path, d] : o.devices) {
    if (d.props.address) check(same_ignoring_case(address_text(*d.props.address), d.address), "an address not its text");
    if (!d.address.empty()) {
      const auto found = o.device_path(d.adapter, d.address);
      check(!found.empty() && same_ignoring_case(o.devices.at(found).address, d.address), "a device not found by its id");
    }
    if (!d.connected) check(d.streams.empty() && d.subscribed.empty(), "a stream of a link that is down");
    for (const auto& s : o.gatt_tree(path)) {
      for (const auto& c : s.characteristics) {
        check(c.service_uuid == s.uuid, "a characteristic under another service");
        const auto cpath = o.characteristic_path(path, c);
        check(!cpath.empty() && o.services.at(o.characteristics.at(cpath).service).device == path,
              "a characteristic of another device");
      }
    }
  }
  for (auto& [device, list] : w.streams) {
    for (auto& rx : list) {
      for (auto n = rx.try_recv(); n; n = rx.try_recv()) {
        auto d = o.devices.find(device);
        check(d != o.devices.end(), "a notification of a device that is gone");
        bool subscribed = false;
        for (const auto& c : d->second.subscribed)
          if (auto it = o.characteristics.find(c); it != o.characteristics.end())
            subscribed |= it->second.uuid == n->characteristic;
        check(subscribed, "a notification of a characteristic nobody subscribed");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::fuzz::Input in(data, size);
  bz::Objects o;
  Watch w;
  for (int step = 0; step < 24 && !in.empty(); ++step) {
    std::set<std::string> before;
    for (const auto& [a, _] : o.adapters) before.insert(a);
    const std::string path = in.pick(paths);
    switch (in.in_range(0, 5)) {
      case 0:
      case 1: {
        std::vector<bz::InterfaceProperties> list;
        for (auto n = in.in_range(1, 3); n > 0; --n)
          list.push_back(bz::InterfaceProperties{in.pick(interfaces), some_properties(in), in.in_range(0, 7) != 0});
        o.add_object(path, list, in.flag());
        break;
      }
      case 2: {
        const std::string iface = in.pick(interfaces);
        const auto changed = some_properties(in);
        const bool complete = in.in_range(0, 7) != 0;
        std::vector<std::string> invalidated;
        for (auto n = in.in_range(0, 2); n > 0; --n) invalidated.push_back(in.pick(keys));
        o.change_properties(path, iface, changed, complete, invalidated);
        break;
      }
      case 3: {
        std::vector<std::string> gone;
        for (auto n = in.in_range(1, 2); n > 0; --n) gone.push_back(in.pick(interfaces));
        o.remove_interfaces(path, gone);
        break;
      }
      case 4:
        o.set_link(path, in.flag());
        break;
      default: {
        // What the backend's callers do: watch an adapter's events, or subscribe to a
        // characteristic of a connected device.
        const std::string adapter = in.pick(adapters);
        if (auto a = o.adapters.find(adapter); a != o.adapters.end() && !w.events.contains(adapter)) {
          auto [tx, rx] = zv::core::make_channel<pb::CentralEvent>(256);
          a->second.events.push_back(std::move(tx));
          w.events.emplace(adapter, std::move(rx));
        }
        auto d = o.devices.find(path);
        if (d != o.devices.end() && d->second.connected) {
          for (const auto& [cpath, c] : o.characteristics)
            if (auto s = o.services.find(c.service); s != o.services.end() && s->second.device == path && in.flag())
              d->second.subscribed.insert(cpath);
          auto [tx, rx] = zv::core::make_channel<pb::Notification>(256);
          d->second.streams.push_back(std::move(tx));
          w.streams[path].push_back(std::move(rx));
        }
      }
    }
    check_mirror(o, w, before);
  }
  return 0;
}
