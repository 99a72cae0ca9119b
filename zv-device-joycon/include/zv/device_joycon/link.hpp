#pragma once
// A Joy-Con 2 (or a clone) over the BLE central: reaching and connecting it, its GATT listing,
// subscriptions, the clone init sequence, and the wait for its next notification that also
// ends on Ctrl+C or a deadline.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/error.hpp>
#include <zv/core/async_channel.hpp>
#include <zv/platform/ble.hpp>

namespace zv::device_joycon::link {

using zv::ble::BleError;
using zv::ble::BleResult;
using PeripheralPtr = zv::ble::central::PeripheralPtr;
using Characteristics = std::vector<platform::ble::Characteristic>;

// Where reaching a device failed; the command names the stage in its message.
enum class ConnectStage : std::uint8_t { Adapter, NotFound, Connect, Discover };
struct ConnectFailure {
  ConnectStage stage;
  BleError error;
};

// First adapter, a scan until `id` is seen (at most `wait`), connection, then service
// discovery. The scan it started is stopped whatever happens; after a failed discovery the
// device is disconnected.
asio::awaitable<std::expected<PeripheralPtr, ConnectFailure>> connect_device(
    std::string id, std::chrono::nanoseconds wait, std::shared_ptr<platform::ble::Central> central = nullptr);

// "CharPropFlags(READ | NOTIFY)": the set flag names in bit order.
std::string properties_text(std::uint8_t properties);
// {characteristic, properties, service} of every characteristic, UUIDs in compact form.
std::vector<nlohmann::json> collect_characteristics(const platform::ble::Peripheral& p);
std::optional<platform::ble::Characteristic> find_clone_write_characteristic(const platform::ble::Peripheral& p);
// With NOTIFY or INDICATE.
Characteristics collect_notify_characteristic_list(const platform::ble::Peripheral& p);
// With NOTIFY.
Characteristics collect_notify_only(const platform::ble::Peripheral& p);

// Subscribes each in order; a failure goes to `on_failure` and the loop goes on. Returns the
// number of subscriptions that took.
using OnSubscribeFailure = std::function<void(const platform::ble::Characteristic&, const BleError&)>;
asio::awaitable<std::size_t> subscribe_each(PeripheralPtr p, Characteristics list, OnSubscribeFailure on_failure);
// Unsubscribes each, then disconnects; failures are ignored.
asio::awaitable<void> unsubscribe_all(PeripheralPtr p, Characteristics list);

// The clone init: settle, then the five command frames with their pauses. Returns the step
// reports (settle first), or the error of the first write that failed. `pause_scale` divides
// every pause (tests only).
asio::awaitable<BleResult<std::vector<nlohmann::json>>> run_clone_init(PeripheralPtr p,
                                                                       platform::ble::Characteristic write,
                                                                       bool right_side, unsigned pause_scale = 1);

// One wait of a streaming flow.
struct StreamStep {
  enum class Kind : std::uint8_t { Notification, End, Interrupted, Deadline };
  Kind kind = Kind::End;
  platform::ble::Notification notification;
};

// Waits for the next notification of a stream, for Ctrl+C and for an optional deadline. The
// Ctrl+C handler is installed when the waiter is made and kept until it goes, so a Ctrl+C
// between two waits ends the next one.
class StreamWaiter {
 public:
  StreamWaiter(asio::any_io_executor ex, std::optional<std::chrono::steady_clock::time_point> deadline);
  ~StreamWaiter();
  StreamWaiter(const StreamWaiter&) = delete;
  StreamWaiter& operator=(const StreamWaiter&) = delete;
  asio::awaitable<StreamStep> next(core::ChannelReceiver<platform::ble::Notification>& rx);

  // Runs `op` against Ctrl+C and the deadline; `op` is cancelled when it loses.
  enum class RaceEnd : std::uint8_t { Finished, Interrupted, Deadline };
  asio::awaitable<RaceEnd> race(asio::awaitable<void> op);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The deadline `seconds` from now, none for 0.
std::optional<std::chrono::steady_clock::time_point> deadline_after(std::uint64_t seconds);

}  // namespace zv::device_joycon::link
