#include <zv/cli/ble_jc2/exchange.hpp>

#include <fmt/format.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/ble/host_target.hpp>
#include <zv/ble/ble/jc2_exchange.hpp>
#include <zv/ble/ble/peripheral.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/grammar/ble/ble_tree.hpp>
#include <zv/core/async.hpp>

namespace zv::cli::commands::ble::jc2 {

namespace out = zv::cli::output;
namespace pw = zv::ble::ble::peripheral_winrt;
namespace x = zv::ble::ble::jc2_exchange;

std::string failed_status_message(std::string_view request, std::uint8_t status) {
  return fmt::format("JC2 {} failed (status=0x{:02x})", request, status);
}

asio::awaitable<std::expected<ExchangeOutcome, std::string>> exchange_jc2_request(
    const PeripheralSite& site, std::chrono::milliseconds ack_timeout, const Jc2CommonArgs& common, core::Bytes frame,
    bool json, std::uint8_t sub_command) {
  // The same resolution the daemon's peripheral uses: a raw session key, or the bond of the id.
  auto cfg = zv::ble::ble::host_target::resolve_peripheral_config(
      {std::string(default_local_name), common.device_id, common.session_key});
  if (!cfg) co_return std::unexpected(cfg.error());
  if (!site.gatt) co_return std::unexpected(std::string("start peripheral: no Bluetooth GATT server"));
  auto started = co_await pw::start_peripheral(*cfg, site.gatt, site.executor);
  if (!started) co_return std::unexpected("start peripheral: " + started.error().message());
  pw::PeripheralHandle handle = std::move(*started);
  if (!json)
    out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel…",
                          zv::ble::ble::peripheral::advertised_uuid(*cfg).to_string(), common.wait));

  // The adapter shows it is linked by writing; what it writes does not matter here.
  bool live = false;
  {
    auto first = handle.subscribe_info_rx();
    auto recv_first = [&first]() -> asio::awaitable<std::expected<core::Bytes, bool>> {
      auto f = co_await first.recv();
      if (!f) co_return std::unexpected(false);
      co_return std::move(*f);
    };
    auto got = co_await core::with_timeout(recv_first(), std::chrono::seconds(common.wait), false);
    live = got.has_value();
  }
  if (!json) {
    if (live)
      out::print_dim("Ondrel link live.");
    else
      out::warn(fmt::format("Ondrel did not write within {}s — sending anyway.", common.wait));
  }

  // Subscribed before the send, so an acknowledgement that comes at once is not missed.
  auto rx = handle.subscribe_info_rx();
  const std::size_t frame_len = frame.size();
  auto sent = co_await pw::notify_info_tx(handle, std::move(frame));
  if (!sent) co_return std::unexpected("send JC2 info_tx: " + sent.error().message());
  if (!json)
    out::print_dim(fmt::format("Sent 0x07 sub=0x{:02x} [{} bytes], waiting {}ms for 0x87 ACK…", sub_command,
                               frame_len, ack_timeout.count()));
  auto ack = co_await x::wait_jc2_ack(rx, sub_command, ack_timeout);

  asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
  co_await pause.async_wait(asio::use_awaitable);
  auto stopped = co_await pw::stop_peripheral(std::move(handle));

  if (!ack) {
    if (!stopped) co_return std::unexpected("stop peripheral: " + stopped.error().message());
    if (ack.error() == x::AckWaitError::timed_out)
      co_return std::unexpected(fmt::format("Timeout waiting for JC2 ACK (sub=0x{:02x}) after {}ms", sub_command,
                                            ack_timeout.count()));
    co_return std::unexpected(std::string("INFO_RX channel closed before ACK"));
  }
  // An answered request stands even when the stop fails: the adapter may have applied it.
  ExchangeOutcome outcome{std::move(*ack), {}};
  if (!stopped) outcome.stop_error = "stop peripheral: " + stopped.error().message();
  co_return outcome;
}

void print_jc2_action_result(bool json, std::uint8_t status, std::string_view action, std::string_view label,
                             std::uint8_t state) {
  const auto name = x::jc2_state_name(state);
  if (json) {
    nlohmann::json o = nlohmann::json::object();
    o["action"] = action;
    o["label"] = label;
    o["ok"] = status == 0;
    o["state"] = state;
    o["state_name"] = name;
    out::print_json_line(o);
    return;
  }
  if (status == 0)
    out::success(fmt::format("JC2 {} {} OK — state: {} ({})", action, label, state, name));
  else
    out::warn(fmt::format("JC2 {} {} FAILED — state: {} ({})", action, label, state, name));
}

asio::awaitable<std::expected<void, std::string>> send_jc2_command(const PeripheralSite& site,
                                                                    const Jc2CommonArgs& common,
                                                                    std::uint8_t sub_command,
                                                                    std::span<const std::uint8_t> params,
                                                                    std::string_view action, bool json) {
  auto frame = zv::ble::ble::ondrel::encode_jc2_request(sub_command, params);
  if (!frame) co_return std::unexpected("build JC2 packet: " + frame.error().message());
  auto done = co_await exchange_jc2_request(site, x::jc2_ack_timeout(sub_command), common, std::move(*frame), json,
                                            sub_command);
  if (!done) co_return std::unexpected(done.error());
  print_jc2_action_result(json, done->ack.status, action, "", x::jc2_state_byte(done->ack.payload));
  if (!done->stop_error.empty()) out::warn(done->stop_error);
  if (done->ack.status != 0) co_return std::unexpected(failed_status_message(action, done->ack.status));
  co_return std::expected<void, std::string>{};
}

}  // namespace zv::cli::commands::ble::jc2
