#pragma once
// The adapter client's carrier for the commands that start a peripheral of their own for each
// request (the one-shot Joy-Con 2 commands, the macro commands): every request is one run of the
// host peripheral. The run starts the peripheral for the target, gives the adapter until its
// deadline to show itself by writing, sends the request and awaits its acknowledgement (as
// PeripheralExchange does), pauses 200 ms so that the adapter takes in what it got, and stops
// the peripheral. The front end prints what it likes of each step and words the failures.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <zv/ble/host_target.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/device_ondrel/client.hpp>

namespace zv::platform::ble {
class GattServer;
}

namespace zv::device_ondrel::ble_host {

// Where the runs start their peripheral.
struct RunSite {
  zv::ble::host_target::HostTarget target;
  std::shared_ptr<zv::platform::ble::GattServer> gatt;
  asio::any_io_executor executor;
};

// What a front end shows of each run, and how it words a run's failures.
struct RunWords {
  // The peripheral advertises the service its configuration names.
  std::function<void(const zv::ble::peripheral::PeripheralConfig& config)> advertising;
  // Until when the adapter is waited for to show itself by writing. None: that wait is spent,
  // and the request goes out once the adapter has subscribed, within the request's limit.
  std::function<std::optional<std::chrono::steady_clock::time_point>()> adapter_deadline;
  // Whether the adapter showed itself before the request goes out (it goes out either way).
  std::function<void(bool live)> linked;
  // The request went out as `frame`; its acknowledgement is awaited for `limit`.
  std::function<void(const client::Request& request, std::span<const std::uint8_t> frame,
                     std::chrono::milliseconds limit)>
      sent;
  // A stop that failed after the adapter answered, as "stop peripheral: {error}": the answer
  // stands (the adapter may have acted on it). Without this hook such a stop fails the request.
  std::function<void(std::string text)> stop_failed;
};

// The request's own failures come back as the exchange gives them (Unsendable, Link, Timeout,
// Closed), for the front end to word. A start that fails is Host with its text ("start
// peripheral: …" or the target's own); a stop that fails is Host "stop peripheral: {error}",
// unless the adapter answered and the front end takes the failure (RunWords::stop_failed).
class HostRuns : public client::Exchange {
 public:
  HostRuns(RunSite site, RunWords words) : site_(std::move(site)), words_(std::move(words)) {}
  asio::awaitable<DeviceResult<client::Reply>> request(client::Request request,
                                                       std::chrono::milliseconds limit) override;

 private:
  RunSite site_;
  RunWords words_;
};

}  // namespace zv::device_ondrel::ble_host
