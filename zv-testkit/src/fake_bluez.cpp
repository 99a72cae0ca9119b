// The fake BlueZ: a private bus daemon, and org.bluez on it served from a generic object model
// (path -> interface -> property) so that GetManagedObjects, Get/GetAll and the signals all
// come from one place. Its own thread serves the bus; the test's calls reach that thread as
// jobs, and the state is guarded by one mutex that the bus thread holds whenever it is not
// waiting for input.
#include <zv/testkit/fake_bluez.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

extern char** environ;

namespace zv::testkit {

namespace {

constexpr const char* adapter_iface = "org.bluez.Adapter1";
constexpr const char* device_iface = "org.bluez.Device1";
constexpr const char* service_iface = "org.bluez.GattService1";
constexpr const char* char_iface = "org.bluez.GattCharacteristic1";
constexpr const char* desc_iface = "org.bluez.GattDescriptor1";
constexpr const char* properties_iface = "org.freedesktop.DBus.Properties";
constexpr const char* object_manager_iface = "org.freedesktop.DBus.ObjectManager";

struct ObjPath {
  std::string path;
};
using MfData = std::vector<std::pair<std::uint16_t, core::Bytes>>;
using SvcData = std::vector<std::pair<std::string, core::Bytes>>;
using Value = std::variant<bool, std::int16_t, std::string, ObjPath, std::vector<std::string>, core::Bytes, MfData,
                           SvcData, std::uint16_t>;
using Props = std::map<std::string, Value>;
using Ifaces = std::map<std::string, Props>;

// --- Writing and reading values ------------------------------------------------------------

int append_bytes(sd_bus_message* m, const core::Bytes& b) { return sd_bus_message_append_array(m, 'y', b.data(), b.size()); }

int append_value(sd_bus_message* m, const Value& v) {
  struct Writer {
    sd_bus_message* m;
    int open(const char* sig) { return sd_bus_message_open_container(m, 'v', sig); }
    int close(int r) { return r < 0 ? r : sd_bus_message_close_container(m); }
    int operator()(bool b) { return sd_bus_message_append(m, "v", "b", b ? 1 : 0); }
    int operator()(std::int16_t n) { return sd_bus_message_append(m, "v", "n", n); }
    int operator()(std::uint16_t q) { return sd_bus_message_append(m, "v", "q", q); }
    int operator()(const std::string& s) { return sd_bus_message_append(m, "v", "s", s.c_str()); }
    int operator()(const ObjPath& o) { return sd_bus_message_append(m, "v", "o", o.path.c_str()); }
    int operator()(const std::vector<std::string>& list) {
      int r = open("as");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
      for (const auto& s : list)
        if (r >= 0) r = sd_bus_message_append(m, "s", s.c_str());
      return close(close(r));
    }
    int operator()(const core::Bytes& b) {
      int r = open("ay");
      if (r >= 0) r = append_bytes(m, b);
      return close(r);
    }
    int operator()(const MfData& d) {
      int r = open("a{qv}");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{qv}");
      for (const auto& [k, b] : d) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "qv");
        if (r >= 0) r = sd_bus_message_append(m, "q", k);
        if (r >= 0) r = (*this)(b);
        r = close(r);
      }
      return close(close(r));
    }
    int operator()(const SvcData& d) {
      int r = open("a{sv}");
      if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
      for (const auto& [k, b] : d) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", k.c_str());
        if (r >= 0) r = (*this)(b);
        r = close(r);
      }
      return close(close(r));
    }
  };
  return std::visit(Writer{m}, v);
}

int append_props(sd_bus_message* m, const Props& props, const std::set<std::string>* only = nullptr) {
  int r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const auto& [k, v] : props) {
    if (only && !only->contains(k)) continue;
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", k.c_str());
    if (r >= 0) r = append_value(m, v);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int append_ifaces(sd_bus_message* m, const Ifaces& ifaces) {
  int r = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
  for (const auto& [name, props] : ifaces) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sa{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "s", name.c_str());
    if (r >= 0) r = append_props(m, props);
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

core::Bytes read_bytes(sd_bus_message* m) {
  const void* p = nullptr;
  std::size_t n = 0;
  if (sd_bus_message_read_array(m, 'y', &p, &n) < 0) return {};
  const auto* b = static_cast<const std::uint8_t*>(p);
  return core::Bytes(b, b + n);
}

std::optional<Value> read_value(sd_bus_message* m);

Props read_props(sd_bus_message* m) {
  Props out;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return out;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* k = nullptr;
    sd_bus_message_read(m, "s", &k);
    if (auto v = read_value(m)) out[k] = std::move(*v);
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return out;
}

std::optional<Value> read_value(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v') return std::nullopt;
  const std::string sig = contents;
  sd_bus_message_enter_container(m, 'v', contents);
  std::optional<Value> out;
  if (sig == "b") {
    int b = 0;
    sd_bus_message_read(m, "b", &b);
    out = b != 0;
  } else if (sig == "n") {
    std::int16_t n = 0;
    sd_bus_message_read(m, "n", &n);
    out = n;
  } else if (sig == "q") {
    std::uint16_t q = 0;
    sd_bus_message_read(m, "q", &q);
    out = q;
  } else if (sig == "s" || sig == "o") {
    const char* s = nullptr;
    sd_bus_message_read(m, sig.c_str(), &s);
    out = std::string(s ? s : "");
  } else if (sig == "as" || sig == "ao") {
    std::vector<std::string> list;
    sd_bus_message_enter_container(m, 'a', sig.c_str() + 1);
    const char* s = nullptr;
    while (sd_bus_message_read(m, sig.c_str() + 1, &s) > 0) list.emplace_back(s);
    sd_bus_message_exit_container(m);
    out = std::move(list);
  } else if (sig == "ay") {
    out = read_bytes(m);
  } else if (sig == "a{qv}") {
    MfData d;
    sd_bus_message_enter_container(m, 'a', "{qv}");
    while (sd_bus_message_enter_container(m, 'e', "qv") > 0) {
      std::uint16_t k = 0;
      sd_bus_message_read(m, "q", &k);
      auto v = read_value(m);
      if (v && std::holds_alternative<core::Bytes>(*v)) d.emplace_back(k, std::get<core::Bytes>(*v));
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    out = std::move(d);
  } else {
    sd_bus_message_skip(m, sig.c_str());
  }
  sd_bus_message_exit_container(m);
  return out;
}

template <class T>
T prop_or(const Props& p, const std::string& key, T fallback) {
  auto it = p.find(key);
  if (it == p.end() || !std::holds_alternative<T>(it->second)) return fallback;
  return std::get<T>(it->second);
}

std::string hex4(unsigned n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", n & 0xffffu);
  return buf;
}

}  // namespace

// --- State ---------------------------------------------------------------------------------

struct FakeBluez::State {
  Options options;
  pid_t daemon = -1;
  std::string address;
  sd_bus* bus = nullptr;
  sd_bus_slot* fallback = nullptr;
  int wake_fd = -1;
  std::thread thread;
  bool stopping = false;

  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> jobs;

  std::map<std::string, Ifaces> objects;

  struct Char {
    std::string device;
    core::Uuid uuid;
  };
  struct Dev {
    FakeBluezDevice spec;
    std::string adapter;
    bool exported = false;
    bool connected = false;
    std::vector<std::string> gatt_paths;  // in export order
    std::vector<FakeBluezWrite> writes;
  };
  std::map<std::string, Dev> devices;  // by path
  std::map<std::string, Char> chars;   // by path
  unsigned next_handle = 1;

  std::vector<std::string> discovery_uuids;
  std::string discovery_transport;

  // The registered application and advertisement.
  std::string app_owner;
  std::optional<core::Uuid> app_service;
  std::map<std::string, FakeBluezAppCharacteristic> app_chars;  // by path
  std::set<std::string> app_subscribed;
  sd_bus_slot* app_match = nullptr;
  std::optional<FakeBluezAdvertisement> advertisement;
  std::vector<std::pair<core::Uuid, core::Bytes>> app_notifications;

  // --- signals ---
  void emit_added(const std::string& path, const std::vector<std::string>& names) {
    sd_bus_message* s = nullptr;
    int r = sd_bus_message_new_signal(bus, &s, "/", object_manager_iface, "InterfacesAdded");
    if (r >= 0) r = sd_bus_message_append(s, "o", path.c_str());
    Ifaces subset;
    for (const auto& n : names) subset[n] = objects[path][n];
    if (r >= 0) r = append_ifaces(s, subset);
    if (r >= 0) sd_bus_send(bus, s, nullptr);
    sd_bus_message_unref(s);
  }
  void emit_removed(const std::string& path, const std::vector<std::string>& names) {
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
  void set(const std::string& path, const std::string& iface, Props changes) {
    std::set<std::string> names;
    for (auto& [k, v] : changes) {
      names.insert(k);
      objects[path][iface][k] = std::move(v);
    }
    sd_bus_message* s = nullptr;
    int r = sd_bus_message_new_signal(bus, &s, path.c_str(), properties_iface, "PropertiesChanged");
    if (r >= 0) r = sd_bus_message_append(s, "s", iface.c_str());
    if (r >= 0) r = append_props(s, objects[path][iface], &names);
    if (r >= 0) r = sd_bus_message_append(s, "as", 0);
    if (r >= 0) sd_bus_send(bus, s, nullptr);
    sd_bus_message_unref(s);
  }
  void remove_object(const std::string& path) {
    auto it = objects.find(path);
    if (it == objects.end()) return;
    std::vector<std::string> names;
    for (const auto& [n, p] : it->second) names.push_back(n);
    objects.erase(it);
    emit_removed(path, names);
  }

  // --- devices ---
  static bool admitted(const FakeBluezDevice& d, const std::vector<std::string>& filter) {
    if (filter.empty()) return true;
    for (const auto& f : filter)
      for (const auto& u : d.uuids)
        if (u.to_string() == f) return true;
    return false;
  }
  Props device_props(const Dev& d) const {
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
  void export_device(const std::string& path, bool announce) {
    auto& d = devices[path];
    d.exported = true;
    objects[path][device_iface] = device_props(d);
    if (announce) emit_added(path, {device_iface});
  }
  void export_gatt(const std::string& path) {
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
  void end_link(const std::string& path) {
    auto& d = devices[path];
    if (!d.connected) return;
    d.connected = false;
    for (auto it = d.gatt_paths.rbegin(); it != d.gatt_paths.rend(); ++it) {
      chars.erase(*it);
      remove_object(*it);
    }
    d.gatt_paths.clear();
    set(path, device_iface, {{"Connected", false}, {"ServicesResolved", false}});
  }
  std::string device_by_address(const std::string& address) const {
    for (const auto& [p, d] : devices)
      if (d.spec.address == address) return p;
    return {};
  }
  std::string char_path(const std::string& device, const core::Uuid& uuid) const {
    for (const auto& [p, c] : chars)
      if (c.device == device && c.uuid == uuid) return p;
    return {};
  }

  // --- incoming method calls ---
  int handle(sd_bus_message* m) {
    const std::string iface = sd_bus_message_get_interface(m) ? sd_bus_message_get_interface(m) : "";
    const std::string member = sd_bus_message_get_member(m) ? sd_bus_message_get_member(m) : "";
    const std::string path = sd_bus_message_get_path(m);
    if (iface == object_manager_iface && member == "GetManagedObjects") return get_managed_objects(m);
    if (iface == properties_iface) return properties(m, path, member);
    auto obj = objects.find(path);
    if (obj == objects.end() || !obj->second.contains(iface))
      return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
    if (iface == adapter_iface || iface == "org.bluez.GattManager1" || iface == "org.bluez.LEAdvertisingManager1")
      return adapter_method(m, path, member);
    if (iface == device_iface) return device_method(m, path, member);
    if (iface == char_iface) return char_method(m, path, member);
    return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }

  int get_managed_objects(sd_bus_message* m) {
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

  int properties(sd_bus_message* m, const std::string& path, const std::string& member) {
    const char* iface = nullptr;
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
        sd_bus_message_unref(reply);
        return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.InvalidArgs", "no such property");
      }
      if (r >= 0) r = append_value(reply, it->second);
    } else {
      sd_bus_message_unref(reply);
      return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "read only");
    }
    if (r >= 0) r = sd_bus_send(bus, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }

  int adapter_method(sd_bus_message* m, const std::string& path, const std::string& member) {
    if (member == "SetDiscoveryFilter") {
      auto filter = read_props(m);
      discovery_uuids = prop_or(filter, "UUIDs", std::vector<std::string>{});
      discovery_transport = prop_or(filter, "Transport", std::string{});
      return sd_bus_reply_method_return(m, "");
    }
    if (member == "StartDiscovery") {
      sd_bus_reply_method_return(m, "");
      set(path, adapter_iface, {{"Discovering", true}});
      for (auto& [p, d] : devices)
        if (d.adapter == path && !d.exported && admitted(d.spec, discovery_uuids)) export_device(p, true);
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

  int device_method(sd_bus_message* m, const std::string& path, const std::string& member) {
    auto& d = devices[path];
    if (member == "Connect") {
      if (d.spec.connect_error) return sd_bus_reply_method_errorf(m, d.spec.connect_error->c_str(), "connect failed");
      if (d.connected) return sd_bus_reply_method_errorf(m, "org.bluez.Error.AlreadyConnected", "Already Connected");
      d.connected = true;
      // As BlueZ does: the reply comes first, the GATT tree and ServicesResolved after it.
      sd_bus_reply_method_return(m, "");
      set(path, device_iface, {{"Connected", true}});
      if (!d.spec.resolves_services) return 1;
      export_gatt(path);
      set(path, device_iface, {{"ServicesResolved", true}});
      return 1;
    }
    if (member == "Disconnect") {
      if (!d.connected) return sd_bus_reply_method_errorf(m, "org.bluez.Error.NotConnected", "Not Connected");
      sd_bus_reply_method_return(m, "");
      end_link(path);
      return 1;
    }
    return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }

  int char_method(sd_bus_message* m, const std::string& path, const std::string& member) {
    auto& props = objects[path][char_iface];
    const auto& c = chars[path];
    if (member == "ReadValue") {
      sd_bus_message* reply = nullptr;
      int r = sd_bus_message_new_method_return(m, &reply);
      if (r >= 0) r = append_bytes(reply, prop_or(props, "Value", core::Bytes{}));
      if (r >= 0) r = sd_bus_send(bus, reply, nullptr);
      sd_bus_message_unref(reply);
      return r < 0 ? r : 1;
    }
    if (member == "WriteValue") {
      auto value = read_bytes(m);
      auto options = read_props(m);
      devices[c.device].writes.push_back(FakeBluezWrite{c.uuid, std::move(value), prop_or(options, "type", std::string{})});
      return sd_bus_reply_method_return(m, "");
    }
    if (member == "StartNotify" || member == "StopNotify") {
      sd_bus_reply_method_return(m, "");
      set(path, char_iface, {{"Notifying", member == "StartNotify"}});
      return 1;
    }
    return sd_bus_reply_method_errorf(m, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }

  // The managers read the object back from its owner, as BlueZ does, and answer afterwards.
  int register_application(sd_bus_message* m) {
    const char* root = nullptr;
    if (sd_bus_message_read(m, "o", &root) < 0) return sd_bus_reply_method_errorf(m, "org.bluez.Error.InvalidArguments", "bad");
    const std::string owner = sd_bus_message_get_sender(m);
    sd_bus_message_ref(m);
    auto* ctx = new std::pair<State*, sd_bus_message*>(this, m);
    const int r = sd_bus_call_method_async(bus, nullptr, owner.c_str(), root, object_manager_iface, "GetManagedObjects",
                                           application_read, ctx, "");
    if (r < 0) {
      delete ctx;
      sd_bus_message_unref(m);
      return r;
    }
    return 1;
  }

  static int application_read(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* ctx = static_cast<std::pair<State*, sd_bus_message*>*>(userdata);
    State& st = *ctx->first;
    sd_bus_message* call = ctx->second;
    delete ctx;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      sd_bus_reply_method_errorf(call, "org.bluez.Error.Failed", "Failed to read the application");
      sd_bus_message_unref(call);
      return 0;
    }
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
        auto props = read_props(reply);
        auto uuid = core::Uuid::parse(prop_or(props, "UUID", std::string{}));
        if (std::string(iface) == service_iface && uuid) service = *uuid;
        if (std::string(iface) == char_iface && uuid)
          app_chars[p] = FakeBluezAppCharacteristic{*uuid, prop_or(props, "Flags", std::vector<std::string>{})};
        sd_bus_message_exit_container(reply);
      }
      sd_bus_message_exit_container(reply);
      sd_bus_message_exit_container(reply);
    }
    if (!service) {
      sd_bus_reply_method_errorf(call, "org.bluez.Error.InvalidArguments", "No service in the application");
    } else {
      st.app_owner = sd_bus_message_get_sender(call);
      st.app_service = service;
      st.app_chars = std::move(app_chars);
      st.app_subscribed.clear();
      sd_bus_slot_unref(st.app_match);
      st.app_match = nullptr;
      sd_bus_match_signal(st.bus, &st.app_match, st.app_owner.c_str(), nullptr, properties_iface, "PropertiesChanged",
                          app_changed, &st);
      sd_bus_reply_method_return(call, "");
    }
    sd_bus_message_unref(call);
    st.cv.notify_all();
    return 0;
  }

  static int app_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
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

  int register_advertisement(sd_bus_message* m) {
    const char* path = nullptr;
    if (sd_bus_message_read(m, "o", &path) < 0) return sd_bus_reply_method_errorf(m, "org.bluez.Error.InvalidArguments", "bad");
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

  static int advertisement_read(sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* ctx = static_cast<std::pair<State*, sd_bus_message*>*>(userdata);
    State& st = *ctx->first;
    sd_bus_message* call = ctx->second;
    delete ctx;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      sd_bus_reply_method_errorf(call, "org.bluez.Error.Failed", "Failed to parse advertisement");
    } else {
      auto props = read_props(reply);
      st.advertisement = FakeBluezAdvertisement{prop_or(props, "Type", std::string{}),
                                                prop_or(props, "ServiceUUIDs", std::vector<std::string>{}),
                                                prop_or(props, "LocalName", std::string{}),
                                                prop_or(props, "ManufacturerData", MfData{})};
      sd_bus_reply_method_return(call, "");
    }
    sd_bus_message_unref(call);
    st.cv.notify_all();
    return 0;
  }

  // --- the loop ---
  void run() {
    std::unique_lock lk(m);
    for (;;) {
      while (!jobs.empty()) {
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
      }
      if (stopping) break;
      while (sd_bus_process(bus, nullptr) > 0) {
      }
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}};
      // Pending calls carry sd-bus timeouts; none is far, so waking a little early is harmless.
      std::uint64_t until = 0;
      const bool timed = sd_bus_get_timeout(bus, &until) >= 0 && until != UINT64_MAX;
      lk.unlock();
      ::poll(fds, 2, timed ? 1000 : -1);
      std::uint64_t v = 0;
      if (fds[0].revents & POLLIN) [[maybe_unused]] auto n = ::read(wake_fd, &v, sizeof v);
      lk.lock();
    }
  }

  // Runs `fn` on the bus thread and waits for it.
  void run_job(std::function<void()> fn) {
    std::unique_lock lk(m);
    bool done = false;
    jobs.push_back([&] {
      fn();
      done = true;
      cv.notify_all();
    });
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd, &one, sizeof one);
    cv.wait_for(lk, options.limit, [&] { return done; });
  }

  // A method call on the registered application, answered on the bus thread.
  struct Pending {
    std::condition_variable* cv = nullptr;
    bool done = false;
    std::string error;
    core::Bytes value;
  };
  std::expected<core::Bytes, std::string> call_app(const core::Uuid& characteristic, const char* member,
                                                   std::function<int(sd_bus_message*)> args) {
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
      if (r >= 0 && args) r = args(call);
      auto* keep = new std::shared_ptr<Pending>(pending);
      if (r >= 0) r = sd_bus_call_async(bus, nullptr, call, app_answered, keep, 0);
      sd_bus_message_unref(call);
      if (r < 0) {
        delete keep;
        failure = std::strerror(-r);
      } else if (std::string(member) == "StartNotify") {
        app_subscribed.insert(path);
      }
    });
    if (!failure.empty()) return std::unexpected(failure);
    std::unique_lock lk(m);
    if (!cv.wait_for(lk, options.limit, [&] { return pending->done; })) return std::unexpected("no answer");
    if (!pending->error.empty()) return std::unexpected(pending->error);
    return pending->value;
  }

  static int app_answered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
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
};

namespace {

int dispatch(sd_bus_message* m, void* userdata, sd_bus_error*) {
  if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
  return static_cast<FakeBluez::State*>(userdata)->handle(m);
}

std::string adapter_path(const std::string& name) { return "/org/bluez/" + name; }

// The first line the daemon prints, waited for within `limit`.
std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buf[256];
    const auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return {};
    line.append(buf, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

bool FakeBluez::available() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const auto candidate = dirs.substr(start, end - start) + "/dbus-daemon";
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::expected<std::unique_ptr<FakeBluez>, std::string> FakeBluez::start(Options options) {
  auto st = std::make_unique<State>();
  st->options = options;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected("pipe: " + std::string(std::strerror(errno)));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  // Its complaints about resource limits are no concern of the tests.
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address", nullptr};
  const int rc = posix_spawnp(&st->daemon, "dbus-daemon", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    st->daemon = -1;
    return std::unexpected("dbus-daemon: " + std::string(std::strerror(rc)));
  }
  st->address = read_line(out[0], options.limit);
  ::close(out[0]);
  std::unique_ptr<FakeBluez> fake(new FakeBluez(std::move(st)));
  State& s = *fake->st_;
  if (s.address.empty()) return std::unexpected("dbus-daemon printed no address");
  int r = sd_bus_new(&s.bus);
  if (r >= 0) r = sd_bus_set_address(s.bus, s.address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(s.bus, 1);
  if (r >= 0) r = sd_bus_start(s.bus);
  if (r >= 0 && options.claim_name) r = sd_bus_request_name(s.bus, "org.bluez", 0);
  if (r >= 0) r = sd_bus_add_fallback(s.bus, &s.fallback, "/", dispatch, &s);
  if (r < 0) return std::unexpected("fake bluez: " + std::string(std::strerror(-r)));
  s.objects["/"];  // the object manager's own path
  s.objects.erase("/");
  s.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.thread = std::thread([&s] { s.run(); });
  fake->add_adapter("hci0", "00:1A:7D:DA:71:13");
  return fake;
}

FakeBluez::FakeBluez(std::unique_ptr<State> st) : st_(std::move(st)) {}

FakeBluez::~FakeBluez() {
  if (st_->thread.joinable()) {
    {
      std::lock_guard lk(st_->m);
      st_->stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(st_->wake_fd, &one, sizeof one);
    st_->thread.join();
  }
  sd_bus_slot_unref(st_->app_match);
  sd_bus_slot_unref(st_->fallback);
  if (st_->bus) sd_bus_flush_close_unref(st_->bus);
  if (st_->wake_fd >= 0) ::close(st_->wake_fd);
  if (st_->daemon > 0) {
    ::kill(st_->daemon, SIGTERM);
    ::waitpid(st_->daemon, nullptr, 0);
  }
}

const std::string& FakeBluez::address() const { return st_->address; }

void FakeBluez::add_adapter(const std::string& name, const std::string& address) {
  st_->run_job([&] {
    const auto path = adapter_path(name);
    st_->objects[path][adapter_iface] =
        Props{{"Address", address}, {"Name", name}, {"Alias", name}, {"Powered", true}, {"Discovering", false}};
    st_->objects[path]["org.bluez.GattManager1"] = {};
    st_->objects[path]["org.bluez.LEAdvertisingManager1"] = {};
    st_->emit_added(path, {adapter_iface, "org.bluez.GattManager1", "org.bluez.LEAdvertisingManager1"});
  });
}

void FakeBluez::add_device(FakeBluezDevice device) {
  st_->run_job([&] {
    std::string id = device.address;
    for (auto& ch : id)
      if (ch == ':') ch = '_';
    const auto path = adapter_path("hci0") + "/dev_" + id;
    const bool known = device.known;
    auto& d = st_->devices[path];
    d.spec = std::move(device);
    d.adapter = adapter_path("hci0");
    const bool discovering = prop_or(st_->objects[d.adapter][adapter_iface], "Discovering", false);
    if (known || (discovering && State::admitted(d.spec, st_->discovery_uuids))) st_->export_device(path, true);
  });
}

void FakeBluez::notify(const std::string& device, const core::Uuid& characteristic, core::Bytes value) {
  st_->run_job([&] {
    const auto path = st_->char_path(st_->device_by_address(device), characteristic);
    if (path.empty() || !prop_or(st_->objects[path][char_iface], "Notifying", false)) return;
    st_->set(path, char_iface, {{"Value", std::move(value)}});
  });
}

void FakeBluez::drop_link(const std::string& device) {
  st_->run_job([&] {
    const auto path = st_->device_by_address(device);
    if (!path.empty()) st_->end_link(path);
  });
}

void FakeBluez::remove_device(const std::string& device) {
  st_->run_job([&] {
    const auto path = st_->device_by_address(device);
    if (path.empty()) return;
    st_->end_link(path);
    st_->remove_object(path);
    st_->devices.erase(path);
  });
}

std::vector<FakeBluezWrite> FakeBluez::writes(const std::string& device) const {
  std::lock_guard lk(st_->m);
  const auto path = st_->device_by_address(device);
  return path.empty() ? std::vector<FakeBluezWrite>{} : st_->devices.at(path).writes;
}

bool FakeBluez::notifying(const std::string& device, const core::Uuid& characteristic) const {
  std::lock_guard lk(st_->m);
  const auto path = st_->char_path(st_->device_by_address(device), characteristic);
  return !path.empty() && prop_or(st_->objects[path][char_iface], "Notifying", false);
}

std::vector<std::string> FakeBluez::discovery_uuids() const {
  std::lock_guard lk(st_->m);
  return st_->discovery_uuids;
}
std::string FakeBluez::discovery_transport() const {
  std::lock_guard lk(st_->m);
  return st_->discovery_transport;
}
bool FakeBluez::discovering() const {
  std::lock_guard lk(st_->m);
  return prop_or(st_->objects[adapter_path("hci0")][adapter_iface], "Discovering", false);
}

std::vector<FakeBluezAppCharacteristic> FakeBluez::application() const {
  std::lock_guard lk(st_->m);
  std::vector<FakeBluezAppCharacteristic> out;
  for (const auto& [p, c] : st_->app_chars) out.push_back(c);
  return out;
}
std::optional<core::Uuid> FakeBluez::application_service() const {
  std::lock_guard lk(st_->m);
  return st_->app_service;
}
std::optional<FakeBluezAdvertisement> FakeBluez::advertisement() const {
  std::lock_guard lk(st_->m);
  return st_->advertisement;
}

std::expected<void, std::string> FakeBluez::remote_write(const core::Uuid& characteristic, core::Bytes value,
                                                         const std::string& type) {
  auto r = st_->call_app(characteristic, "WriteValue", [&](sd_bus_message* m) {
    int rc = append_bytes(m, value);
    if (rc >= 0) rc = append_props(m, Props{{"type", type}, {"offset", std::uint16_t{0}}});
    return rc;
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

std::expected<core::Bytes, std::string> FakeBluez::remote_read(const core::Uuid& characteristic) {
  return st_->call_app(characteristic, "ReadValue", [](sd_bus_message* m) { return append_props(m, Props{}); });
}

std::expected<void, std::string> FakeBluez::remote_subscribe(const core::Uuid& characteristic, bool on) {
  auto r = st_->call_app(characteristic, on ? "StartNotify" : "StopNotify", {});
  if (!on) {
    std::lock_guard lk(st_->m);
    for (const auto& [p, c] : st_->app_chars)
      if (c.uuid == characteristic) st_->app_subscribed.erase(p);
  }
  if (!r) return std::unexpected(r.error());
  return {};
}

std::vector<std::pair<core::Uuid, core::Bytes>> FakeBluez::wait_notifications(std::size_t count) {
  std::unique_lock lk(st_->m);
  st_->cv.wait_for(lk, st_->options.limit, [&] { return st_->app_notifications.size() >= count; });
  return st_->app_notifications;
}

}  // namespace zv::testkit
