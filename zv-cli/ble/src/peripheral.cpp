#include <zv/cli/ble/peripheral.hpp>

#include <cstdio>

#include <fmt/format.h>

#include <zv/ble/peripheral.hpp>
#include <zv/ble_daemon/client.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/hex.hpp>
#include <zv/platform/ble.hpp>

namespace zv::cli::commands::ble::peripheral {
namespace ph = zv::ble::peripheral_host;
namespace out = zv::cli::app::output;
using link::CmdError;
using link::CmdResult;
using link::from_ble;
using link::plain;

link::CmdResult<void> print_dynamic_uuid(std::string_view session_key) {
  auto key = link::parse_session_key_hex(session_key);
  if (!key) return std::unexpected(key.error());
  out::write_line_stdout(zv::ble::peripheral::derive_service_uuid(*key).to_string());
  return {};
}

namespace {
// True when the time limit ran out, false on Ctrl+C.
asio::awaitable<bool> wait_limit(std::uint64_t seconds) {
  if (seconds > 0)
    co_await core::sleep_for(std::chrono::seconds(seconds));
  else
    co_await core::sleep_until(std::chrono::steady_clock::time_point::max());
  const bool stopped = co_await core::cancellation_requested();
  co_return !stopped;
}
}  // namespace

asio::awaitable<CmdResult<void>> start_local(app::Context& ctx, PeripheralStartArgs a) {
  auto target = link::resolve_target(ctx.config(), a.device_id, a.session_key, a.name);
  if (!target) co_return std::unexpected(target.error());
  if (target->bond)
    out::print_dim_str(fmt::format("Loaded bond: device={} mode={} fw={}", target->bond->deviceId,
                                   target->bond->deviceType, target->bond->imageVersion));
  auto config = link::peripheral_config(*target);
  const link::HostBody body = [&](const ph::PeripheralHandle&) -> asio::awaitable<CmdResult<void>> {
    out::success("Advertising as Peripheral");
    out::info("Dynamic UUID: " + zv::ble::peripheral::advertised_uuid(config).to_string());
    out::info("Manufacturer: " + core::hex::encode(zv::ble::peripheral::manufacturer_data_frame(config)));
    out::print_dim_str("Waiting for Ondrel to connect. Ctrl+C to stop.");
    std::fflush(stdout);
    auto waiting = wait_limit(a.timeout);
    const bool timed_out = co_await core::cancel_on_ctrl_c(std::move(waiting));
    if (timed_out) out::warn(fmt::format("Timeout ({}s) reached, stopping.", a.timeout));
    co_return CmdResult<void>{};
  };
  auto held = co_await link::with_host(ctx.ble(), config, body);
  if (!held) co_return std::unexpected(held.error());
  out::print_dim_str("Stopped.");
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> start(app::Context& ctx, PeripheralStartArgs a) {
  // A daemon that cannot be asked is no reason to refuse: the local peripheral goes ahead.
  auto daemon = co_await zv::ble_daemon::client::connect();
  if (daemon && *daemon)
    co_return std::unexpected(
        plain("ble-daemon is already running a peripheral. Use `zentravoke ble daemon status` to inspect it, or stop "
              "it first with `zentravoke ble daemon stop`."));
  co_return co_await start_local(ctx, std::move(a));
}

}  // namespace zv::cli::commands::ble::peripheral
