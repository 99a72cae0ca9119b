#include <zv/device_ondrel/host_runs.hpp>


#include <zv/ble/constants.hpp>
#include <zv/core/async.hpp>
#include <zv/device_ondrel/ble_host.hpp>

namespace zv::device_ondrel::ble_host {

namespace pw = zv::ble::peripheral_host;
using std::chrono::milliseconds;

asio::awaitable<DeviceResult<client::Reply>> HostRuns::request(client::Request request, milliseconds limit) {
  auto started = co_await start_for_target(site_.target, site_.gatt, site_.executor);
  if (!started) co_return std::unexpected(OndrelDeviceError::host(std::move(started.error())));
  auto& [handle, config] = *started;
  if (words_.advertising) words_.advertising(config);
  const auto deadline = words_.adapter_deadline ? words_.adapter_deadline() : std::nullopt;
  // A request sent before the adapter subscribed would never reach it.
  bool live = false;
  if (deadline)
    live = co_await wait_first_write(handle, *deadline);
  else
    live = co_await pw::wait_subscribed(handle, zv::ble::constants::info_tx_char_uuid(), limit);
  if (words_.linked) words_.linked(live);

  Options options;
  if (words_.sent)
    options.observer.sent = [this, &request, limit](std::span<const std::uint8_t> frame) {
      words_.sent(request, frame, limit);
    };
  PeripheralExchange exchange(handle, std::move(options));
  auto reply = co_await exchange.request(request, limit);
  co_await core::sleep_for(milliseconds(200));
  auto stopped = co_await pw::stop_peripheral(std::move(handle));

  if (!stopped) {
    std::string text = "stop peripheral: " + stopped.error().message();
    if (!reply || !words_.stop_failed) co_return std::unexpected(OndrelDeviceError::host(std::move(text)));
    words_.stop_failed(std::move(text));
  }
  co_return reply;
}

}  // namespace zv::device_ondrel::ble_host
