#pragma once
// A stand-in for BlueZ on a private D-Bus: it starts its own bus daemon, claims org.bluez there
// and serves what the BlueZ backend uses: adapters, devices found by discovery with their
// advertisement data, the GATT tree of a connected device with reads, writes and notifications,
// and the GATT and advertising managers, which read the registered application and
// advertisement back from the backend and can act as a remote central on it.
//
// Point the backend at it with DBUS_SYSTEM_BUS_ADDRESS=address(). All methods may be called
// from the test's thread; the fake serves the bus on a thread of its own. Every wait is bounded
// by `limit`.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zv/core/bytes.hpp>
#include <zv/core/uuid.hpp>

namespace zv::testkit {

// The bus daemon's program, found as the shell finds it; empty when it is not installed.
std::string dbus_daemon_program();

struct FakeBluezCharacteristic {
  core::Uuid uuid;
  std::vector<std::string> flags;  // BlueZ's names: "read", "write", "notify", ...
  std::vector<core::Uuid> descriptors;
  core::Bytes value;  // what a read returns
};

struct FakeBluezService {
  core::Uuid uuid;
  std::vector<FakeBluezCharacteristic> characteristics;
};

struct FakeBluezDevice {
  std::string address;  // "AA:BB:CC:DD:EE:FF"
  std::string address_type = "public";
  std::optional<std::string> name;
  std::optional<std::int16_t> rssi;
  std::vector<std::pair<std::uint16_t, core::Bytes>> manufacturer_data;
  std::vector<std::pair<core::Uuid, core::Bytes>> service_data;
  std::vector<core::Uuid> uuids;
  std::vector<FakeBluezService> services;  // exported once connected
  // Known before any discovery (listed by GetManagedObjects from the start).
  bool known = false;
  // false: after connecting, service discovery never completes.
  bool resolves_services = true;
  // Connect fails with this BlueZ error name, when set, and this message.
  std::optional<std::string> connect_error;
  std::string connect_error_message = "connect failed";
};

struct FakeBluezWrite {
  core::Uuid characteristic;
  core::Bytes value;
  std::string type;  // "request" or "command" as the client asked
};

struct FakeBluezAdvertisement {
  std::string type;
  std::vector<std::string> service_uuids;
  std::string local_name;
  std::vector<std::pair<std::uint16_t, core::Bytes>> manufacturer_data;
};

struct FakeBluezAppCharacteristic {
  core::Uuid uuid;
  std::vector<std::string> flags;
};

class FakeBluez {
 public:
  struct Options {
    bool claim_name = true;  // false: a bus without BlueZ on it
    std::chrono::milliseconds limit{5000};
  };
  // Starts the bus daemon and the fake with one adapter, hci0. Fails when dbus-daemon is
  // missing or does not start.
  static std::expected<std::unique_ptr<FakeBluez>, std::string> start(Options options);
  // Whether dbus-daemon is on the PATH; tests skip without it.
  static bool available();
  static std::expected<std::unique_ptr<FakeBluez>, std::string> start() { return start(Options{}); }
  ~FakeBluez();

  const std::string& address() const;

  void add_adapter(const std::string& name, const std::string& address);
  void add_device(FakeBluezDevice device);

  // Remote side of a connected device.
  void notify(const std::string& device, const core::Uuid& characteristic, core::Bytes value);
  void drop_link(const std::string& device);
  void remove_device(const std::string& device);
  std::vector<FakeBluezWrite> writes(const std::string& device) const;
  bool notifying(const std::string& device, const core::Uuid& characteristic) const;
  // The discovery filter last set and whether discovery runs.
  std::vector<std::string> discovery_uuids() const;
  std::string discovery_transport() const;
  bool discovering() const;

  // The application and advertisement registered by the backend, as read back from it.
  std::vector<FakeBluezAppCharacteristic> application() const;
  std::optional<core::Uuid> application_service() const;
  std::optional<FakeBluezAdvertisement> advertisement() const;
  // A remote central acting on the registered application; the error is BlueZ's text.
  std::expected<void, std::string> remote_write(const core::Uuid& characteristic, core::Bytes value,
                                                const std::string& type);
  std::expected<core::Bytes, std::string> remote_read(const core::Uuid& characteristic);
  std::expected<void, std::string> remote_subscribe(const core::Uuid& characteristic, bool on);
  // Waits until `count` notifications arrived from the application while subscribed.
  std::vector<std::pair<core::Uuid, core::Bytes>> wait_notifications(std::size_t count);

  struct State;

 private:
  explicit FakeBluez(std::unique_ptr<State> st);
  std::unique_ptr<State> st_;
};

}  // namespace zv::testkit
