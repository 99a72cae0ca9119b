#include <zv/cli/ble/control.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <asio/this_coro.hpp>

#include <zv/ble/ble/constants.hpp>
#include <zv/ble/ble/ondrel.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/hex.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/platform/ble.hpp>

namespace zv::cli::commands::ble::control {
namespace k = zv::ble::ble::constants;
namespace ondrel = zv::ble::ble::ondrel;
namespace ph = zv::ble::ble::peripheral_winrt;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace out = zv::cli::output;
using common::CmdError;
using common::CmdResult;
using common::from_ble;
using common::plain;
using nlohmann::json;

namespace {

// INFO message types of the control queries.
constexpr std::uint8_t status_req = 0x09, status_ack = 0x8d;
constexpr std::uint8_t capabilities_req = 0x0a, capabilities_ack = 0x8e;
constexpr std::uint8_t mode_req = ondrel::DEVICE_TYPE_READ_REQ, mode_ack = ondrel::DEVICE_TYPE_READ_ACK;
constexpr std::uint8_t reboot_req = 0x08, reboot_ack = 0x88;


std::string_view pick(std::uint8_t v, std::initializer_list<std::string_view> names, std::uint8_t first = 0) {
  if (v < first || static_cast<std::size_t>(v - first) >= names.size()) return "unknown";
  return *(names.begin() + (v - first));
}
std::string_view mode_name(std::uint8_t v) { return pick(v, {"kbm", "nspro", "xbox360"}, 1); }

std::uint16_t u16(const core::Bytes& p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}

const adapter::FailureTexts exchange_texts{.timed_out = "timeout waiting for BLE ACK 0x{ack:02x}",
                                           .closed = "INFO_RX channel closed before ACK"};

// Runs one request and returns the acknowledgement's payload.
asio::awaitable<CmdResult<core::Bytes>> exchange(common::BackendPtr backend, config::ConfigStore& store,
                                                 const ControlWaitArgs& args, std::uint8_t request,
                                                 core::Bytes payload, std::uint8_t ack, bool json) {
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
  if (json) out::write_json_stdout(*line);
  else out::success(*line);
  if (payload[0] != 0) return std::unexpected(plain(fmt::format("Ondrel answered with status=0x{:02x}", payload[0])));
  return {};
}

}  // namespace

CmdResult<std::string> describe_status(const core::Bytes& p, bool as_json) {
  if (p.size() < 7) return std::unexpected(plain("short OndrelStatusAck payload: " + core::hex::encode(p)));
  const auto fw = fmt::format("{}.{}.{}", p[2], p[3], p[4]);
  const bool usb = p.size() >= 16;
  const auto ready = usb ? pick(p[7], {"waiting", "ready", "error", "suspended", "unsupported"}) : "";
  const auto stage = usb ? pick(p[8], {"bus_reset", "configured", "hid_ready", "report_submitted", "host_polled",
                                       "protocol_ready", "host_unconfirmed", "suspended", "host_not_polling"},
                                1)
                         : "";
  const auto usb_status = usb ? pick(p[10], {"ok", "error"}) : "";
  const auto code = usb ? pick(p[11], {"OK", "USB_HID_NOT_READY", "USB_HID_SEM_TIMEOUT", "USB_HID_SUBMIT_FAILED",
                                       "USB_XBOX_NOT_ENABLED", "USB_XBOX_NOT_POLLING", "USB_XBOX_SEND_FAILED",
                                       "USB_NSPRO_HOST_UNCONFIRMED", "USB_NSPRO_NOT_POLLING",
                                       "USB_NSPRO_QUEUE_BACKPRESSURE", "USB_XBOX_BUFFER_EXHAUSTED",
                                       "USB_XBOX_ENQUEUE_FAILED", "USB_XBOX_DISABLED_DURING_SEND"})
                        : "";
  const auto signal = usb ? pick(p[12], {"kbm_keyboard", "kbm_mouse", "nspro", "xbox360", "fusion_mouse",
                                         "fusion_kbd", "fusion_nspro", "fusion_xbox360"})
                          : "";
  const int err = usb ? static_cast<std::int16_t>(u16(p, 14)) : 0;
  if (as_json) {
    json usb_input = nullptr;
    if (usb)
      usb_input = {{"endpoint", p[13]},         {"errno", err},           {"health_flags", p[9]},
                   {"health_stage", stage},     {"ready_state", ready},   {"signal", signal},
                   {"status_code", code},       {"status_state", usb_status}};
    return json{{"ble_state", p[5]},     {"device_type", mode_name(p[1])}, {"firmware_version", fw},
                {"jc2_connected_count", p[6]}, {"ok", p[0] == 0},         {"usb_input", usb_input},
                {"via", "ble"}}
        .dump();
  }
  std::string line = fmt::format("BLE status: mode={} fw={} ble_state=0x{:02x} jc2_connected_count={}", mode_name(p[1]),
                                 fw, p[5], p[6]);
  if (usb)
    line += fmt::format(" usb_ready={} usb_stage={} usb_flags=0x{:02x} usb_status={} usb_code={} signal={} "
                        "endpoint=0x{:02x} errno={}",
                        ready, stage, p[9], usb_status, code, signal, p[13], err);
  return line;
}

CmdResult<std::string> describe_capabilities(const core::Bytes& p, bool as_json) {
  if (p.size() < 8) return std::unexpected(plain("short OndrelCapabilitiesAck payload: " + core::hex::encode(p)));
  const auto frame = u16(p, 3), ring = u16(p, 6);
  const auto mask = p[5];
  if (as_json)
    return json{{"log_ring_capacity", ring},
                {"max_frame_size", frame},
                {"max_protocol_version", p[2]},
                {"min_protocol_version", p[1]},
                {"ok", p[0] == 0},
                {"signal_mask", mask},
                {"supports_kbm", (mask & 0x02) != 0},
                {"supports_nspro", (mask & 0x04) != 0},
                {"supports_xbox360", (mask & 0x08) != 0},
                {"via", "ble"}}
        .dump();
  return fmt::format("BLE capabilities: proto={}..{} max_frame={} signal_mask=0x{:02x} log_ring={}", p[1], p[2], frame,
                     mask, ring);
}

CmdResult<std::string> describe_mode(const core::Bytes& p, bool as_json) {
  if (p.size() < 2) return std::unexpected(plain("short DeviceTypeReadAck payload: " + core::hex::encode(p)));
  if (as_json) return json{{"device_type", mode_name(p[1])}, {"ok", p[0] == 0}, {"via", "ble"}}.dump();
  return "BLE mode: " + std::string(mode_name(p[1]));
}

asio::awaitable<CmdResult<void>> run(common::BackendPtr backend, config::ConfigStore& store, BleControlCommand command,
                                     bool as_json) {
  if (auto* c = std::get_if<ControlStatus>(&command)) {
    auto p = co_await exchange(backend, store, c->args, status_req, core::Bytes(), status_ack, as_json);
    if (!p) co_return std::unexpected(p.error());
    co_return print_or_fail(describe_status(*p, as_json), *p, as_json);
  }
  if (auto* c = std::get_if<ControlCapabilities>(&command)) {
    auto p = co_await exchange(backend, store, c->args, capabilities_req, core::Bytes(), capabilities_ack, as_json);
    if (!p) co_return std::unexpected(p.error());
    co_return print_or_fail(describe_capabilities(*p, as_json), *p, as_json);
  }
  if (auto* c = std::get_if<ControlMode>(&command)) {
    auto p = co_await exchange(backend, store, c->args, mode_req, core::Bytes(), mode_ack, as_json);
    if (!p) co_return std::unexpected(p.error());
    co_return print_or_fail(describe_mode(*p, as_json), *p, as_json);
  }
  const auto& r = std::get<ControlReboot>(command).args;
  const ControlWaitArgs wait_args{r.device_id, r.session_key, r.wait};
  core::Bytes delay(1, r.delay);
  auto p = co_await exchange(backend, store, wait_args, reboot_req, std::move(delay), reboot_ack, as_json);
  if (!p) co_return std::unexpected(p.error());
  const std::uint8_t status = p->empty() ? 255 : (*p)[0];
  if (as_json) out::write_json_stdout(json{{"delay", r.delay}, {"ok", status == 0}, {"via", "ble"}}.dump());
  if (status == 0) {
    if (!as_json) out::success("BLE reboot accepted. Ondrel will disconnect and reboot.");
    co_return CmdResult<void>{};
  }
  if (!as_json) out::warn(fmt::format("BLE reboot returned status=0x{:02x}", status));
  co_return std::unexpected(plain(fmt::format("Ondrel refused the reboot (status=0x{:02x})", status)));
}

}  // namespace zv::cli::commands::ble::control
