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
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/macro/ble_macro.hpp>

namespace zv::cli::commands::ble {
namespace {

using app::Context;
using app::Subcommand;
using app::Subcommands;
using common::CmdResult;
namespace out = zv::cli::output;

// The status of a command that answers with a result: 0, or 1 after its error on stderr.
int finish(const CmdResult<void>& r) {
  if (r) return 0;
  out::write_line_stderr("Error: " + r.error().message);
  return 1;
}

int print_line(const std::string& line) {
  out::write_line_stdout(line);
  return 0;
}

// ---- device access -------------------------------------------------------------

asio::awaitable<int> run_scan(ScanArgs a, Context& ctx) {
  co_return finish(co_await access::scan(ctx.ble(), a, ctx.json()));
}
asio::awaitable<int> run_info(InfoArgs a, Context& ctx) {
  co_return finish(co_await access::info(ctx.ble(), ctx.config(), std::move(a)));
}
asio::awaitable<int> run_handshake(HandshakeArgs a, Context& ctx) {
  auto& store = ctx.config_for_update();
  // The legacy session on the new bond: no cloud, no account route.
  handshake::IntoSession into_session = [&ctx, &store](SessionArgs session_args) {
    session::SessionServices services{ctx.ble(), &store, {}, nullptr, ctx.voice_maker()};
    return session::run(std::move(session_args), ctx.json(), std::move(services));
  };
  co_return finish(co_await handshake::run(ctx.ble(), store, std::move(a), ctx.json(), into_session));
}
asio::awaitable<int> run_session(SessionArgs a, Context& ctx) {
  session::SessionServices services{ctx.ble(), &ctx.config(), [&ctx] { return ctx.cloud(); }, &ctx, ctx.voice_maker()};
  co_return finish(co_await session::run(std::move(a), ctx.json(), std::move(services)));
}
asio::awaitable<int> run_device_info(DeviceInfoArgs a, Context& ctx) {
  co_return finish(co_await access::device_info(ctx.ble(), ctx.config(), std::move(a), ctx.json()));
}
asio::awaitable<int> run_connect(IdArgs a, Context& ctx) {
  co_return finish(co_await access::connect(ctx.ble(), ctx.config(), std::move(a)));
}
asio::awaitable<int> run_disconnect(IdArgs a, Context& ctx) {
  co_return finish(co_await access::disconnect(ctx.ble(), ctx.config(), std::move(a)));
}
asio::awaitable<int> run_read(ReadArgs a, Context& ctx) {
  co_return finish(co_await access::read(ctx.ble(), ctx.config(), std::move(a), ctx.json()));
}
asio::awaitable<int> run_write(WriteArgs a, Context& ctx) {
  co_return finish(co_await access::write(ctx.ble(), ctx.config(), std::move(a)));
}
asio::awaitable<int> run_monitor(MonitorArgs a, Context& ctx) {
  co_return finish(co_await access::monitor(ctx.ble(), ctx.config(), std::move(a)));
}

// ---- bind, mode, control ----------------------------------------------------------

int run_bind_list(Context& ctx) { return finish(bind::print_bond_list(ctx.json())); }
int run_bind_show(BondArgs a, Context& ctx) { return finish(bind::show_bond(ctx.config(), a.device_id)); }
int run_bind_remove(BondArgs a, Context& ctx) {
  return finish(bind::remove_bond(ctx.config_for_update(), a.device_id));
}
int run_bind_path() { return print_line(zv::ble::storage::bonds::bond_file_path().string()); }

Subcommands bind_subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "list", .about = "List all bonded Ondrels", .run = run_with<run_bind_list>},
      {.word = "show",
       .about = "Show full bond record (including session key)",
       .grammar = bond_argument,
       .read = check_with<read_bond>,
       .run = run_with<read_bond, run_bind_show>},
      {.word = "remove",
       .about = "Forget a bonded Ondrel (does not reset the Ondrel itself)",
       .grammar = bond_argument,
       .read = check_with<read_bond>,
       .run = run_with<read_bond, run_bind_remove>},
      {.word = "path", .about = "Print the `bonds.json` location", .run = run_with<run_bind_path>},
  };
  return rows;
}

asio::awaitable<int> run_mode_set(ModeSetArgs a, Context& ctx) {
  co_return finish(co_await mode::set(ctx.ble(), ctx.config(), std::move(a), ctx.json()));
}

Subcommands mode_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "set",
       .about = "Switch device mode. `mode = kbm | nspro | xbox360`",
       .grammar = mode_set_arguments,
       .read = app::check_with<read_mode_set>,
       .run = app::run_with<read_mode_set, run_mode_set>},
  };
  return rows;
}

// (The commands are named before the co_await: g++ 12 destroys a braced temporary in the
// awaited call's arguments twice.)
template <class Query>
asio::awaitable<int> run_control(ControlWaitArgs a, Context& ctx) {
  BleControlCommand command{Query{std::move(a)}};
  co_return finish(co_await control::run(ctx.ble(), ctx.config(), std::move(command), ctx.json()));
}
asio::awaitable<int> run_control_reboot(ControlRebootArgs a, Context& ctx) {
  BleControlCommand command{ControlReboot{std::move(a)}};
  co_return finish(co_await control::run(ctx.ble(), ctx.config(), std::move(command), ctx.json()));
}

Subcommands control_subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "status",
       .about = "Query Ondrel status over BLE INFO",
       .grammar = add_control_wait_args,
       .read = check_with<read_control_wait>,
       .run = run_with<read_control_wait, run_control<ControlStatus>>},
      {.word = "capabilities",
       .about = "Query Ondrel capabilities over BLE INFO",
       .grammar = add_control_wait_args,
       .read = check_with<read_control_wait>,
       .run = run_with<read_control_wait, run_control<ControlCapabilities>>},
      {.word = "mode",
       .about = "Query current USB HID device type over BLE INFO",
       .grammar = add_control_wait_args,
       .read = check_with<read_control_wait>,
       .run = run_with<read_control_wait, run_control<ControlMode>>},
      {.word = "reboot",
       .about = "Reboot the Ondrel over BLE INFO",
       .grammar = control_reboot_arguments,
       .read = check_with<read_control_reboot>,
       .run = run_with<read_control_reboot, run_control_reboot>},
  };
  return rows;
}

// ---- dfu, log, daemon, events, peripheral ----------------------------------------------

asio::awaitable<int> run_dfu(BleDfuCommand c, Context& ctx) {
  co_return finish(co_await dfu::run(ctx.ble(), ctx.config(), std::move(c), ctx.json()));
}

int run_log_path() { return print_line(zv::ble::storage::ble_log::log_settings().string()); }
asio::awaitable<int> run_log_tail(LogTail t, Context&) {
  co_return finish(co_await log::tail(zv::ble::storage::ble_log::log_settings(), t.lines, t.follow));
}
int run_log_clear() { return finish(log::clear_log()); }

Subcommands log_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "path", .about = "Print the `ble.log` location", .run = app::run_with<run_log_path>},
      {.word = "tail",
       .about = "Print the tail of the log; optionally follow",
       .grammar = log_tail_arguments,
       .read = app::check_with<read_log_tail>,
       .run = app::run_with<read_log_tail, run_log_tail>},
      {.word = "clear", .about = "Truncate the log", .run = app::run_with<run_log_clear>},
  };
  return rows;
}

asio::awaitable<int> run_daemon_start(DaemonStartArgs a, Context& ctx) {
  return daemon::run(BleDaemonCommand{std::move(a)}, ctx);
}
template <class Word>
asio::awaitable<int> run_daemon(Context& ctx) {
  return daemon::run(BleDaemonCommand{Word{}}, ctx);
}

Subcommands daemon_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "start",
       .about = "Start the long-lived BLE daemon (advertising + GATT stay alive across CLI calls)",
       .grammar = daemon_start_arguments,
       .read = app::check_with<read_daemon_start>,
       .run = app::run_with<read_daemon_start, run_daemon_start>},
      {.word = "stop", .about = "Stop a running daemon (SIGTERM)", .run = app::run_with<run_daemon<DaemonStop>>},
      {.word = "status",
       .about = "Show daemon status (pid, socket, uptime, peripheral/ondrel state)",
       .run = app::run_with<run_daemon<DaemonStatus>>},
      {.word = "socket-path",
       .about = "Print the daemon socket path",
       .run = app::run_with<run_daemon<DaemonSocketPath>>},
  };
  return rows;
}

asio::awaitable<int> run_events(EventsArgs a, Context& ctx) {
  co_return finish(co_await daemon::events(std::move(a), ctx.json()));
}

asio::awaitable<int> run_peripheral_start(PeripheralStartArgs a, Context& ctx) {
  co_return finish(co_await peripheral::start(ctx.ble(), ctx.config(), std::move(a)));
}
int run_peripheral_uuid(PeripheralUuid a) { return finish(peripheral::print_dynamic_uuid(a.session_key)); }

Subcommands peripheral_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "start",
       .about = "Advertise as a Peripheral with a session-key embedded UUID",
       .grammar = peripheral_start_arguments,
       .read = app::check_with<read_peripheral_start>,
       .run = app::run_with<read_peripheral_start, run_peripheral_start>},
      {.word = "uuid",
       .about = "Compute the dynamic advertising UUID for a given session key (offline)",
       .grammar = peripheral_uuid_arguments,
       .read = app::check_with<read_peripheral_uuid>,
       .run = app::run_with<read_peripheral_uuid, run_peripheral_uuid>},
  };
  return rows;
}

// ---- the subtrees of their own ----------------------------------------------------------

asio::awaitable<int> run_ondrel(BleOndrelCommand c, Context& ctx) {
  co_return finish(co_await ondrel::run(std::move(c), ctx));
}
asio::awaitable<int> run_hid(BleHidCommand c, Context& ctx) {
  auto request = hid::build_request(c, ctx.json());
  if (!request) co_return finish(std::unexpected(request.error()));
  co_return finish(co_await hid::send_reports(ctx.ble(), ctx.config(), std::move(*request)));
}
asio::awaitable<int> run_jc2(jc2::Jc2Command c, Context& ctx) { return jc2::run(std::move(c), ctx); }
asio::awaitable<int> run_macro(BleMacroCommand c, Context& ctx) {
  return macro_cmd::run(ctx.ble(), std::move(c), ctx.out());
}

// ---- legacy ----------------------------------------------------------------------------

template <class Legacy>
asio::awaitable<int> run_legacy(Legacy a, Context& ctx) {
  BleLegacyCommand command{std::move(a)};
  co_return finish(co_await access::legacy(ctx.ble(), ctx.config(), std::move(command), ctx.json()));
}

Subcommands legacy_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "read",
       .about = "Connect to a legacy Ondrel and read device ID + firmware version",
       .grammar = legacy_read_arguments,
       .read = app::check_with<read_legacy_read>,
       .run = app::run_with<read_legacy_read, run_legacy<LegacyRead>>},
      {.word = "scan",
       .about = "Scan specifically for legacy Ondrels (localName \"Tarnwise Link\")",
       .grammar = legacy_scan_arguments,
       .read = app::check_with<read_legacy_scan>,
       .run = app::run_with<read_legacy_scan, run_legacy<LegacyScan>>},
  };
  return rows;
}

}  // namespace

Subcommands subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "scan",
       .about = "Scan for nearby Ondrel devices (decodes manufacturer ad data)",
       .grammar = scan_arguments,
       .read = check_with<read_scan>,
       .run = run_with<read_scan, run_scan>},
      {.word = "info",
       .about = "List services and characteristics for a device",
       .grammar = info_arguments,
       .read = check_with<read_info>,
       .run = run_with<read_info, run_info>},
      {.word = "handshake",
       .about = "Perform Ondrel session-key handshake",
       .grammar = handshake_arguments,
       .read = check_with<read_handshake>,
       .run = run_with<read_handshake, run_handshake>},
      {.word = "session",
       .about = "Interactive BLE session \xE2\x80\x94 REPL for key/text/mouse/mode",
       .grammar = session_arguments,
       .read = check_with<read_session>,
       .run = run_with<read_session, run_session>},
      {.word = "bind", .about = "Manage bonded Ondrels (~/.zentravoke/bonds.json)", .below = bind_subcommands},
      {.word = "mode", .about = "USB HID device-type switching (KBM / NSPro / Xbox360)", .below = mode_subcommands},
      {.word = "device-info",
       .about = "Read Device ID and firmware version (no session-key write)",
       .grammar = target_argument,
       .read = check_with<read_device_info>,
       .run = run_with<read_device_info, run_device_info>},
      {.word = "control",
       .about = "BLE control plane parity for Ondrel status/capabilities/reboot/mode",
       .below = control_subcommands},
      {.word = "connect",
       .about = "Connect to a device (then exit \xE2\x80\x94 useful for pairing)",
       .grammar = target_argument,
       .read = check_with<read_target>,
       .run = run_with<read_target, run_connect>},
      {.word = "disconnect",
       .about = "Force-disconnect a device (if still held by this process)",
       .grammar = target_argument,
       .read = check_with<read_target>,
       .run = run_with<read_target, run_disconnect>},
      {.word = "read",
       .about = "Read a characteristic value",
       .grammar = read_arguments,
       .read = check_with<read_read>,
       .run = run_with<read_read, run_read>},
      {.word = "write",
       .about = "Write bytes to a characteristic",
       .grammar = write_arguments,
       .read = check_with<read_write>,
       .run = run_with<read_write, run_write>},
      {.word = "monitor",
       .about = "Subscribe to a characteristic and print notifications live",
       .grammar = monitor_arguments,
       .read = check_with<read_monitor>,
       .run = run_with<read_monitor, run_monitor>},
      {.word = "dfu",
       .about = "Firmware upgrade (MCU Manager / SMP)",
       .grammar = dfu_arguments,
       .read = check_with<read_ble_dfu>,
       .run = run_with<read_ble_dfu, run_dfu>},
      {.word = "log", .about = "Inspect the BLE structured event log", .below = log_subcommands},
      {.word = "daemon",
       .about = "Long-lived BLE daemon (advertising + GATT persist across CLI calls)",
       .below = daemon_subcommands},
      {.word = "events",
       .about = "Subscribe to live daemon events (INFO_RX, subscription updates, \xE2\x80\xA6)",
       .grammar = events_arguments,
       .read = check_with<read_events>,
       .run = run_with<read_events, run_events>},
      {.word = "peripheral",
       .about = "Run as BLE Peripheral so Ondrel can reconnect (macOS)",
       .below = peripheral_subcommands},
      {.word = "ondrel",
       .about = "Manage Ondrel cloud binding, runtime authorization, and persistent DFU",
       .grammar = ondrel_arguments,
       .read = check_with<read_ble_ondrel>,
       .run = run_with<read_ble_ondrel, run_ondrel>},
      {.word = "hid",
       .about = "Send HID reports to Ondrel (Peripheral mode)",
       .grammar = hid_arguments,
       .read = check_with<read_ble_hid>,
       .run = run_with<read_ble_hid, run_hid>},
      {.word = "jc2",
       .about = "JoyCon2 full-lifecycle BLE control (activate/scan/mapping/passthrough)",
       .grammar = jc2_arguments,
       .read = check_with<jc2::read_jc2>,
       .run = run_with<jc2::read_jc2, run_jc2>},
      {.word = "macro",
       .about = "Ondrel-level macro configuration over BLE INFO control",
       .grammar = macro_arguments,
       .read = check_with<read_ble_macro>,
       .run = run_with<read_ble_macro, run_macro>},
      {.word = "legacy",
       .about = "Pre-0.7 firmware utilities (legacy device-info reader)",
       .below = legacy_subcommands},
  };
  return rows;
}

}  // namespace zv::cli::commands::ble
