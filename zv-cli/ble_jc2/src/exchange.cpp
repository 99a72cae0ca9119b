#include <zv/cli/ble_jc2/exchange.hpp>

#include <fmt/format.h>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/jc2_exchange.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/core/async.hpp>
#include <zv/device_ondrel/ble_host.hpp>

namespace zv::cli::commands::ble::jc2 {

namespace out = zv::cli::output;
namespace pw = zv::ble::peripheral_host;
namespace x = zv::ble::jc2_exchange;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;

namespace {

const adapter::FailureTexts exchange_texts{.unsendable = "build JC2 packet: {error}",
                                           .link = "send JC2 info_tx: {error}",
                                           .timed_out = "Timeout waiting for JC2 ACK (sub=0x{code:02x}) after {ms}ms",
                                           .closed = "INFO_RX channel closed before ACK"};

}  // namespace

std::string failed_status_message(std::string_view request, std::uint8_t status) {
  return fmt::format("JC2 {} failed (status=0x{:02x})", request, status);
}

namespace {

asio::awaitable<std::expected<ExchangeOutcome, std::string>> run_request(const PeripheralSite& site,
                                                                         const Jc2CommonArgs& common,
                                                                         std::uint8_t sub_command, core::Bytes params,
                                                                         std::chrono::milliseconds limit, bool json) {
  const zv::ble::host_target::HostTarget target{std::string(default_local_name), common.device_id,
                                                     common.session_key};
  auto started = co_await bh::start_for_target(target, site.gatt, site.executor);
  if (!started) co_return std::unexpected(started.error());
  auto& [handle, config] = *started;
  if (!json)
    out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel…",
                          zv::ble::peripheral::advertised_uuid(config).to_string(), common.wait));
  // The adapter shows it is linked by writing; what it writes does not matter here.
  const bool live = co_await bh::wait_first_write(handle, core::saturating_deadline(std::chrono::seconds(common.wait)));
  // The progress lines are the text mode's only; the command's mode comes with the request.
  const out::Sink progress(json);
  if (!json) {
    if (live)
      progress.print_dim("Ondrel link live.");
    else
      out::warn(fmt::format("Ondrel did not write within {}s — sending anyway.", common.wait));
  }

  bh::Options options;
  if (!json)
    options.observer.sent = [sub_command, limit, progress](std::span<const std::uint8_t> frame) {
      progress.print_dim(fmt::format("Sent 0x07 sub=0x{:02x} [{} bytes], waiting {}ms for 0x87 ACK…", sub_command,
                                     frame.size(), limit.count()));
    };
  bh::PeripheralExchange exchange(handle, std::move(options));
  const adapter::Request request{.channel = adapter::Channel::jc2, .code = sub_command, .params = std::move(params)};
  auto ack = co_await exchange.request(request, limit);

  asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(200));
  co_await pause.async_wait(asio::use_awaitable);
  auto stopped = co_await pw::stop_peripheral(std::move(handle));

  if (!ack) {
    if (!stopped) co_return std::unexpected("stop peripheral: " + stopped.error().message());
    co_return std::unexpected(adapter::text_of(ack.error(), request, limit, exchange_texts));
  }
  // An answered request stands even when the stop fails: the adapter may have applied it.
  ExchangeOutcome outcome{Jc2Ack{ack->status, sub_command, std::move(ack->payload)}, {}};
  if (!stopped) outcome.stop_error = "stop peripheral: " + stopped.error().message();
  co_return outcome;
}

}  // namespace

asio::awaitable<std::expected<ExchangeOutcome, std::string>> exchange_jc2_request(const PeripheralSite& site,
                                                                                  const Jc2CommonArgs& common,
                                                                                  std::uint8_t sub_command,
                                                                                  core::Bytes params, bool json) {
  const auto limit = adapter::jc2_ack_timeout(sub_command);
  co_return co_await run_request(site, common, sub_command, std::move(params), limit, json);
}

asio::awaitable<zv::device_ondrel::DeviceResult<adapter::Reply>> PeripheralRuns::request(
    adapter::Request request, std::chrono::milliseconds limit) {
  // These runs carry Joy-Con 2 requests only.
  if (request.channel != adapter::Channel::jc2)
    co_return std::unexpected(zv::device_ondrel::OndrelDeviceError::unsendable("not a JC2 request"));
  last_code_ = request.code;
  auto done = co_await run_request(site_, common_, request.code, std::move(request.params), limit, json_);
  if (!done) co_return std::unexpected(zv::device_ondrel::OndrelDeviceError::link(std::move(done.error())));
  // The adapter answered: what it did stands even when stopping the peripheral failed.
  if (!done->stop_error.empty()) out::warn(done->stop_error);
  co_return adapter::Reply{done->ack.status, std::move(done->ack.payload)};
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
  auto done = co_await exchange_jc2_request(site, common, sub_command, core::Bytes(params.begin(), params.end()), json);
  if (!done) co_return std::unexpected(done.error());
  print_jc2_action_result(json, done->ack.status, action, "", x::jc2_state_byte(done->ack.payload));
  if (!done->stop_error.empty()) out::warn(done->stop_error);
  if (done->ack.status != 0) co_return std::unexpected(failed_status_message(action, done->ack.status));
  co_return std::expected<void, std::string>{};
}

}  // namespace zv::cli::commands::ble::jc2
