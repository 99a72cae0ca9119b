#include <zv/device_ondrel/ble_host.hpp>

#include <zv/ble/constants.hpp>
#include <zv/core/async.hpp>

namespace zv::device_ondrel::ble_host {

namespace pw = zv::ble::peripheral_host;
using std::chrono::milliseconds;

namespace {

void tell(const std::function<void(std::span<const std::uint8_t>)>& hook, std::span<const std::uint8_t> frame) {
  if (hook) hook(frame);
}

}  // namespace

PeripheralExchange::PeripheralExchange(PeripheralHandle handle, Options options)
    : handle_(std::move(handle)), options_(std::move(options)) {}

asio::awaitable<DeviceResult<client::Reply>> PeripheralExchange::request(client::Request request, milliseconds limit) {
  if (options_.subscribe_bound)
    co_await pw::wait_subscribed(handle_, zv::ble::constants::info_tx_char_uuid(), *options_.subscribe_bound);
  auto rx = handle_.subscribe_info_rx();
  auto sent = co_await send(handle_, request, options_.observer);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  auto reply = co_await await_reply(rx, request, limit, options_.observer);
  last_rx_ = std::move(rx);
  co_return reply;
}

asio::awaitable<DeviceResult<client::Reply>> PeripheralExchange::follow_up(client::Request request,
                                                                           milliseconds limit) {
  if (!last_rx_) co_return co_await client::Exchange::follow_up(std::move(request), limit);
  co_return co_await await_reply(*last_rx_, request, limit, options_.observer);
}

asio::awaitable<DeviceResult<void>> send(const PeripheralHandle& handle, const client::Request& request,
                                         const Observer& observer) {
  auto frame = client::request_frame(request);
  if (!frame) co_return std::unexpected(OndrelDeviceError::unsendable(frame.error()));
  auto sent = co_await pw::notify_info_tx(handle, *frame);
  if (!sent) co_return std::unexpected(OndrelDeviceError::link(sent.error().message(), sent.error().link_fault));
  tell(observer.sent, *frame);
  co_return DeviceResult<void>{};
}

asio::awaitable<DeviceResult<client::Reply>> await_reply(core::BroadcastReceiver<core::Bytes>& rx,
                                                         const client::Request& request, milliseconds limit,
                                                         const Observer& observer) {
  auto first = co_await await_first(rx, std::span(&request, 1), limit, observer);
  if (!first) co_return std::unexpected(std::move(first.error()));
  co_return std::move(first->second);
}

asio::awaitable<DeviceResult<std::pair<std::size_t, client::Reply>>> await_first(
    core::BroadcastReceiver<core::Bytes>& rx, std::span<const client::Request> requests, milliseconds limit,
    const Observer& observer) {
  const auto deadline = core::saturating_deadline(limit);
  for (;;) {
    // What is waiting already is taken even when no time is left.
    auto next = rx.try_recv();
    if (!next && next.error().kind == core::BroadcastError::Kind::empty) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) co_return std::unexpected(OndrelDeviceError::timed_out(limit));
      auto got = co_await core::timeout_or_none(rx.recv(), deadline - now);
      if (!got) co_return std::unexpected(OndrelDeviceError::timed_out(limit));
      next = std::move(*got);
    }
    if (!next) {
      if (next.error().kind == core::BroadcastError::Kind::lagged) continue;
      if (next.error().kind == core::BroadcastError::Kind::closed)
        co_return std::unexpected(OndrelDeviceError::closed());
      co_return std::unexpected(OndrelDeviceError::timed_out(limit));
    }
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (auto reply = client::answer_to(requests[i], *next)) {
        tell(observer.accepted, *next);
        co_return std::pair{i, std::move(*reply)};
      }
    }
    tell(observer.skipped, *next);
  }
}

asio::awaitable<std::expected<std::pair<PeripheralHandle, zv::ble::peripheral::PeripheralConfig>, std::string>>
start_for_target(const zv::ble::host_target::HostTarget& target, std::shared_ptr<zv::platform::ble::GattServer> gatt,
                 asio::any_io_executor executor) {
  auto config = zv::ble::host_target::resolve_peripheral_config(target);
  if (!config) co_return std::unexpected(config.error());
  if (!gatt) co_return std::unexpected(std::string("start peripheral: no Bluetooth GATT server"));
  auto started = co_await pw::start_peripheral(*config, std::move(gatt), std::move(executor));
  if (!started) co_return std::unexpected("start peripheral: " + started.error().message());
  co_return std::pair{std::move(*started), std::move(*config)};
}

asio::awaitable<bool> wait_first_write(const PeripheralHandle& handle, std::chrono::steady_clock::time_point deadline) {
  auto rx = handle.subscribe_info_rx();
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) co_return false;
  auto first = [&rx]() -> asio::awaitable<bool> { co_return (co_await rx.recv()).has_value(); };
  auto got = co_await core::timeout_or_none(first(), deadline - now);
  co_return got&&* got;
}

}  // namespace zv::device_ondrel::ble_host
