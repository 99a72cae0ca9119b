#include <zv/cli/ble/family.hpp>

#include <zv/ble/storage/ble_log.hpp>
#include <zv/ble/storage/bonds.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/access.hpp>
#include <zv/cli/ble/bind.hpp>
#include <zv/cli/ble/control.hpp>
#include <zv/cli/ble/daemon.hpp>
#include <zv/cli/ble/dfu.hpp>
#include <zv/cli/ble/events.hpp>
#include <zv/cli/ble/handshake.hpp>
#include <zv/cli/ble/hid.hpp>
#include <zv/cli/ble/log.hpp>
#include <zv/cli/ble/ondrel/commands.hpp>
#include <zv/cli/ble/peripheral.hpp>
#include <zv/cli/ble_jc2/run.hpp>
#include <zv/cli/ble_session/entry.hpp>
#include <zv/cli/grammar/ble.hpp>
#include <zv/cli/macro/ble_macro.hpp>

namespace zv::cli::commands::ble {
namespace {

using common::CmdResult;
namespace out = zv::cli::output;

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Clang before 17 deduces no aggregate's template arguments without a guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

CmdResult<void> ok() { return {}; }

int finish(const CmdResult<void>& r) {
  if (r) return 0;
  out::write_line_stderr("Error: " + r.error().message);
  return 1;
}

CmdResult<void> run_bind(const BleBindCommand& cmd, app::Context& ctx) {
  return std::visit(Overloaded{
                        [&](const BindList&) { return bind::print_bond_list(ctx.json()); },
                        [&](const BindShow& a) { return bind::show_bond(ctx.config(), a.device_id); },
                        [&](const BindRemove& a) { return bind::remove_bond(ctx.config_for_update(), a.device_id); },
                        [&](const BindPath&) {
                          out::write_line_stdout(zv::ble::storage::bonds::bond_file_path().string());
                          return ok();
                        },
                    },
                    cmd);
}

// Commands of the family that are not part of this build answer "not available".
struct NotHere {};

asio::awaitable<std::variant<CmdResult<void>, NotHere>> dispatch(BleCommand command, app::Context& ctx) {
  const bool json = ctx.json();
  if (auto* a = std::get_if<ScanArgs>(&command)) co_return co_await access::scan(ctx.ble(), *a, json);
  if (auto* a = std::get_if<InfoArgs>(&command)) co_return co_await access::info(ctx.ble(), ctx.config(), *a);
  if (auto* a = std::get_if<HandshakeArgs>(&command))
    co_return co_await handshake::run(ctx.ble(), ctx.config_for_update(), *a, json);
  if (auto* a = std::get_if<BleBindCommand>(&command)) co_return run_bind(*a, ctx);
  if (auto* a = std::get_if<BleModeCommand>(&command))
    co_return co_await mode::set(ctx.ble(), ctx.config(), std::get<ModeSetArgs>(*a), json);
  if (auto* a = std::get_if<BleControlCommand>(&command))
    co_return co_await control::run(ctx.ble(), ctx.config(), *a, json);
  if (auto* a = std::get_if<Connect>(&command)) co_return co_await access::connect(ctx.ble(), ctx.config(), a->args);
  if (auto* a = std::get_if<Disconnect>(&command))
    co_return co_await access::disconnect(ctx.ble(), ctx.config(), a->args);
  if (auto* a = std::get_if<ReadArgs>(&command)) co_return co_await access::read(ctx.ble(), ctx.config(), *a, json);
  if (auto* a = std::get_if<WriteArgs>(&command)) co_return co_await access::write(ctx.ble(), ctx.config(), *a);
  if (auto* a = std::get_if<MonitorArgs>(&command)) co_return co_await access::monitor(ctx.ble(), ctx.config(), *a);
  if (auto* a = std::get_if<DeviceInfoArgs>(&command))
    co_return co_await access::device_info(ctx.ble(), ctx.config(), *a, json);
  if (auto* a = std::get_if<BleLegacyCommand>(&command))
    co_return co_await access::legacy(ctx.ble(), ctx.config(), *a, json);
  if (auto* a = std::get_if<BleDfuCommand>(&command)) co_return co_await dfu::run(ctx.ble(), ctx.config(), *a, json);
  if (auto* a = std::get_if<BleHidCommand>(&command)) {
    auto request = hid::build_request(*a, json);
    if (!request) co_return std::unexpected(request.error());
    co_return co_await hid::send_reports(ctx.ble(), ctx.config(), std::move(*request));
  }
  if (auto* a = std::get_if<BleLogCommand>(&command)) {
    if (std::holds_alternative<LogPath>(*a)) {
      out::write_line_stdout(zv::ble::storage::ble_log::log_settings().string());
      co_return ok();
    }
    if (std::holds_alternative<LogClear>(*a)) co_return log::clear_log();
    const auto& t = std::get<LogTail>(*a);
    co_return co_await log::tail(zv::ble::storage::ble_log::log_settings(), t.lines, t.follow);
  }
  if (auto* a = std::get_if<BleOndrelCommand>(&command)) co_return co_await ondrel::run(std::move(*a), ctx);
  if (auto* a = std::get_if<SessionArgs>(&command)) {
    session::SessionServices services{ctx.ble(), &ctx.config(), [&ctx] { return ctx.cloud(); }, &ctx};
    co_return co_await session::run(std::move(*a), json, std::move(services));
  }
  if (auto* a = std::get_if<PeripheralCommand>(&command)) {
    if (auto* uuid = std::get_if<PeripheralUuid>(a)) co_return peripheral::print_dynamic_uuid(uuid->session_key);
    co_return co_await peripheral::start(ctx.ble(), ctx.config(), std::get<PeripheralStartArgs>(*a));
  }
  if (auto* a = std::get_if<EventsArgs>(&command)) co_return co_await daemon::events(*a, json);
  co_return NotHere{};
}

}  // namespace

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, app::Context& ctx) {
  auto args = parse_ble_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  if (auto* d = std::get_if<BleDaemonCommand>(&args->command)) {
    BleDaemonCommand command = std::move(*d);
    co_return co_await daemon::run(std::move(command), ctx);
  }
  if (auto* j = std::get_if<jc2::Jc2Command>(&args->command)) {
    jc2::Jc2Command command = std::move(*j);
    co_return co_await jc2::run(std::move(command), ctx);
  }
  if (auto* m = std::get_if<BleMacroCommand>(&args->command))
    co_return co_await macro_cmd::run(ctx.ble(), std::move(*m), ctx.json());
  auto result = co_await dispatch(std::move(args->command), ctx);
  if (std::holds_alternative<NotHere>(result)) co_return ctx.not_available();
  co_return finish(std::get<CmdResult<void>>(result));
}

}  // namespace zv::cli::commands::ble
