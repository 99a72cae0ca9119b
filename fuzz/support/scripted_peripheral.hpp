// A connected Bluetooth peripheral whose answers the fuzz input writes: it offers the services
// it is given, each write hands its bytes to a script that says what the device notifies in
// return, and each read is answered by `reads` (no bytes without one). Once the script has nothing more to say, the peripheral drops the link: every
// notification stream ends, so a reader that still waits learns it at once instead of waiting
// out its time limit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_channel.hpp>
#include <zv/core/fatal.hpp>
#include <zv/platform/ble.hpp>

namespace zv::fuzz {

namespace pb = zv::platform::ble;

class ScriptedPeripheral final : public pb::Peripheral {
 public:
  // The notifications that answer one write; false once the script is over (the link drops
  // after the notifications given with it).
  using Script = std::function<bool(const pb::Characteristic&, const core::Bytes&, std::vector<pb::Notification>&)>;

  ScriptedPeripheral(std::vector<pb::Service> services, Script script)
      : services_(std::move(services)), script_(std::move(script)) {}

  std::function<core::Bytes(const pb::Characteristic&)> reads;

  std::string id() const override { return "AA:BB:CC:DD:EE:FF"; }
  asio::awaitable<pb::BackendResult<pb::PeripheralProperties>> properties() override { co_return pb::PeripheralProperties{}; }
  asio::awaitable<pb::BackendResult<void>> connect() override { co_return pb::BackendResult<void>{}; }
  asio::awaitable<pb::BackendResult<void>> disconnect() override {
    drop();
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<bool>> is_connected() override { co_return !dropped_; }
  asio::awaitable<pb::BackendResult<void>> discover_services() override { co_return pb::BackendResult<void>{}; }
  std::vector<pb::Service> services() const override { return services_; }
  asio::awaitable<pb::BackendResult<core::Bytes>> read(pb::Characteristic c) override {
    if (dropped_) co_return std::unexpected(pb::BleBackendError::link_lost("not connected"));
    co_return reads ? reads(c) : core::Bytes{};
  }
  asio::awaitable<pb::BackendResult<void>> write(pb::Characteristic c, core::Bytes value, pb::WriteType) override {
    if (dropped_) co_return std::unexpected(pb::BleBackendError::link_lost("not connected"));
    std::vector<pb::Notification> out;
    const bool more = script_(c, value, out);
    for (auto& n : out)
      for (auto& s : streams_) (void)s.send(n);
    if (!more) drop();
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<void>> subscribe(pb::Characteristic) override {
    if (dropped_) co_return std::unexpected(pb::BleBackendError::link_lost("not connected"));
    co_return pb::BackendResult<void>{};
  }
  asio::awaitable<pb::BackendResult<void>> unsubscribe(pb::Characteristic) override { co_return pb::BackendResult<void>{}; }
  asio::awaitable<pb::BackendResult<core::ChannelReceiver<pb::Notification>>> notifications() override {
    auto [tx, rx] = core::make_channel<pb::Notification>();
    // A stream asked for after the link dropped ends at once.
    if (!dropped_) streams_.push_back(std::move(tx));
    co_return std::move(rx);
  }

 private:
  void drop() {
    dropped_ = true;
    streams_.clear();
  }

  std::vector<pb::Service> services_;
  Script script_;
  std::vector<core::ChannelSender<pb::Notification>> streams_;
  bool dropped_ = false;
};

// Runs a program's exchanges over its scripted link to their end. Every answer is notified
// before it is read, so an input runs in milliseconds: 5 s is a hang, a finding of `program`.
inline void run_exchanges(std::function<asio::awaitable<void>()> exchanges, const std::string& program) {
  asio::io_context io;
  if (!zv::core::run_to_end_for(io, exchanges(), std::chrono::seconds(5))) zv::core::fatal(program + ": an exchange hangs");
}

}  // namespace zv::fuzz
