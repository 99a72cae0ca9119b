#include <zv/cli/grammar/ble/ble_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

#include "read_level.hpp"

namespace zv::cli::commands::ble {

using namespace zv::cli::grammar_kit;

namespace {

constexpr const char* service_help = "Service UUID";
constexpr const char* char_help = "Characteristic UUID";

// ---- building ----------------------------------------------------------------

Command service_char(Command c, bool with_help) {
  Arg s = Arg::option("service").short_name('s').required(true);
  Arg ch = Arg::option("char").short_name('c').required(true);
  if (with_help) {
    s.help(service_help);
    ch.help(char_help);
  }
  return std::move(c).arg(std::move(s)).arg(std::move(ch));
}

Command device_access(Command ble) {
  return std::move(ble)
      .subcommand(grouped("ScanArgs",
                          sub("scan", "Scan for nearby Ondrel devices (decodes manufacturer ad data)")
                              .arg(u64_opt("timeout", "10").short_name('t').help("Scan duration in seconds"))
                              .arg(Arg::flag("all").short_name('a').help("Show all BLE devices, not just Ondrels"))))
      .subcommand(grouped("InfoArgs", sub("info", "List services and characteristics for a device")
                                          .arg(target_pos())
                                          .arg(u64_opt("timeout", "10").short_name('t').help("Find timeout in seconds"))));
}

Command bind_cmd() {
  return branch("bind", "Manage bonded Ondrels (~/.zentravoke/bonds.json)")
      .subcommand(sub("list", "List all bonded Ondrels"))
      .subcommand(sub("show", "Show full bond record (including session key)").arg(Arg::positional("device_id")))
      .subcommand(sub("remove", "Forget a bonded Ondrel (does not reset the Ondrel itself)")
                      .arg(Arg::positional("device_id")))
      .subcommand(sub("path", "Print the `bonds.json` location"));
}

Command mode_cmd() {
  return branch("mode", "USB HID device-type switching (KBM / NSPro / Xbox360)")
      .subcommand(grouped("ModeSetArgs", sub("set", "Switch device mode. `mode = kbm | nspro | xbox360`")
                                             .arg(Arg::positional("mode").required(true).help(
                                                 "Target mode: kbm | nspro | xbox360"))
                                             .arg(device_id_opt())
                                             .arg(session_key_opt())
                                             .arg(u64_opt("wait", "45").help(
                                                 "Seconds to wait for Ondrel to subscribe INFO_TX"))
                                             .arg(Arg::flag("debug"))));
}

Command control_cmd() {
  return branch("control", "BLE control plane parity for Ondrel status/capabilities/reboot/mode")
      .subcommand(add_control_wait_args(sub("status", "Query Ondrel status over BLE INFO")))
      .subcommand(add_control_wait_args(sub("capabilities", "Query Ondrel capabilities over BLE INFO")))
      .subcommand(add_control_wait_args(sub("mode", "Query current USB HID device type over BLE INFO")))
      .subcommand(grouped("ControlRebootArgs",
                          sub("reboot", "Reboot the Ondrel over BLE INFO")
                              .arg(device_id_opt())
                              .arg(session_key_opt())
                              .arg(Arg::option("delay").integer(IntKind::u8).default_value("0").help(
                                  "Delay in seconds before rebooting (firmware currently treats this as advisory)"))
                              .arg(u64_opt("wait", "45").help("Seconds to wait for Ondrel connection and ACK"))));
}

Command char_access(Command ble) {
  return std::move(ble)
      .subcommand(grouped("IdArgs", sub("connect", "Connect to a device (then exit \xE2\x80\x94 useful for pairing)")
                                        .arg(target_pos())))
      .subcommand(grouped("IdArgs", sub("disconnect", "Force-disconnect a device (if still held by this process)")
                                        .arg(target_pos())))
      .subcommand(grouped("ReadArgs", service_char(sub("read", "Read a characteristic value").arg(target_pos()), true)))
      .subcommand(grouped("WriteArgs",
                          service_char(sub("write", "Write bytes to a characteristic").arg(target_pos()), true)
                              .arg(Arg::option("hex").short_name('x').required(true).help(
                                  "Bytes to write, hex (e.g. `0x0102` or `0102`)"))
                              .arg(Arg::flag("no_response").help("Use write-without-response"))))
      .subcommand(grouped("MonitorArgs",
                          service_char(sub("monitor", "Subscribe to a characteristic and print notifications live")
                                           .arg(target_pos()),
                                       false)));
}

Command log_cmd() {
  return branch("log", "Inspect the BLE structured event log")
      .subcommand(sub("path", "Print the `ble.log` location"))
      .subcommand(sub("tail", "Print the tail of the log; optionally follow")
                      .arg(u64_opt("lines", "50").short_name('n'))
                      .arg(Arg::flag("follow").short_name('f')))
      .subcommand(sub("clear", "Truncate the log"));
}

Command legacy_cmd() {
  return branch("legacy", "Pre-0.7 firmware utilities (legacy device-info reader)")
      .subcommand(sub("read", "Connect to a legacy Ondrel and read device ID + firmware version")
                      .arg(target_pos())
                      .arg(u64_opt("timeout", "5")))
      .subcommand(sub("scan", "Scan specifically for legacy Ondrels (localName \"Tarnwise Link\")")
                      .arg(u64_opt("timeout", "10").short_name('t')));
}

// An entry word that holds a subtree built elsewhere.
Command entry(std::string word, std::string about, Command (*add)(Command)) {
  return requires_subcommand(add(Command(std::move(word)))).about(std::move(about));
}

// ---- reading -------------------------------------------------------------------

template <class Outer, class Inner>
std::expected<Outer, ReadError> lift(std::expected<Inner, ReadError> e) {
  if (!e) return std::unexpected(e.error());
  return Outer{std::move(*e)};
}

std::optional<BleBindCommand> read_bind(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "list") return BindList{};
  if (n == "show") return BindShow{r.get<OptText>("device_id")};
  if (n == "remove") return BindRemove{r.get<OptText>("device_id")};
  if (n == "path") return BindPath{};
  return std::nullopt;
}

std::optional<BleModeCommand> read_mode(std::string_view n, Reader& r, const ArgMatches&) {
  if (n != "set") return std::nullopt;
  return ModeSetArgs{.mode = r.get<std::string>("mode"),
                     .device_id = r.get<OptText>("device_id"),
                     .session_key = r.get<OptText>("session_key"),
                     .wait = r.get<std::uint64_t>("wait"),
                     .debug = r.get<bool>("debug")};
}

std::optional<BleControlCommand> read_control(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "status") return ControlStatus{read_control_wait_args(r)};
  if (n == "capabilities") return ControlCapabilities{read_control_wait_args(r)};
  if (n == "mode") return ControlMode{read_control_wait_args(r)};
  if (n == "reboot")
    return ControlReboot{{.device_id = r.get<OptText>("device_id"),
                          .session_key = r.get<OptText>("session_key"),
                          .delay = r.get<std::uint8_t>("delay"),
                          .wait = r.get<std::uint64_t>("wait")}};
  return std::nullopt;
}

std::optional<BleLogCommand> read_log(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "path") return LogPath{};
  if (n == "tail") return LogTail{.lines = r.get<std::uint64_t>("lines"), .follow = r.get<bool>("follow")};
  if (n == "clear") return LogClear{};
  return std::nullopt;
}

std::optional<BleLegacyCommand> read_legacy(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "read") return LegacyRead{.target = r.get<OptText>("target"), .timeout = r.get<std::uint64_t>("timeout")};
  if (n == "scan") return LegacyScan{.timeout = r.get<std::uint64_t>("timeout")};
  return std::nullopt;
}

constexpr const char* ondrel_about = "Manage Ondrel cloud binding, runtime authorization, and persistent DFU";
constexpr const char* hid_about = "Send HID reports to Ondrel (Peripheral mode)";
constexpr const char* jc2_about = "JoyCon2 full-lifecycle BLE control (activate/scan/mapping/passthrough)";
constexpr const char* macro_about = "Ondrel-level macro configuration over BLE INFO control";

}  // namespace

// ---- public builders -------------------------------------------------------------

Command add_control_wait_args(Command c) {
  return grouped("ControlWaitArgs", std::move(c)
                                        .arg(device_id_opt())
                                        .arg(session_key_opt())
                                        .arg(u64_opt("wait", "45").help("Seconds to wait for Ondrel connection and ACK")));
}

ControlWaitArgs read_control_wait_args(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .wait = r.get<std::uint64_t>("wait")};
}

Command build_ble_tree(Command ble) {
  ble.group(ArgGroup("BleArgs"));
  Command with_device_access = device_access(std::move(ble));
  with_device_access.subcommand(handshake_command())
      .subcommand(session_command())
      .subcommand(bind_cmd())
      .subcommand(mode_cmd())
      .subcommand(grouped("DeviceInfoArgs", sub("device-info", "Read Device ID and firmware version (no session-key write)")
                                                .arg(target_pos())))
      .subcommand(control_cmd());
  Command all = char_access(std::move(with_device_access));
  all.subcommand(dfu_command())
      .subcommand(log_cmd())
      .subcommand(daemon_command())
      .subcommand(events_command())
      .subcommand(peripheral_command())
      .subcommand(entry("ondrel", ondrel_about, add_ble_ondrel_subcommands))
      .subcommand(entry("hid", hid_about, add_ble_hid_subcommands))
      .subcommand(entry("jc2", jc2_about, jc2::add_jc2_subcommands))
      .subcommand(entry("macro", macro_about, add_ble_macro_subcommands))
      .subcommand(legacy_cmd());
  return requires_subcommand(std::move(all))
      .about("BLE \xE2\x80\x94 scan / handshake / Peripheral session / DFU / bond management")
      .long_about("");
}

std::expected<BleCommand, ReadError> read_ble_tree(const ArgMatches& ble) {
  Reader top{ble};
  std::string_view n = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const ArgMatches& sm = ble.subcommand_matches();
  Reader r{sm};
  if (n == "scan") return finish_with(r, BleCommand{ScanArgs{.timeout = r.get<std::uint64_t>("timeout"), .all = r.get<bool>("all")}});
  if (n == "info")
    return finish_with(r, BleCommand{InfoArgs{.target = r.get<OptText>("target"), .timeout = r.get<std::uint64_t>("timeout")}});
  if (n == "handshake") return finish_with(r, BleCommand{read_handshake_args(r)});
  if (n == "session") return finish_with(r, BleCommand{read_session_args(r)});
  if (n == "bind") return lift<BleCommand>(read_sub<BleBindCommand>(sm, read_bind));
  if (n == "mode") return lift<BleCommand>(read_sub<BleModeCommand>(sm, read_mode));
  if (n == "device-info") return finish_with(r, BleCommand{DeviceInfoArgs{r.get<OptText>("target")}});
  if (n == "control") return lift<BleCommand>(read_sub<BleControlCommand>(sm, read_control));
  if (n == "connect") return finish_with(r, BleCommand{Connect{IdArgs{r.get<OptText>("target")}}});
  if (n == "disconnect") return finish_with(r, BleCommand{Disconnect{IdArgs{r.get<OptText>("target")}}});
  if (n == "read" || n == "monitor") {
    OptText target = r.get<OptText>("target");
    std::string service = r.get<std::string>("service");
    std::string ch = r.get<std::string>("char");
    if (n == "read") return finish_with(r, BleCommand{ReadArgs{std::move(target), std::move(service), std::move(ch)}});
    return finish_with(r, BleCommand{MonitorArgs{std::move(target), std::move(service), std::move(ch)}});
  }
  if (n == "write")
    return finish_with(r, BleCommand{WriteArgs{.target = r.get<OptText>("target"),
                                               .service = r.get<std::string>("service"),
                                               .char_ = r.get<std::string>("char"),
                                               .hex = r.get<std::string>("hex"),
                                               .no_response = r.get<bool>("no_response")}});
  if (n == "dfu") return lift<BleCommand>(read_ble_dfu(sm));
  if (n == "log") return lift<BleCommand>(read_sub<BleLogCommand>(sm, read_log));
  if (n == "daemon") return lift<BleCommand>(read_ble_daemon(sm));
  if (n == "events") return finish_with(r, BleCommand{read_events_args(r)});
  if (n == "peripheral") return lift<BleCommand>(read_ble_peripheral(sm));
  if (n == "ondrel") return lift<BleCommand>(read_ble_ondrel(sm));
  if (n == "hid") return lift<BleCommand>(read_ble_hid(sm));
  if (n == "jc2") return lift<BleCommand>(jc2::read_jc2(sm));
  if (n == "macro") return lift<BleCommand>(read_ble_macro(sm));
  if (n == "legacy") return lift<BleCommand>(read_sub<BleLegacyCommand>(sm, read_legacy));
  return std::unexpected(zv::args::unrecognized_subcommand_error(n));
}

}  // namespace zv::cli::commands::ble
