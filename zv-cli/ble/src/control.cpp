#include <zv/cli/ble/control.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <asio/this_coro.hpp>

#include <zv/ble/ble/constants.hpp>
#include <zv/ble/ble/ondrel.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/cli/printers/ondrel_status.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/platform/ble.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble::control {
namespace k = zv::ble::ble::constants;
namespace ondrel = zv::ble::ble::ondrel;
namespace ph = zv::ble::ble::peripheral_winrt;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace out = zv::cli::output;
namespace oi = zv::protocol::ondrel_info;
using common::CmdError;
using common::CmdResult;
using common::from_ble;
using common::plain;
using nlohmann::json;

namespace {

const adapter::FailureTexts exchange_texts{.timed_out = "timeout waiting for BLE ACK 0x{ack:02x}",
                                           .closed = "INFO_RX channel closed before ACK"};

// Runs one request and returns the acknowledgement's payload.
asio::awaitable<CmdResult<core::Bytes>> exchange(common::BackendPtr backend, config::ConfigStore& store,
                                                 const ControlWaitArgs& args, std::uint8_t request, core::Bytes payload,
                                                 std::uint8_t ack, bool json) {
  auto target = common::resolve_target(store, args.device_id, args.session_key, default_local_name);
  if (!target) co_return std::unexpected(target.error());
  auto config = common::peripheral_config(*target);
  auto handle = co_await common::start_host(backend, config);
  if (!handle) co_return std::unexpected(handle.error());
  const auto wait = std::chrono::seconds(args.wait);
  if (!json)
    out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel…",
                          zv::ble::ble::peripheral::advertised_uuid(config).to_upper_string(), args.wait));
  const bool subscribed = co_await ph::wait_subscribed(*handle, k::info_tx_char_uuid(), wait);
  if (!subscribed && !json) out::warn("Ondrel did not subscribe INFO_TX before timeout; sending anyway.");
  bh::Options options;
  if (!json)
    options.observer.sent = [request, ack](std::span<const std::uint8_t>) {
      out::print_dim_str(fmt::format("Sent INFO_TX 0x{:02x}, waiting for 0x{:02x} ACK…", request, ack));
    };
  bh::PeripheralExchange exchange(*handle, std::move(options));
  adapter::Request r{.channel = adapter::Channel::info, .code = request, .ack = ack};
  r.params = std::move(payload);
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(wait);
  auto answer = co_await exchange.request(r, limit);
  if (!answer) co_return std::unexpected(plain(adapter::text_of(answer.error(), r, limit, exchange_texts)));
  auto stopped = co_await ph::stop_peripheral(*handle);
  if (!stopped) co_return std::unexpected(CmdError{stopped.error().message(), {}});
  co_return std::move(answer->payload);
}

// A query whose status byte is not 0 is reported and ends the command as a failure: a refusal
// must not pass for an answer.
CmdResult<void> print_or_fail(const CmdResult<std::string>& line, const core::Bytes& payload, bool json) {
  if (!line) return std::unexpected(line.error());
  if (json)
    out::write_json_stdout(*line);
  else
    out::success(*line);
  if (payload[0] != 0) return std::unexpected(plain(fmt::format("Ondrel answered with status=0x{:02x}", payload[0])));
  return {};
}

}  // namespace

CmdResult<std::string> describe_status(const core::Bytes& p, bool as_json) {
  auto s = oi::OndrelStatusAck::parse(p);
  if (!s) return std::unexpected(plain("short OndrelStatusAck payload: " + core::hex::encode(p)));
  if (as_json) return printers::ble_status_json(*s).dump();
  return printers::ble_status_line(*s);
}

CmdResult<std::string> describe_capabilities(const core::Bytes& p, bool as_json) {
  auto c = oi::OndrelCapabilitiesAck::parse(p);
  if (!c) return std::unexpected(plain("short OndrelCapabilitiesAck payload: " + core::hex::encode(p)));
  if (as_json) return printers::ble_capabilities_json(*c).dump();
  return printers::ble_capabilities_line(*c);
}

CmdResult<std::string> describe_mode(const core::Bytes& p, bool as_json) {
  auto a = oi::DeviceTypeReadAck::parse(p);
  if (!a) return std::unexpected(plain("short DeviceTypeReadAck payload: " + core::hex::encode(p)));
  if (as_json) return printers::ble_mode_json(*a).dump();
  return printers::ble_mode_line(*a);
}

asio::awaitable<CmdResult<void>> run(common::BackendPtr backend, config::ConfigStore& store, BleControlCommand command,
                                     bool as_json) {
  if (auto* c = std::get_if<ControlStatus>(&command)) {
    auto p = co_await exchange(backend, store, c->args, oi::ONDREL_STATUS_REQ, core::Bytes(), oi::ONDREL_STATUS_ACK,
                               as_json);
    if (!p) co_return std::unexpected(p.error());
    co_return print_or_fail(describe_status(*p, as_json), *p, as_json);
  }
  if (auto* c = std::get_if<ControlCapabilities>(&command)) {
    auto p = co_await exchange(backend, store, c->args, oi::ONDREL_CAPABILITIES_REQ, core::Bytes(),
                               oi::ONDREL_CAPABILITIES_ACK, as_json);
    if (!p) co_return std::unexpected(p.error());
    co_return print_or_fail(describe_capabilities(*p, as_json), *p, as_json);
  }
  if (auto* c = std::get_if<ControlMode>(&command)) {
    auto p = co_await exchange(backend, store, c->args, oi::DEVICE_TYPE_READ_REQ, core::Bytes(),
                               oi::DEVICE_TYPE_READ_ACK, as_json);
    if (!p) co_return std::unexpected(p.error());
    co_return print_or_fail(describe_mode(*p, as_json), *p, as_json);
  }
  const auto& r = std::get<ControlReboot>(command).args;
  const ControlWaitArgs wait_args{r.device_id, r.session_key, r.wait};
  core::Bytes delay(1, r.delay);
  auto p = co_await exchange(backend, store, wait_args, oi::ONDREL_REBOOT_REQ, std::move(delay), oi::ONDREL_REBOOT_ACK,
                             as_json);
  if (!p) co_return std::unexpected(p.error());
  // An empty answer counts as status 255: no acceptance.
  const auto ack = oi::OndrelRebootAck::parse(*p);
  const std::uint8_t status = ack ? ack->status : 255;
  if (as_json) out::write_json_stdout(json{{"delay", r.delay}, {"ok", status == 0}, {"via", "ble"}}.dump());
  if (status == 0) {
    if (!as_json) out::success("BLE reboot accepted. Ondrel will disconnect and reboot.");
    co_return CmdResult<void>{};
  }
  if (!as_json) out::warn(fmt::format("BLE reboot returned status=0x{:02x}", status));
  co_return std::unexpected(plain(fmt::format("Ondrel refused the reboot (status=0x{:02x})", status)));
}

}  // namespace zv::cli::commands::ble::control
