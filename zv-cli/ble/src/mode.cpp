#include <fmt/format.h>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/handshake.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/platform/ble.hpp>

#include "adapter_names.hpp"

namespace zv::cli::commands::ble::mode {
namespace oi = zv::protocol::ondrel_info;
namespace ops = zv::device_ondrel::operations;
using E = zv::device_ondrel::OndrelDeviceError;
using link::CmdError, link::CmdResult, link::from_ble, link::plain;
using zv::device_ondrel::DeviceResult;

namespace {

enum class Outcome { ack_reboot, disconnect_after_ack, timeout, refused };

}  // namespace

asio::awaitable<CmdResult<void>> set_local(app::Context& ctx, ModeSetArgs a) {
  const bool json = ctx.json();
  auto mode = zv::ble::DeviceMode::parse(a.mode);
  if (!mode) co_return std::unexpected(CmdError{mode.error(), {}});
  const std::string name(link::device_mode_name(*mode));
  auto target = link::resolve_target(ctx.config(), a.device_id, a.session_key, default_local_name);
  if (!target) co_return std::unexpected(target.error());
  if (target->bond)
    ctx.out().print_dim(fmt::format("Loaded bond: device={} mode={} fw={}", target->bond->deviceId,
                                    target->bond->deviceType, target->bond->imageVersion));
  auto config = link::peripheral_config(*target);
  std::uint8_t refused_status = 0;
  std::string detail;
  Outcome outcome = Outcome::timeout;
  const link::HostBody body = [&](const ph::PeripheralHandle& handle) -> asio::awaitable<CmdResult<void>> {
    if (!json)
      out::info(fmt::format("Advertising as {} — waiting up to {}s for Ondrel to connect…",
                            zv::ble::peripheral::advertised_uuid(config).to_string(), a.wait));
    const auto wait = std::chrono::seconds(a.wait);
    const bool connected = co_await bh::wait_first_write(handle, core::saturating_deadline(wait));
    if (!connected)
      co_return std::unexpected(
          CmdError{fmt::format("Ondrel did not connect within {}s (keep Ondrel powered and in range)", a.wait), {}});
    if (!json) out::success("Ondrel connected. Requesting mode → " + name);
    const auto deadline = core::saturating_deadline(wait);
    const auto left = [&deadline] {
      return std::chrono::ceil<std::chrono::milliseconds>(
          std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
    };
    bh::Options options;
    if (!json)
      options.observer.sent = [](std::span<const std::uint8_t> frame) {
        out::print_dim_str("Sent DEVICE_TYPE_WRITE_REQ (" + core::hex::encode(frame) + ")");
      };
    // The adapter may ask to reboot before, or instead of, acknowledging.
    bh::PeripheralExchange exchange(handle, std::move(options));
    auto first = co_await ops::set_mode(exchange, *mode, left());

    bool acked = false;
    DeviceResult<void> ended{};
    const auto* ack = first ? std::get_if<oi::DeviceTypeWriteAck>(&*first) : nullptr;
    if (!first && (first.error().kind == E::Kind::Unsendable || first.error().kind == E::Kind::Link)) {
      co_return std::unexpected(plain(first.error().text));
    } else if (ack && ack->status != 0) {
      // An adapter that refuses the switch will not reboot into it.
      refused_status = ack->status;
      outcome = Outcome::refused;
    } else if (ack) {
      acked = true;
      auto rebooting = co_await ops::reboot_request(exchange, left());
      // A reboot request is one whatever reason it gives.
      if (rebooting || rebooting.error().kind == E::Kind::InfoParse)
        outcome = Outcome::ack_reboot;
      else
        ended = std::unexpected(std::move(rebooting.error()));
    } else if (first || first.error().kind == E::Kind::InfoParse) {
      outcome = Outcome::ack_reboot;
    } else {
      ended = std::unexpected(std::move(first.error()));
    }
    if (outcome == Outcome::ack_reboot && !json)
      out::success("ACK received. Ondrel will reboot and reconnect on " + name + ".");
    if (!ended) {
      outcome = acked ? Outcome::disconnect_after_ack : Outcome::timeout;
      detail = ended.error().kind == E::Kind::Closed ? "Ondrel disconnected before ACK" : "ack timeout";
    }
    if (outcome == Outcome::disconnect_after_ack && !json)
      out::success("Ondrel disconnected after ACK (reboot path). Switch complete.");
    if (outcome == Outcome::timeout && !json) out::warn("Mode-switch acknowledgement timed out: " + detail);
    if (outcome == Outcome::refused && !json)
      out::warn(fmt::format("Ondrel refused the mode switch (status=0x{:02x})", refused_status));
    co_return CmdResult<void>{};
  };
  auto held = co_await link::with_host(ctx.ble(), config, body);
  if (!held) co_return std::unexpected(held.error());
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
    co_return std::unexpected(
        CmdError{fmt::format("Ondrel refused the mode switch (status=0x{:02x})", refused_status), {}});
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> set(app::Context& ctx, ModeSetArgs a) {
  const bool json = ctx.json();
  auto mode = zv::ble::DeviceMode::parse(a.mode);
  if (!mode) co_return std::unexpected(CmdError{mode.error(), {}});
  auto daemon = co_await zv::ble_daemon::client::connect();
  if (!daemon) co_return std::unexpected(plain(daemon.error()));
  if (!*daemon) co_return co_await set_local(ctx, std::move(a));
  const std::string name(link::device_mode_name(*mode));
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
