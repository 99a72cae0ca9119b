#pragma once
// What the BLE link layer needs of the Bluetooth stack, in both roles: as central (adapters,
// scanning, connections, GATT client requests, notifications) and as GATT server (a published
// service, advertising, handlers for the remote central's requests, notifications).
//
// Every asynchronous operation is called from the runtime and returns its outcome as a value.
// Nothing here bounds a wait: the link layer races its own timers against these calls, so an
// implementation may let an operation hang when the stack does. Streams (scan events,
// notifications) are fed from the backend's own threads through zv::core channels; a stream
// ends (the receiver reports `closed`) when the source is gone: the scan stopped, the link lost.
// Handlers of the GATT server are called on the backend's threads and must not block.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <zv/core/async_channel.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/uuid.hpp>
#include <zv/platform/link_fault.hpp>

namespace zv::platform::ble {

// A failure of the Bluetooth stack, with the stack's own description. Callers branch on the
// kind, never on the text: each stack words a lost link its own way.
struct BleBackendError {
  // LinkLost: the link to the remote device is gone, or was not up when the request came.
  using Kind = LinkFault;
  std::string text;
  Kind kind = Kind::Other;

  static BleBackendError link_lost(std::string text) { return {std::move(text), Kind::LinkLost}; }
  const std::string& message() const { return text; }
  bool operator==(const BleBackendError&) const = default;
};
template <class T>
using BackendResult = std::expected<T, BleBackendError>;

// GATT characteristic property bits.
inline constexpr std::uint8_t prop_read = 0x02;
inline constexpr std::uint8_t prop_write_without_response = 0x04;
inline constexpr std::uint8_t prop_write = 0x08;
inline constexpr std::uint8_t prop_notify = 0x10;

enum class WriteType : std::uint8_t { WithResponse, WithoutResponse };
enum class AddressType : std::uint8_t { Public, Random };

struct Characteristic {
  core::Uuid uuid;
  core::Uuid service_uuid;
  std::uint8_t properties = 0;
  std::vector<core::Uuid> descriptors;
  bool operator==(const Characteristic&) const = default;
};

struct Service {
  core::Uuid uuid;
  bool primary = true;
  std::vector<Characteristic> characteristics;
  bool operator==(const Service&) const = default;
};

// One item of a peripheral's notification stream.
struct Notification {
  core::Uuid characteristic;
  core::Bytes value;
};

// What the stack currently knows of a remote device; each field may be absent.
struct PeripheralProperties {
  std::optional<std::array<std::uint8_t, 6>> address;
  std::optional<AddressType> address_type;
  std::optional<std::string> local_name;
  std::optional<std::int16_t> rssi;
  // Company identifier to bytes, in the order the stack reports them.
  std::vector<std::pair<std::uint16_t, core::Bytes>> manufacturer_data;
  std::vector<std::pair<core::Uuid, core::Bytes>> service_data;
  std::vector<core::Uuid> services;
};

// Events of an adapter while it scans. Device events carry the peripheral's identifier.
struct CentralEvent {
  enum class Kind : std::uint8_t {
    DeviceDiscovered,
    DeviceUpdated,
    DeviceConnected,
    DeviceDisconnected,
    ManufacturerDataAdvertised,
    ServiceDataAdvertised,
    ServicesAdvertised,
    StateChanged,
  };
  Kind kind = Kind::DeviceDiscovered;
  std::string id;
  std::vector<std::pair<std::uint16_t, core::Bytes>> manufacturer_data;
  std::vector<std::pair<core::Uuid, core::Bytes>> service_data;
  std::vector<core::Uuid> services;
};

// One remote device known to an adapter: a shared handle that stays valid across connections.
class Peripheral {
 public:
  virtual ~Peripheral() = default;
  // On Linux the Bluetooth address "AA:BB:CC:DD:EE:FF"; stable for the handle's life.
  virtual std::string id() const = 0;
  virtual asio::awaitable<BackendResult<PeripheralProperties>> properties() = 0;
  virtual asio::awaitable<BackendResult<void>> connect() = 0;
  // Ends this process's use of the link. On a stack that keeps a link up for every client
  // (BlueZ), only a link that this process brought up is closed; one it found up stays up.
  virtual asio::awaitable<BackendResult<void>> disconnect() = 0;
  // Ends the link whoever brought it up: for the user who asks for exactly that.
  virtual asio::awaitable<BackendResult<void>> drop_link() { return disconnect(); }
  virtual asio::awaitable<BackendResult<bool>> is_connected() = 0;
  virtual asio::awaitable<BackendResult<void>> discover_services() = 0;
  // The services as last discovered; empty before the first discovery.
  virtual std::vector<Service> services() const = 0;
  // Arguments are taken by value: a coroutine keeps references past the call, and a caller
  // may create the operation with temporaries and await it later.
  virtual asio::awaitable<BackendResult<core::Bytes>> read(Characteristic) = 0;
  virtual asio::awaitable<BackendResult<void>> write(Characteristic, core::Bytes value, WriteType) = 0;
  virtual asio::awaitable<BackendResult<void>> subscribe(Characteristic) = 0;
  virtual asio::awaitable<BackendResult<void>> unsubscribe(Characteristic) = 0;
  // A new stream of the notifications of every subscribed characteristic, from now on. It
  // ends when the link is gone.
  virtual asio::awaitable<BackendResult<core::ChannelReceiver<Notification>>> notifications() = 0;
};

// The local radio.
class Adapter {
 public:
  virtual ~Adapter() = default;
  virtual asio::awaitable<BackendResult<std::string>> adapter_info() = 0;
  // A new stream of this adapter's events; it ends when the adapter goes away.
  virtual asio::awaitable<BackendResult<core::ChannelReceiver<CentralEvent>>> events() = 0;
  // Service UUIDs that a device must advertise; an empty filter admits every device.
  virtual asio::awaitable<BackendResult<void>> start_scan(std::vector<core::Uuid> filter) = 0;
  virtual asio::awaitable<BackendResult<void>> stop_scan() = 0;
  // Devices seen so far.
  virtual asio::awaitable<BackendResult<std::vector<std::shared_ptr<Peripheral>>>> peripherals() = 0;
  virtual asio::awaitable<BackendResult<std::shared_ptr<Peripheral>>> peripheral(std::string id) = 0;
};

class Central {
 public:
  virtual ~Central() = default;
  // In the stack's order.
  virtual asio::awaitable<BackendResult<std::vector<std::shared_ptr<Adapter>>>> adapters() = 0;
};

// --- GATT server ---------------------------------------------------------------------------

struct LocalCharacteristic {
  core::Uuid uuid;
  std::uint8_t properties = 0;
};

struct LocalService {
  core::Uuid uuid;
  std::vector<LocalCharacteristic> characteristics;
};

// Handlers for the remote central's requests, called on the backend's threads.
struct GattServerHandlers {
  // A write (with or without response) to a characteristic; the answer is success.
  std::function<void(const core::Uuid& characteristic, core::Bytes value)> on_write;
  // A read; the result is the value returned.
  std::function<core::Bytes(const core::Uuid& characteristic)> on_read;
  // A central subscribed (true) or unsubscribed (false) to a characteristic.
  std::function<void(const core::Uuid& characteristic, bool subscribed)> on_subscription;
};

struct AdvertisementData {
  core::Uuid service;  // the one advertised service UUID
  std::string local_name;
  std::vector<std::pair<std::uint16_t, core::Bytes>> manufacturer_data;
};

class GattServer {
 public:
  virtual ~GattServer() = default;
  virtual asio::awaitable<BackendResult<void>> publish(LocalService service, GattServerHandlers handlers) = 0;
  // Advertises without a connectable service of its own: the service UUID stands alone.
  virtual asio::awaitable<BackendResult<void>> start_advertising(AdvertisementData data) = 0;
  virtual asio::awaitable<BackendResult<void>> stop_advertising() = 0;
  // Notifies every subscribed central; a characteristic nobody subscribed is not an error.
  // By value for the reason given at Peripheral::read.
  virtual asio::awaitable<BackendResult<void>> notify(core::Uuid characteristic, core::Bytes value) = 0;
  // Withdraws the service and the advertisement; never fails.
  virtual asio::awaitable<void> stop() = 0;
};

// The stack chosen for this process: ZENTRAVOKE_BLE_BACKEND unset gives the system stack.
class BleBackend {
 public:
  virtual ~BleBackend() = default;
  virtual std::shared_ptr<Central> central() = 0;
  virtual std::shared_ptr<GattServer> gatt_server() = 0;
};

// How long the system stack's backend lets BlueZ take to answer a call; a call left unanswered
// fails with a text that says BlueZ does not answer, the call and its limit. Bookkeeping (the
// object list, discovery, the GATT server's registrations) is answered at once by a BlueZ that
// runs at all, so a few seconds tell that it is stuck; a request that goes over the air waits
// as long as the link layer's own bound for it, a disconnection as long as the disconnection
// bound. Without a limit sd-bus waits 25 s, and a hung BlueZ would hold every command that long.
// Tests pass smaller ones.
struct BluezLimits {
  std::chrono::milliseconds setup{5000};
  std::chrono::milliseconds air{20000};
  std::chrono::milliseconds disconnection{2000};
};

// The system stack (BlueZ). Unlike the stack of a process that ends, BlueZ keeps an LE link up
// and a client's discovery on after the client has gone, so every link a backend of this
// process opened (or is opening) and did not close, and every discovery it started (or is
// starting) and did not stop, is ended before the process ends through zv::core::exit_at_once,
// within a short bound. Each of its calls to BlueZ has a limit of its own (`limits`): a BlueZ
// that hangs gives a failure that says it does not answer.
std::shared_ptr<BleBackend> make_linux_ble_backend(asio::any_io_executor ex, BluezLimits limits = {});

// Disconnects the links and stops the discoveries that the system stack's backends of this
// process opened or started and have not ended, and waits for BlueZ's answers at most `bound`;
// what runs before the process ends. No link is opened and no discovery started after it.
void release_linux_links(std::chrono::milliseconds bound);

// A new backend of the stack ZENTRAVOKE_BLE_BACKEND names (unset: the system stack; an unknown
// name: a backend whose every operation fails with the reason).
std::shared_ptr<BleBackend> default_ble_backend(asio::any_io_executor ex);

}  // namespace zv::platform::ble
