#include <asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/ble/ble/ondrel.hpp>
#include <zv/ble/ble/peripheral.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/handshake.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/platform/ble.hpp>

namespace zv::cli::commands::ble::mode {
namespace ondrel = zv::ble::ble::ondrel;
namespace ph = zv::ble::ble::peripheral_winrt;
namespace out = zv::cli::output;
using common::CmdError;
using common::CmdResult;
using common::from_ble;
using common::plain;

namespace {


enum class Outcome { ack_reboot, disconnect_after_ack, timeout, refused };

}  // namespace

asio::awaitable<CmdResult<void>> set_local(common::BackendPtr backend, config::ConfigStore& store, ModeSetArgs a,
                                           bool json) {
  auto mode = zv::ble::DeviceMode::parse(a.mode);
  if (!mode) co_return std::unexpected(CmdError{mode.error(), {}});
  const std::string name(common::device_mode_name(*mode));
  auto target = common::resolve_target(store, a.device_id, a.session_key, default_local_name);
  if (!target) co_return std::unexpected(target.error());
  if (!json && target->bond)
    out::print_dim_str(fmt::format("Loaded bond: device={} mode={} fw={}", target->bond->deviceId,
                                   target->bond->deviceType, target->bond->imageVersion));
  auto config = common::peripheral_config(*target);
  auto handle = co_await common::start_host(backend, config);
  if (!handle) co_return std::unexpected(handle.error());
  if (!json)
    out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel to connect…",
                          zv::ble::ble::peripheral::advertised_uuid(config).to_string(), a.wait));
  auto frames = handle->subscribe_info_rx();
  const auto wait = std::chrono::seconds(a.wait);
  auto first_op = frames.recv();
  auto first = co_await core::timeout_or_none(std::move(first_op), wait);
  if (!first || !*first) {
    auto stopped = co_await ph::stop_peripheral(*handle);
    if (!stopped) co_return std::unexpected(from_ble(stopped.error()));
    co_return std::unexpected(
        CmdError{fmt::format("Ondrel did not connect within {}s (keep Ondrel powered and in range)", a.wait), {}});
  }
  if (!json) out::success("Ondrel connected. Requesting mode → " + name);
  auto frame = ondrel::encode_info_frame(ondrel::DEVICE_TYPE_WRITE_REQ, core::Bytes{zv::ble::device_mode_wire(*mode)});
  if (!frame) co_return std::unexpected(from_ble(frame.error()));
  auto sent = co_await ph::notify_info_tx(*handle, *frame);
  if (!sent) co_return std::unexpected(from_ble(sent.error()));
  if (!json) out::print_dim_str("Sent DEVICE_TYPE_WRITE_REQ (" + core::hex::encode(*frame) + ")");

  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool acked = false;
  std::uint8_t refused_status = 0;
  std::string detail;
  Outcome outcome = Outcome::timeout;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      outcome = acked ? Outcome::disconnect_after_ack : Outcome::timeout;
      detail = fmt::format("no ACK within {}s", a.wait);
      break;
    }
    auto next_op = frames.recv();
    auto next = co_await core::timeout_or_none(std::move(next_op),
                                               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    if (!next) {
      outcome = acked ? Outcome::disconnect_after_ack : Outcome::timeout;
      detail = "ack timeout";
      break;
    }
    if (!*next) {
      outcome = acked ? Outcome::disconnect_after_ack : Outcome::timeout;
      detail = "Ondrel disconnected before ACK";
      break;
    }
    const auto& bytes = **next;
    if (bytes.empty()) continue;
    if (bytes[0] == ondrel::DEVICE_TYPE_WRITE_ACK) {
      // The status byte follows the type and length bytes; an adapter that refuses the switch
      // will not reboot into it.
      const auto f = ondrel::decode_info_frame(bytes);
      if (!f.payload.empty() && f.payload[0] != 0) {
        refused_status = f.payload[0];
        outcome = Outcome::refused;
        break;
      }
      acked = true;
      continue;
    }
    if (bytes[0] == ondrel::REBOOT_REQ) {
      outcome = Outcome::ack_reboot;
      if (!json) out::success("ACK received. Ondrel will reboot and reconnect on " + name + ".");
      break;
    }
  }
  if (outcome == Outcome::disconnect_after_ack && !json)
    out::success("Ondrel disconnected after ACK (reboot path). Switch complete.");
  if (outcome == Outcome::timeout && !json) out::warn("Mode-switch acknowledgement timed out: " + detail);
  if (outcome == Outcome::refused && !json) out::warn(fmt::format("Ondrel refused the mode switch (status=0x{:02x})", refused_status));
  auto stopped = co_await ph::stop_peripheral(*handle);
  if (!stopped) co_return std::unexpected(from_ble(stopped.error()));
  const bool ok = outcome == Outcome::ack_reboot || outcome == Outcome::disconnect_after_ack;
  const char* note = outcome == Outcome::ack_reboot             ? "ack+reboot"
                     : outcome == Outcome::disconnect_after_ack ? "disconnect-after-ack"
                     : outcome == Outcome::refused              ? "refused"
                                                                : "timeout";
  if (json) out::write_json_stdout(nlohmann::json{{"mode", name}, {"note", note}, {"ok", ok}, {"via", "local"}}.dump());
  // A switch that was not acknowledged did not happen: the exit status says so.
  if (outcome == Outcome::timeout)
    co_return std::unexpected(CmdError{"Mode-switch acknowledgement timed out: " + detail, {}});
  if (outcome == Outcome::refused)
    co_return std::unexpected(CmdError{fmt::format("Ondrel refused the mode switch (status=0x{:02x})", refused_status), {}});
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> set(common::BackendPtr backend, config::ConfigStore& store, ModeSetArgs a, bool json) {
  auto mode = zv::ble::DeviceMode::parse(a.mode);
  if (!mode) co_return std::unexpected(CmdError{mode.error(), {}});
  auto daemon = co_await zv::ble_daemon::client::connect();
  if (!daemon) co_return std::unexpected(plain(daemon.error()));
  if (!*daemon) co_return co_await set_local(std::move(backend), store, std::move(a), json);
  const std::string name(common::device_mode_name(*mode));
  if (!json) out::info("[daemon] requesting mode → " + name + " via daemon");
  // The daemon waits for the adapter's acknowledgement and answers with an error when it
  // refuses or stays silent.
  nlohmann::json params{{"mode", name}};
  auto result =
      co_await zv::ble_daemon::client::call("peripheral.set_mode", std::move(params), std::chrono::seconds(10));
  if (!result) co_return std::unexpected(plain(result.error()));
  if (json)
    out::write_json_stdout(
        core::json::write(nlohmann::json{{"mode", name}, {"ok", true}, {"result", *result}, {"via", "daemon"}}));
  else
    out::success("Daemon accepted mode switch: " + core::escape_controls(core::json::write(*result)));
  co_return CmdResult<void>{};
}

}  // namespace zv::cli::commands::ble::mode
