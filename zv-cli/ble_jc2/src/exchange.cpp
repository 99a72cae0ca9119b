#include <zv/cli/ble_jc2/exchange.hpp>

#include <functional>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <zv/ble/jc2_exchange.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/core/async.hpp>
#include <zv/device_ondrel/host_runs.hpp>
#include <zv/adapter_words/failures.hpp>

namespace zv::cli::commands::ble::jc2 {

namespace out = zv::cli::app::output;
namespace x = zv::ble::jc2_exchange;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;

std::string failed_status_message(std::string_view request, std::uint8_t status) {
  return fmt::format("JC2 {} failed (status=0x{:02x})", request, status);
}

std::string run_failure(const zv::device_ondrel::OndrelDeviceError& error, const adapter::Request& request) {
  using Kind = zv::device_ondrel::OndrelDeviceError::Kind;
  if (error.kind == Kind::Unsendable) return "build JC2 packet: " + error.text;
  if (error.kind == Kind::Link) return "send JC2 info_tx: " + error.text;
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(error.timeout);
  return zv::adapter_words::exchange_failure(
      error, fmt::format("Timeout waiting for JC2 ACK (sub=0x{:02x}) after {}ms", request.code, waited.count()),
      "INFO_RX channel closed before ACK");
}

namespace {

// Each request as a run of its own in the one-shot commands' words; a stop that fails after the
// adapter answered goes to `stop_failed`.
bh::RunWords run_words(const Jc2CommonArgs& common, bool json, std::function<void(std::string)> stop_failed) {
  const auto wait = common.wait;
  bh::RunWords words;
  // The adapter shows it is linked by writing; what it writes does not matter here.
  words.adapter_deadline = [wait]() -> std::optional<std::chrono::steady_clock::time_point> {
    return core::saturating_deadline(std::chrono::seconds(wait));
  };
  if (!json) {
    // The progress lines are the text mode's only; the command's mode comes with the request.
    const out::Sink progress(json);
    words.advertising = [wait](const zv::ble::peripheral::PeripheralConfig& config) {
      out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel…",
                            zv::ble::peripheral::advertised_uuid(config).to_string(), wait));
    };
    words.linked = [wait, progress](bool live) {
      if (live)
        progress.print_dim("Ondrel link live.");
      else
        out::warn(fmt::format("Ondrel did not write within {}s — sending anyway.", wait));
    };
    words.sent = [progress](const adapter::Request& request, std::span<const std::uint8_t> frame,
                            std::chrono::milliseconds limit) {
      progress.print_dim(fmt::format("Sent 0x07 sub=0x{:02x} [{} bytes], waiting {}ms for 0x87 ACK…", request.code,
                                 frame.size(), limit.count()));
    };
  }
  words.stop_failed = std::move(stop_failed);
  return words;
}

bh::RunSite run_site(const PeripheralSite& site, const Jc2CommonArgs& common) {
  return {{std::string(default_local_name), common.device_id, common.session_key}, site.gatt, site.executor};
}

}  // namespace

asio::awaitable<std::expected<ExchangeOutcome, std::string>> exchange_jc2_request(const PeripheralSite& site,
                                                                                  const Jc2CommonArgs& common,
                                                                                  std::uint8_t sub_command,
                                                                                  core::Bytes params, bool json) {
  // An answered request stands even when the stop fails: the adapter may have applied it.
  std::string stop_error;
  bh::HostRuns runs(run_site(site, common),
                    run_words(common, json, [&stop_error](std::string text) { stop_error = std::move(text); }));
  const adapter::Request request{.channel = adapter::Channel::jc2, .code = sub_command, .params = std::move(params)};
  auto ack = co_await runs.request(request, adapter::jc2_ack_timeout(sub_command));
  if (!ack) co_return std::unexpected(run_failure(ack.error(), request));
  co_return ExchangeOutcome{Jc2Ack{ack->status, sub_command, std::move(ack->payload)}, std::move(stop_error)};
}

PeripheralRuns::PeripheralRuns(const PeripheralSite& site, const Jc2CommonArgs& common, bool json)
    : HostRuns(run_site(site, common), run_words(common, json, [](std::string text) { out::warn(text); })) {}

asio::awaitable<zv::device_ondrel::DeviceResult<adapter::Reply>> PeripheralRuns::request(
    adapter::Request request, std::chrono::milliseconds limit) {
  // These runs carry Joy-Con 2 requests only.
  if (request.channel != adapter::Channel::jc2)
    co_return std::unexpected(zv::device_ondrel::OndrelDeviceError::unsendable("not a JC2 request"));
  co_return co_await HostRuns::request(std::move(request), limit);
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
