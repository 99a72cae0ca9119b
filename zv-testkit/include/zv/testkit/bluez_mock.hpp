#pragma once
// BlueZ as python-dbusmock's `bluez5` template plays it, on a private bus: a bus daemon of its
// own, and the template's org.bluez on it (adapters and devices added on request, discovery,
// Connect and Disconnect, the object manager and its signals), with dbusmock's own interface to
// change methods, update properties and read the calls each object received. Unlike the fake
// BlueZ (fake_bluez.hpp) it is someone else's model of BlueZ, so the backend's reading of it is
// checked against more than our own understanding; it serves no GATT.
//
// Point the backend at it with DBUS_SYSTEM_BUS_ADDRESS=address(). Not thread-safe: one thread
// (the test's) calls it. Every wait is bounded by the hang limit.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace zv::testkit {

class BluezMock {
 public:
  // Starts the bus daemon and the mock (Debian's /usr/bin/python3 with python3-dbusmock) and
  // waits until the mock owns org.bluez. The error says what is missing or failed, for a skip.
  static std::expected<std::unique_ptr<BluezMock>, std::string> start();
  ~BluezMock();
  BluezMock(const BluezMock&) = delete;
  BluezMock& operator=(const BluezMock&) = delete;

  const std::string& address() const;

  // The template's own methods (org.bluez.Mock); each returns the new object's path. Adapters
  // count discovery per client as BlueZ does (Discovering holds while any client discovers; a
  // client's second StartDiscovery is InProgress, a StopDiscovery without one fails), and a
  // device's Connect and Disconnect keep its Connected and ServicesResolved properties.
  std::string add_adapter(const std::string& name, const std::string& alias);
  std::string add_device(const std::string& adapter, const std::string& address, const std::string& alias);
  void remove_adapter(const std::string& name);
  // From now on the device's Connect brings the link up but BlueZ never reports its services
  // resolved: a command that waits for them stays in its connected state.
  void leave_services_unresolved(const std::string& device);
  // Forgets every object and every change, as a mock just started.
  void reset();

  // dbusmock's interface on the object at `path`: a method (re)defined by Python code, which
  // sees `self`, `args` and `dbus`; properties changed with their PropertiesChanged signal; the
  // names of the methods called on the object, in order.
  void add_method(const std::string& path, const std::string& iface, const std::string& name, const std::string& in,
                  const std::string& out, const std::string& code);
  void update_property(const std::string& path, const std::string& iface, const std::string& name, bool value);
  // A boolean property as a client of BlueZ reads it (org.freedesktop.DBus.Properties.Get).
  bool property(const std::string& path, const std::string& iface, const std::string& name);
  std::vector<std::string> calls(const std::string& path);
  // The same calls with the unique bus name of each caller, where the mock notes it: the
  // adapter's StartDiscovery and StopDiscovery and the device's Connect and Disconnect.
  struct Call {
    std::string name;
    std::string sender;
  };
  std::vector<Call> calls_with_senders(const std::string& path);
  void clear_calls(const std::string& path);

  // bluetoothd going away, and starting again with an empty tree.
  void stop_service();
  std::expected<void, std::string> start_service();
  // False between stop_service and start_service.
  bool serving() const;

  // A BlueZ that hangs: the mock's process stopped (SIGSTOP), so calls reach the bus and stay
  // unanswered, and going on (SIGCONT), when it answers what came meanwhile, in order. The mock
  // answers none of this interface's calls while it hangs: wake it first.
  void hang_service();
  void wake_service();
  // (Re)defines a method as add_method does, whose first call hangs the mock (it stops itself
  // before it runs `code`, so the call is among calls() once it is woken); later calls run
  // `code` at once. `in` and `out` are the method's signatures, as for add_method.
  void hang_at(const std::string& path, const std::string& iface, const std::string& name, const std::string& code,
               const std::string& in = "", const std::string& out = "");
  // Waits until the mock hangs (a call to a hang_at method came); false after the hang limit.
  bool wait_hung();

  // A primary service of the device with one readable characteristic whose ReadValue answers
  // `value`; BlueZ's GATT objects under the device, as BlueZ shows them once it has resolved
  // the device's services. The characteristic's path.
  std::string add_characteristic(const std::string& device, const std::string& service,
                                 const std::string& characteristic, const std::vector<std::uint8_t>& value);

  struct State;

 private:
  explicit BluezMock(std::unique_ptr<State> st);
  std::unique_ptr<State> st_;
};

}  // namespace zv::testkit
