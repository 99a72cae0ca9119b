#include <zv/cli/ble/family.hpp>

#include <zv/ble/storage/ble_log.hpp>
#include <zv/ble/storage/bonds.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/access.hpp>
#include <zv/cli/ble/bind.hpp>
#include <zv/cli/ble/control.hpp>
#include <zv/cli/ble/daemon.hpp>
#include <zv/cli/ble/events.hpp>
#include <zv/cli/ble/finished.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble/handshake.hpp>
#include <zv/cli/ble/hid.hpp>
#include <zv/cli/ble/log.hpp>
#include <zv/cli/ble/ondrel/commands.hpp>
#include <zv/cli/ble/peripheral.hpp>
#include <zv/cli/ble_jc2/run.hpp>
#include <zv/cli/ble_link/dfu.hpp>
#include <zv/cli/ble_session/entry.hpp>
#include <zv/cli/macro/ble_macro.hpp>
#include <zv/cli/printers/ondrel_control.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::cli::commands::ble {
namespace {

using app::Context;
using app::Subcommand;
using app::Subcommands;
using link::CmdResult;
namespace out = zv::cli::app::output;

int print_line(const std::string& line) {
  out::write_line_stdout(line);
  return 0;
}

// ---- device access -------------------------------------------------------------

asio::awaitable<int> run_handshake(HandshakeArgs a, Context& ctx) {
  // The legacy session on the new bond: no cloud, no account route.
  handshake::IntoSession into_session = [&ctx](SessionArgs session_args) {
    session::SessionServices services{ctx.ble(), &ctx.config(), {}, nullptr, ctx.voice_maker()};
    return session::run(std::move(session_args), ctx.json(), std::move(services));
  };
  co_return finish(co_await handshake::run(ctx, std::move(a), into_session));
}
asio::awaitable<int> run_session(SessionArgs a, Context& ctx) {
  session::SessionServices services{ctx.ble(), &ctx.config(), [&ctx] { return ctx.cloud(); }, &ctx, ctx.voice_maker()};
  co_return finish(co_await session::run(std::move(a), ctx.json(), std::move(services)));
}

// ---- bind, mode, control ----------------------------------------------------------

int run_bind_list(Context& ctx) { return finish(bind::print_bond_list(ctx.out())); }
int run_bind_show(BondArgs a, Context& ctx) { return finish(bind::show_bond(ctx, a.device_id)); }
int run_bind_remove(BondArgs a, Context& ctx) { return finish(bind::remove_bond(ctx, a.device_id)); }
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

Subcommands mode_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "set",
       .about = "Switch device mode. `mode = kbm | nspro | xbox360`",
       .grammar = mode_set_arguments,
       .read = app::check_with<read_mode_set>,
       .run = app::run_with<read_mode_set, finished<mode::set, ModeSetArgs>>},
  };
  return rows;
}

// The INFO queries with a record: one generic command, each query described here.
namespace oi = zv::protocol::ondrel_info;
constexpr const control::InfoQuery& capabilities_query =
    control::info_query_of<oi::OndrelCapabilitiesAck, oi::ONDREL_CAPABILITIES_REQ, oi::ONDREL_CAPABILITIES_ACK,
                           printers::ble_capabilities_line, printers::ble_capabilities_json>;

Subcommands control_subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "status",
       .about = "Query Ondrel status over BLE INFO",
       .grammar = add_control_wait_args,
       .read = check_with<read_control_wait>,
       .run = run_with<read_control_wait, finished<control::status, ControlWaitArgs>>},
      {.word = "capabilities",
       .about = "Query Ondrel capabilities over BLE INFO",
       .grammar = add_control_wait_args,
       .read = check_with<read_control_wait>,
       .run = run_with<read_control_wait, finished<control::asked<capabilities_query>, ControlWaitArgs>>},
      {.word = "mode",
       .about = "Query current USB HID device type over BLE INFO",
       .grammar = add_control_wait_args,
       .read = check_with<read_control_wait>,
       .run = run_with<read_control_wait, finished<control::mode, ControlWaitArgs>>},
      {.word = "reboot",
       .about = "Reboot the Ondrel over BLE INFO",
       .grammar = control_reboot_arguments,
       .read = check_with<read_control_reboot>,
       .run = run_with<read_control_reboot, finished<control::reboot, ControlRebootArgs>>},
  };
  return rows;
}

// ---- dfu, log, daemon, events, peripheral ----------------------------------------------

// Runners of the `ble dfu` words, which need the Bluetooth stack and the configuration only:
// of the record, or of the target alone.
template <auto Command, class Record>
asio::awaitable<int> dfu_finished(Record a, Context& ctx) {
  co_return finish(co_await Command(ctx.ble(), ctx.config(), std::move(a)));
}
template <auto Command>
asio::awaitable<int> dfu_target(IdArgs a, Context& ctx) {
  co_return finish(co_await Command(ctx.ble(), ctx.config(), std::move(a.target)));
}
int run_dfu_image_info(DfuImageInfo a, Context& ctx) { return finish(link::image_info(a.file, ctx.out())); }

Subcommands dfu_subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "image-info",
       .about = "Parse a firmware file locally and print version / hash",
       .grammar = dfu_image_info_arguments,
       .read = check_with<read_dfu_image_info>,
       .run = run_with<read_dfu_image_info, run_dfu_image_info>},
      {.word = "state",
       .about = "Query the current image slot state",
       .grammar = target_argument,
       .read = check_with<read_target>,
       .run = run_with<read_target, dfu_target<link::state>>},
      {.word = "echo",
       .about = "SMP echo (connectivity test)",
       .grammar = dfu_echo_arguments,
       .read = check_with<read_dfu_echo>,
       .run = run_with<read_dfu_echo, dfu_finished<link::echo, DfuEcho>>},
      {.word = "erase",
       .about = "Erase the secondary image slot",
       .grammar = target_argument,
       .read = check_with<read_target>,
       .run = run_with<read_target, dfu_target<link::erase>>},
      {.word = "confirm",
       .about = "Confirm the currently running image (prevents rollback)",
       .grammar = target_argument,
       .read = check_with<read_target>,
       .run = run_with<read_target, dfu_target<link::confirm>>},
      {.word = "reset",
       .about = "Reboot the device",
       .grammar = target_argument,
       .read = check_with<read_target>,
       .run = run_with<read_target, dfu_target<link::reset>>},
      {.word = "flash",
       .about = "Upload a firmware file and optionally test/confirm/reset",
       .grammar = dfu_flash_arguments,
       .read = check_with<read_dfu_flash>,
       .run = run_with<read_dfu_flash, dfu_finished<link::flash, DfuFlashArgs>>},
  };
  return rows;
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

Subcommands daemon_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "start",
       .about = "Start the long-lived BLE daemon (advertising + GATT stay alive across CLI calls)",
       .grammar = daemon_start_arguments,
       .read = app::check_with<read_daemon_start>,
       .run = app::run_with<read_daemon_start, daemon::start>},
      {.word = "stop", .about = "Stop a running daemon (SIGTERM)", .run = app::run_with<daemon::stop>},
      {.word = "status",
       .about = "Show daemon status (pid, socket, uptime, peripheral/ondrel state)",
       .run = app::run_with<daemon::status>},
      {.word = "socket-path", .about = "Print the daemon socket path", .run = app::run_with<daemon::socket_path>},
  };
  return rows;
}

int run_peripheral_uuid(PeripheralUuid a) { return finish(peripheral::print_dynamic_uuid(a.session_key)); }

Subcommands peripheral_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "start",
       .about = "Advertise as a Peripheral with a session-key embedded UUID",
       .grammar = peripheral_start_arguments,
       .read = app::check_with<read_peripheral_start>,
       .run = app::run_with<read_peripheral_start, finished<peripheral::start, PeripheralStartArgs>>},
      {.word = "uuid",
       .about = "Compute the dynamic advertising UUID for a given session key (offline)",
       .grammar = peripheral_uuid_arguments,
       .read = app::check_with<read_peripheral_uuid>,
       .run = app::run_with<read_peripheral_uuid, run_peripheral_uuid>},
  };
  return rows;
}

// ---- the subtree of its own ------------------------------------------------------------


// ---- hid, legacy ------------------------------------------------------------------------

template <class Args>
asio::awaitable<int> run_hid(Args a, Context& ctx) {
  auto request = hid::build_request(a);
  if (!request) co_return finish(std::unexpected(request.error()));
  co_return finish(co_await hid::send_reports(ctx, std::move(*request)));
}

Subcommands hid_subcommands() {
  using app::check_with;
  using app::run_with;
  static constexpr Subcommand rows[] = {
      {.word = "kbm",
       .about = "Send keyboard + mouse HID reports",
       .grammar = hid_kbm_arguments,
       .read = check_with<read_hid_kbm>,
       .run = run_with<read_hid_kbm, run_hid<HidKbmArgs>>},
      {.word = "nspro",
       .about = "Send Switch Pro controller HID report",
       .grammar = hid_nspro_arguments,
       .read = check_with<read_hid_nspro>,
       .run = run_with<read_hid_nspro, run_hid<HidNsProArgs>>},
      {.word = "xbox",
       .about = "Send Xbox360 controller HID report",
       .grammar = hid_xbox_arguments,
       .read = check_with<read_hid_xbox>,
       .run = run_with<read_hid_xbox, run_hid<HidXboxArgs>>},
      {.word = "raw",
       .about = "Send a raw HID report (hex bytes)",
       .grammar = hid_raw_arguments,
       .read = check_with<read_hid_raw>,
       .run = run_with<read_hid_raw, run_hid<HidRawArgs>>},
  };
  return rows;
}

Subcommands legacy_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "read",
       .about = "Connect to a legacy Ondrel and read device ID + firmware version",
       .grammar = legacy_read_arguments,
       .read = app::check_with<read_legacy_read>,
       .run = app::run_with<read_legacy_read, finished<access::legacy_read, LegacyRead>>},
      {.word = "scan",
       .about = "Scan specifically for legacy Ondrels (localName \"Tarnwise Link\")",
       .grammar = legacy_scan_arguments,
       .read = app::check_with<read_legacy_scan>,
       .run = app::run_with<read_legacy_scan, finished<access::legacy_scan, LegacyScan>>},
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
       .run = run_with<read_scan, finished<access::scan, ScanArgs>>},
      {.word = "info",
       .about = "List services and characteristics for a device",
       .grammar = info_arguments,
       .read = check_with<read_info>,
       .run = run_with<read_info, finished<access::info, InfoArgs>>},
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
       .run = run_with<read_device_info, finished<access::device_info, DeviceInfoArgs>>},
      {.word = "control",
       .about = "BLE control plane parity for Ondrel status/capabilities/reboot/mode",
       .below = control_subcommands},
      {.word = "connect",
       .about = "Connect to a device (then exit \xE2\x80\x94 useful for pairing)",
       .grammar = target_argument,
       .read = check_with<read_target>,
       .run = run_with<read_target, finished<access::connect, IdArgs>>},
      {.word = "disconnect",
       .about = "Force-disconnect a device (if still held by this process)",
       .grammar = target_argument,
       .read = check_with<read_target>,
       .run = run_with<read_target, finished<access::disconnect, IdArgs>>},
      {.word = "read",
       .about = "Read a characteristic value",
       .grammar = read_arguments,
       .read = check_with<read_read>,
       .run = run_with<read_read, finished<access::read, ReadArgs>>},
      {.word = "write",
       .about = "Write bytes to a characteristic",
       .grammar = write_arguments,
       .read = check_with<read_write>,
       .run = run_with<read_write, finished<access::write, WriteArgs>>},
      {.word = "monitor",
       .about = "Subscribe to a characteristic and print notifications live",
       .grammar = monitor_arguments,
       .read = check_with<read_monitor>,
       .run = run_with<read_monitor, finished<access::monitor, MonitorArgs>>},
      {.word = "dfu", .about = "Firmware upgrade (MCU Manager / SMP)", .below = dfu_subcommands},
      {.word = "log", .about = "Inspect the BLE structured event log", .below = log_subcommands},
      {.word = "daemon",
       .about = "Long-lived BLE daemon (advertising + GATT persist across CLI calls)",
       .below = daemon_subcommands},
      {.word = "events",
       .about = "Subscribe to live daemon events (INFO_RX, subscription updates, \xE2\x80\xA6)",
       .grammar = events_arguments,
       .read = check_with<read_events>,
       .run = run_with<read_events, finished<daemon::events, EventsArgs>>},
      {.word = "peripheral",
       .about = "Run as BLE Peripheral so Ondrel can reconnect (macOS)",
       .below = peripheral_subcommands},
      {.word = "ondrel",
       .about = "Manage Ondrel cloud binding, runtime authorization, and persistent DFU",
       .below = ondrel::subcommands},
      {.word = "hid", .about = "Send HID reports to Ondrel (Peripheral mode)", .below = hid_subcommands},
      {.word = "jc2",
       .about = "JoyCon2 full-lifecycle BLE control (activate/scan/mapping/passthrough)",
       .below = jc2::subcommands},
      {.word = "macro",
       .about = "Ondrel-level macro configuration over BLE INFO control",
       .below = macro::ble_subcommands},
      {.word = "legacy",
       .about = "Pre-0.7 firmware utilities (legacy device-info reader)",
       .below = legacy_subcommands},
  };
  return rows;
}

}  // namespace zv::cli::commands::ble
