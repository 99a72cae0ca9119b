#pragma once
// The fake BlueZ's state and the bus thread's work on it, in the files of their concept:
// objects.cpp (the object model, its signals and the remote devices), methods.cpp (the method
// calls the backend makes), managers.cpp (the GATT and advertising managers, which read the
// backend's application and advertisement back and act as a remote central on them), and
// fake_bluez.cpp (the loop, the daemon and the test's side).

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <zv/testkit/fake_bluez.hpp>

#include <zv/testkit/program_runner.hpp>

#include "wire.hpp"

namespace zv::testkit {

// The state's members speak in the wire's types; only the fake BlueZ's files include this.
using namespace fake_bluez_wire;

struct FakeBluez::State {
  Options options;
  std::optional<RunningProgram> daemon;  // the bus daemon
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

  // objects.cpp: the object model and its signals
  void emit_added(const std::string& path, const std::vector<std::string>& names);
  void emit_removed(const std::string& path, const std::vector<std::string>& names);
  void set(const std::string& path, const std::string& iface, Props changes);
  void remove_object(const std::string& path);

  // objects.cpp: the remote devices
  static bool admitted(const FakeBluezDevice& d, const std::vector<std::string>& filter);
  Props device_props(const Dev& d) const;
  void export_device(const std::string& path, bool announce);
  void export_gatt(const std::string& path);
  void end_link(const std::string& path);
  std::string device_by_address(const std::string& address) const;
  std::string char_path(const std::string& device, const core::Uuid& uuid) const;

  // methods.cpp: the method calls the backend makes
  int handle(sd_bus_message* m);
  int get_managed_objects(sd_bus_message* m);
  int properties(sd_bus_message* m, const std::string& path, const std::string& member);
  int adapter_method(sd_bus_message* m, const std::string& path, const std::string& member);
  int device_method(sd_bus_message* m, const std::string& path, const std::string& member);
  int char_method(sd_bus_message* m, const std::string& path, const std::string& member);

  // managers.cpp: the managers read the object back from its owner, as BlueZ does, and answer
  // afterwards.
  int register_application(sd_bus_message* m);
  static int application_read(sd_bus_message* reply, void* userdata, sd_bus_error*);
  static int app_changed(sd_bus_message* m, void* userdata, sd_bus_error*);
  int register_advertisement(sd_bus_message* m);
  static int advertisement_read(sd_bus_message* reply, void* userdata, sd_bus_error*);

  // fake_bluez.cpp: the loop
  void run();

  // Runs `fn` on the bus thread and waits for it.
  void run_job(std::function<void()> fn);

  // managers.cpp: a method call on the registered application, answered on the bus thread.
  struct Pending {
    std::condition_variable* cv = nullptr;
    bool done = false;
    std::string error;
    core::Bytes value;
  };
  std::expected<core::Bytes, std::string> call_app(const core::Uuid& characteristic, const char* member,
                                                   std::function<int(sd_bus_message*)> args);
  static int app_answered(sd_bus_message* reply, void* userdata, sd_bus_error*);
};

}  // namespace zv::testkit
