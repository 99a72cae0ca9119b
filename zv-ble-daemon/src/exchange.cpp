#include <zv/ble_daemon/exchange.hpp>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>

namespace zv::ble_daemon::exchange {

namespace {

using device_ondrel::DeviceResult;
using device_ondrel::OndrelDeviceError;
using nlohmann::json;

// The INFO_RX frame an event line carries; none for other events and lines that are no event.
std::optional<std::vector<std::uint8_t>> info_rx_frame(const std::string& line) {
  const json event = json::parse(line, nullptr, false);
  if (!event.is_object()) return std::nullopt;
  const auto name = event.find("event");
  const auto data = event.find("data");
  if (name == event.end() || *name != "info_rx" || data == event.end() || !data->is_object()) return std::nullopt;
  const auto hex = data->find("hex");
  if (hex == data->end() || !hex->is_string()) return std::nullopt;
  auto frame = core::hex::decode(hex->get_ref<const std::string&>());
  if (!frame) return std::nullopt;
  return std::move(*frame);
}

// `ondrel.send_info` takes the frame's type and payload and frames them again itself.
json send_params(std::span<const std::uint8_t> frame) {
  json params = json::object();
  params["type"] = frame[0];
  params["payload_hex"] = core::hex::encode(frame.subspan(2));
  return params;
}

}  // namespace

DaemonExchange::DaemonExchange(std::chrono::milliseconds send_bound) : send_bound_(send_bound) {}

asio::awaitable<DeviceResult<adapter::Reply>> DaemonExchange::request(adapter::Request request,
                                                                      std::chrono::milliseconds limit) {
  auto frame = adapter::request_frame(request);
  if (!frame) co_return std::unexpected(OndrelDeviceError::unsendable(std::move(frame.error())));
  auto events = co_await client::subscribe("daemon closed before events.subscribe ACK");
  if (!events) co_return std::unexpected(OndrelDeviceError::link(std::move(events.error())));
  auto sent = co_await client::call("ondrel.send_info", send_params(*frame), send_bound_);
  if (!sent) co_return std::unexpected(OndrelDeviceError::link(std::move(sent.error())));
  const auto deadline = core::saturating_deadline(limit);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return std::unexpected(OndrelDeviceError::timed_out(limit));
    auto line = co_await core::timeout_or_none(events->next(), deadline - now);
    if (!line) co_return std::unexpected(OndrelDeviceError::timed_out(limit));
    if (!*line) co_return std::unexpected(OndrelDeviceError::link(std::move(line->error())));
    if (!**line) co_return std::unexpected(OndrelDeviceError::closed());
    auto rx = info_rx_frame(***line);
    if (!rx) continue;
    if (auto reply = adapter::answer_to(request, *rx)) co_return std::move(*reply);
  }
}

}  // namespace zv::ble_daemon::exchange
