#include <zv/cli/grammar/ble/ble_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ble {

using namespace zv::cli::grammar_kit;

// ---- session protocol ----------------------------------------------------------

namespace {
constexpr std::string_view protocol_words[] = {"auto", "latest", "dfu", "legacy"};
}

std::string_view name(SessionProtocol p) { return protocol_words[static_cast<std::size_t>(p)]; }

std::vector<std::string> protocol_possible_values() { return {std::begin(protocol_words), std::end(protocol_words)}; }

std::optional<SessionProtocol> parse_session_protocol(std::string_view word) {
  for (std::size_t i = 0; i < std::size(protocol_words); ++i)
    if (protocol_words[i] == word) return static_cast<SessionProtocol>(i);
  return std::nullopt;
}

std::vector<std::string> daemon_child_words(const DaemonStartArgs& a) {
  std::vector<std::string> w{"ble", "daemon", "start", "--foreground"};
  if (a.no_auto_reconnect) w.emplace_back("--no-auto-reconnect");
  if (a.device_id) {
    w.emplace_back("--device-id");
    w.push_back(*a.device_id);
  }
  if (a.session_key) {
    w.emplace_back("--session-key");
    w.push_back(*a.session_key);
  }
  if (a.local_name != default_local_name) {
    w.emplace_back("--local-name");
    w.push_back(a.local_name);
  }
  return w;
}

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

Command handshake_cmd() {
  return grouped(
      "HandshakeArgs",
      sub("handshake", "Perform Ondrel session-key handshake")
          .arg(target_pos())
          .arg(Arg::option("phone").help("Derive key from phone number (CN users)"))
          .arg(Arg::option("user_id").help("Derive key from an arbitrary user-id (Apple `sub` claim, etc.)"))
          .arg(Arg::flag("zero_key").help("Use 8 all-zero bytes as the session key (test mode)"))
          .arg(Arg::option("raw_hex").help("Use a raw 16-hex-char (8-byte) key directly"))
          .arg(Arg::flag("use_login").help("Derive from the phone number of the currently-logged-in CLI user"))
          .arg(Arg::option("device_type")
                   .help("Store the Ondrel USB device type before writing the session key")
                   .long_help("Store the Ondrel USB device type before writing the session key.\n\n"
                              "Supported values: kbm, nspro, xbox360. The type takes effect after the handshake "
                              "reboot, when the Ondrel re-enumerates USB."))
          .arg(Arg::flag("debug").help("Print every TX/RX BLE packet"))
          .arg(Arg::flag("session").help("After handshake, immediately enter interactive session mode"))
          .arg(Arg::option("session_log").help("Save the following BLE session output to a text log file"))
          .arg(Arg::option("batch").help("Run session commands from a file and exit (non-interactive)")));
}

Command session_cmd() {
  return grouped(
      "SessionArgs",
      sub("session", "Interactive BLE session \xE2\x80\x94 REPL for key/text/mouse/mode")
          .arg(device_id_opt())
          .arg(session_key_opt())
          .arg(Arg::option("batch").help("Run commands from a file then exit (non-interactive)"))
          .arg(Arg::option("session_log").help("Save BLE session input/output to a text log file"))
          .arg(Arg::flag("tui").help("Launch the opt-in full-screen TUI. Ignored for --batch, --json, non-TTY, and CI"))
          .arg(Arg::option("protocol")
                   .possible_values(protocol_possible_values())
                   .default_value("auto")
                   .help("Protocol generation to use. `auto` tries the latest account-binding protocol first, then "
                         "falls back to the legacy session-key protocol"))
          .arg(u64_opt("account_wait", "30").help("Seconds to wait for a latest-protocol Ondrel account session"))
          .arg(Arg::flag("new_ondrel").help("Search for a new latest-protocol Ondrel through the setup UUID"))
          .arg(Arg::flag("yes").short_name('y').help("Confirm binding an unbound latest-protocol Ondrel without prompting"))
          .arg(Arg::flag("auto_handshake")
                   .help("If the Ondrel is advertising in Peripheral mode, immediately run handshake. Default is false "
                         "so DFU can be chosen before session-key handshake"))
          .arg(Arg::option("wait_connect")
                   .integer(IntKind::u64)
                   .help("Wait up to N seconds for Ondrel to subscribe to its HID characteristic before running "
                         "commands. 0 = don't wait. Default 30 s in batch mode (so scripts don't fire into the void), "
                         "0 s in interactive mode (the user can just watch the prompt)"))
          .arg(Arg::flag("voice_test_only")
                   .hidden(true)
                   .help("Internal harness mode for dry-run voice feed-file tests. Does not start BLE")));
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

Command dfu_cmd() {
  return branch("dfu", "Firmware upgrade (MCU Manager / SMP)")
      .subcommand(sub("image-info", "Parse a firmware file locally and print version / hash")
                      .arg(Arg::positional("file").required(true)))
      .subcommand(sub("state", "Query the current image slot state").arg(target_pos()))
      .subcommand(sub("echo", "SMP echo (connectivity test)")
                      .arg(target_pos())
                      .arg(Arg::option("message").short_name('m').default_value("hello")))
      .subcommand(sub("erase", "Erase the secondary image slot").arg(target_pos()))
      .subcommand(sub("confirm", "Confirm the currently running image (prevents rollback)").arg(target_pos()))
      .subcommand(sub("reset", "Reboot the device").arg(target_pos()))
      .subcommand(grouped(
          "DfuFlashArgs",
          sub("flash", "Upload a firmware file and optionally test/confirm/reset")
              .arg(Arg::positional("file").required(true))
              .arg(target_pos())
              .arg(u64_opt("wait", "10").help(
                  "Seconds to wait for the Ondrel DFU Peripheral after an explicit enter-dfu"))
              .arg(Arg::flag("test").help("Mark the uploaded image for one-boot test after upload"))
              .arg(Arg::flag("confirm").help("Confirm the uploaded image (disable rollback)"))
              .arg(Arg::flag("reset").help("Reset the device after upload"))));
}

Command log_cmd() {
  return branch("log", "Inspect the BLE structured event log")
      .subcommand(sub("path", "Print the `ble.log` location"))
      .subcommand(sub("tail", "Print the tail of the log; optionally follow")
                      .arg(u64_opt("lines", "50").short_name('n'))
                      .arg(Arg::flag("follow").short_name('f')))
      .subcommand(sub("clear", "Truncate the log"));
}

Command daemon_cmd() {
  return branch("daemon", "Long-lived BLE daemon (advertising + GATT persist across CLI calls)")
      .subcommand(grouped(
          "DaemonStartArgs",
          sub("start", "Start the long-lived BLE daemon (advertising + GATT stay alive across CLI calls)")
              .arg(Arg::flag("foreground").help("Run in foreground (block current terminal); useful for `tail -f` on logs"))
              .arg(Arg::flag("no_auto_reconnect")
                       .help("Disable Ondrel auto-reconnect (stop advertising after first disconnect)"))
              .arg(device_id_opt().help(
                  "Bonded Ondrel Device ID (16 hex chars). Loaded from `~/.zentravoke/bonds.json`"))
              .arg(session_key_opt().help(
                  "Raw 16-hex session key (overrides bond lookup). Combine with `--device-id` for raw mode"))
              .arg(Arg::option("local_name")
                       .default_value(std::string(default_local_name))
                       .help("Advertised local name (CoreBluetooth Peripheral)"))))
      .subcommand(sub("stop", "Stop a running daemon (SIGTERM)"))
      .subcommand(sub("status", "Show daemon status (pid, socket, uptime, peripheral/ondrel state)"))
      .subcommand(sub("socket-path", "Print the daemon socket path"));
}

Command events_cmd() {
  return grouped("EventsArgs",
                 sub("events", "Subscribe to live daemon events (INFO_RX, subscription updates, \xE2\x80\xA6)")
                     .arg(Arg::option("filter").help(
                         "Filter events by prefix (e.g. `info_rx`, `peripheral`). Default: all events"))
                     .arg(u64_opt("count", "0").short_name('n').help(
                         "Exit after N events (0 = follow forever, default)")));
}

Command peripheral_cmd() {
  return branch("peripheral", "Run as BLE Peripheral so Ondrel can reconnect (macOS)")
      .subcommand(grouped("PeripheralStartArgs",
                          sub("start", "Advertise as a Peripheral with a session-key embedded UUID")
                              .arg(device_id_opt())
                              .arg(session_key_opt())
                              .arg(Arg::option("name").default_value(std::string(default_local_name)))
                              .arg(u64_opt("timeout", "0").help("Auto-stop after N seconds; 0 = run forever"))))
      .subcommand(sub("uuid", "Compute the dynamic advertising UUID for a given session key (offline)")
                      .arg(Arg::positional("session_key").required(true)));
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

template <class T, class F>
std::expected<T, ReadError> read_sub(const ArgMatches& m, F&& by_name) {
  Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  Reader r{m.subcommand_matches()};
  std::optional<T> v = by_name(name, r, m.subcommand_matches());
  if (!v) return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  return finish_with(r, std::move(*v));
}

template <class Outer, class Inner>
std::expected<Outer, ReadError> lift(std::expected<Inner, ReadError> e) {
  if (!e) return std::unexpected(e.error());
  return Outer{std::move(*e)};
}

MacroCommonArgs read_macro_common(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .wait = r.get<std::uint64_t>("wait")};
}
MacroFileArgs read_macro_file(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .file = r.get<std::string>("file"),
          .wait = r.get<std::uint64_t>("wait")};
}
MacroImportArgs read_macro_import(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"),
          .session_key = r.get<OptText>("session_key"),
          .file = r.get<std::string>("file"),
          .dry_run = r.get<bool>("dry_run"),
          .readback = r.get<bool>("readback"),
          .merge = r.get<bool>("merge"),
          .wait = r.get<std::uint64_t>("wait")};
}
OndrelBindingConnectArgs read_binding_connect(Reader& r) {
  return {.device_id = r.get<OptText>("device_id"), .wait = r.get<std::uint64_t>("wait")};
}
OndrelDfuControlArgs read_dfu_control(Reader& r) {
  return {.target = r.get<OptText>("target"), .wait = r.get<std::uint64_t>("wait")};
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

std::optional<BleDfuCommand> read_dfu(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "image-info") return DfuImageInfo{r.get<std::string>("file")};
  if (n == "state") return DfuState{r.get<OptText>("target")};
  if (n == "echo") return DfuEcho{.target = r.get<OptText>("target"), .message = r.get<std::string>("message")};
  if (n == "erase") return DfuErase{r.get<OptText>("target")};
  if (n == "confirm") return DfuConfirm{r.get<OptText>("target")};
  if (n == "reset") return DfuReset{r.get<OptText>("target")};
  if (n == "flash")
    return DfuFlashArgs{.file = r.get<std::string>("file"),
                        .target = r.get<OptText>("target"),
                        .wait = r.get<std::uint64_t>("wait"),
                        .test = r.get<bool>("test"),
                        .confirm = r.get<bool>("confirm"),
                        .reset = r.get<bool>("reset")};
  return std::nullopt;
}

std::optional<BleLogCommand> read_log(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "path") return LogPath{};
  if (n == "tail") return LogTail{.lines = r.get<std::uint64_t>("lines"), .follow = r.get<bool>("follow")};
  if (n == "clear") return LogClear{};
  return std::nullopt;
}

std::optional<BleDaemonCommand> read_daemon(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "start")
    return DaemonStartArgs{.foreground = r.get<bool>("foreground"),
                           .no_auto_reconnect = r.get<bool>("no_auto_reconnect"),
                           .device_id = r.get<OptText>("device_id"),
                           .session_key = r.get<OptText>("session_key"),
                           .local_name = r.get<std::string>("local_name")};
  if (n == "stop") return DaemonStop{};
  if (n == "status") return DaemonStatus{};
  if (n == "socket-path") return DaemonSocketPath{};
  return std::nullopt;
}

std::optional<PeripheralCommand> read_peripheral(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "start")
    return PeripheralStartArgs{.device_id = r.get<OptText>("device_id"),
                               .session_key = r.get<OptText>("session_key"),
                               .name = r.get<std::string>("name"),
                               .timeout = r.get<std::uint64_t>("timeout")};
  if (n == "uuid") return PeripheralUuid{r.get<std::string>("session_key")};
  return std::nullopt;
}

std::optional<BleLegacyCommand> read_legacy(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "read") return LegacyRead{.target = r.get<OptText>("target"), .timeout = r.get<std::uint64_t>("timeout")};
  if (n == "scan") return LegacyScan{.timeout = r.get<std::uint64_t>("timeout")};
  return std::nullopt;
}

std::optional<BleHidCommand> read_hid(std::string_view n, Reader& r, const ArgMatches&) {
  using I16 = std::optional<std::int16_t>;
  if (n == "kbm")
    return HidKbmArgs{.device_id = r.get<OptText>("device_id"),
                      .session_key = r.get<OptText>("session_key"),
                      .key = r.get<OptText>("key"),
                      .modifiers = r.get<OptText>("modifiers"),
                      .text = r.get<OptText>("text"),
                      .mouse_button = r.get<OptText>("mouse_button"),
                      .mouse_dx = r.get<I16>("mouse_dx"),
                      .mouse_dy = r.get<I16>("mouse_dy"),
                      .mouse_scroll = r.get<I16>("mouse_scroll"),
                      .hold = r.get<std::uint64_t>("hold"),
                      .interval = r.get<std::uint64_t>("interval"),
                      .wait = r.get<std::uint64_t>("wait")};
  if (n == "nspro")
    return HidNsProArgs{.device_id = r.get<OptText>("device_id"),
                        .session_key = r.get<OptText>("session_key"),
                        .button = r.get<OptText>("button"),
                        .dpad = r.get<std::string>("dpad"),
                        .lx = r.get<std::uint8_t>("lx"),
                        .ly = r.get<std::uint8_t>("ly"),
                        .rx = r.get<std::uint8_t>("rx"),
                        .ry = r.get<std::uint8_t>("ry"),
                        .hold = r.get<std::uint64_t>("hold"),
                        .wait = r.get<std::uint64_t>("wait")};
  if (n == "xbox")
    return HidXboxArgs{.device_id = r.get<OptText>("device_id"),
                       .session_key = r.get<OptText>("session_key"),
                       .button = r.get<OptText>("button"),
                       .lt = r.get<std::uint8_t>("lt"),
                       .rt = r.get<std::uint8_t>("rt"),
                       .lx = r.get<std::int16_t>("lx"),
                       .ly = r.get<std::int16_t>("ly"),
                       .rx = r.get<std::int16_t>("rx"),
                       .ry = r.get<std::int16_t>("ry"),
                       .hold = r.get<std::uint64_t>("hold"),
                       .wait = r.get<std::uint64_t>("wait")};
  if (n == "raw")
    return HidRawArgs{.device_id = r.get<OptText>("device_id"),
                      .mode = r.get<std::string>("mode"),
                      .hex = r.get<std::string>("hex"),
                      .repeat = r.get<std::uint32_t>("repeat"),
                      .interval = r.get<std::uint64_t>("interval"),
                      .wait = r.get<std::uint64_t>("wait"),
                      .auto_release = r.get<bool>("auto_release")};
  return std::nullopt;
}

std::optional<BleMacroCommand> read_macro(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "get") return MacroGet{read_macro_common(r)};
  if (n == "list") return MacroList{read_macro_common(r)};
  if (n == "set")
    return MacroSet{{.name = r.get<std::string>("name"),
                     .trigger = r.get<std::string>("trigger"),
                     .target = r.get<std::string>("target"),
                     .tap = r.get<std::vector<std::string>>("tap"),
                     .device_id = r.get<OptText>("device_id"),
                     .session_key = r.get<OptText>("session_key"),
                     .tap_ms = r.get<std::uint16_t>("tap_ms"),
                     .gap_ms = r.get<std::uint16_t>("gap_ms"),
                     .deadzone = r.get<std::optional<std::uint8_t>>("deadzone"),
                     .threshold = r.get<std::optional<std::uint8_t>>("threshold"),
                     .on = r.get<std::string>("on"),
                     .hold_ms = r.get<std::uint16_t>("hold_ms"),
                     .passthrough = r.get<bool>("passthrough"),
                     .dry_run = r.get<bool>("dry_run"),
                     .readback = r.get<bool>("readback"),
                     .wait = r.get<std::uint64_t>("wait")}};
  if (n == "reset")
    return MacroReset{{.device_id = r.get<OptText>("device_id"),
                       .session_key = r.get<OptText>("session_key"),
                       .readback = r.get<bool>("readback"),
                       .wait = r.get<std::uint64_t>("wait")}};
  if (n == "export") return MacroExport{read_macro_file(r)};
  if (n == "import") return MacroImport{read_macro_import(r)};
  if (n == "validate")
    return MacroValidate{{.file = r.get<std::string>("file"), .for_device = r.get<bool>("for_device")}};
  if (n == "diff") return MacroDiff{read_macro_file(r)};
  if (n == "apply") return MacroApply{read_macro_import(r)};
  return std::nullopt;
}

std::optional<BleOndrelCommand> read_ondrel(std::string_view n, Reader& r, const ArgMatches&) {
  if (n == "binding-list") return OndrelBindingList{};
  if (n == "bind-account") return OndrelBindAccount{read_binding_connect(r)};
  if (n == "sync-account") return OndrelSyncAccount{read_binding_connect(r)};
  if (n == "unbind-account")
    return OndrelUnbindAccount{{.device_id = r.get<std::string>("device_id"),
                                .yes = r.get<bool>("yes"),
                                .wait = r.get<std::uint64_t>("wait")}};
  if (n == "factory-reset")
    return OndrelFactoryReset{{.device_id = r.get<OptText>("device_id"),
                               .yes = r.get<bool>("yes"),
                               .request_id = r.get<OptText>("request_id"),
                               .wait = r.get<std::uint64_t>("wait")}};
  if (n == "serve-account")
    return OndrelServeAccount{{.device_id = r.get<std::string>("device_id"),
                               .wait = r.get<std::uint64_t>("wait"),
                               .duration = r.get<std::uint64_t>("duration")}};
  if (n == "enter-dfu")
    return OndrelEnterDfu{{.device_id = r.get<std::string>("device_id"),
                           .file = r.get<std::string>("file"),
                           .wait = r.get<std::uint64_t>("wait"),
                           .verify_wait = r.get<std::uint64_t>("verify_wait")}};
  if (n == "dfu-status") return OndrelDfuStatus{read_dfu_control(r)};
  if (n == "dfu-confirm-image") return OndrelDfuConfirmImage{read_dfu_control(r)};
  if (n == "dfu-reboot") return OndrelDfuReboot{read_dfu_control(r)};
  if (n == "dfu-exit")
    return OndrelDfuExit{{.target = r.get<OptText>("target"),
                          .outcome = r.get<std::string>("outcome"),
                          .wait = r.get<std::uint64_t>("wait")}};
  if (n == "send-command")
    return OndrelSendCommand{{.device_id = r.get<OptText>("device_id"),
                              .session_key = r.get<OptText>("session_key"),
                              .ty = r.get<std::string>("ty"),
                              .payload = r.get<OptText>("payload"),
                              .wait = r.get<std::uint64_t>("wait")}};
  if (n == "send-mapping")
    return OndrelSendMapping{{.device_id = r.get<OptText>("device_id"),
                              .session_key = r.get<OptText>("session_key"),
                              .fields = r.get<std::vector<std::string>>("fields"),
                              .file = r.get<OptText>("file"),
                              .wait = r.get<std::uint64_t>("wait"),
                              .ack_timeout = r.get<std::uint64_t>("ack_timeout")}};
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

Command add_ble_hid_subcommands(Command hid) {
  const char* wait_help = "Seconds to wait for Ondrel to subscribe before sending";
  const char* hold_help = "Hold duration in ms before sending release report";
  auto i16 = [](std::string id) { return Arg::option(std::move(id)).integer(IntKind::i16); };
  auto u8 = [](std::string id, std::string def) {
    return Arg::option(std::move(id)).integer(IntKind::u8).default_value(std::move(def));
  };
  Command kbm = grouped("HidKbmArgs", sub("kbm", "Send keyboard + mouse HID reports")
                                          .arg(device_id_opt())
                                          .arg(session_key_opt())
                                          .arg(Arg::option("key"))
                                          .arg(Arg::option("modifiers").long_name("mod"))
                                          .arg(Arg::option("text"))
                                          .arg(Arg::option("mouse_button"))
                                          .arg(i16("mouse_dx"))
                                          .arg(i16("mouse_dy"))
                                          .arg(i16("mouse_scroll"))
                                          .arg(u64_opt("hold", "50"))
                                          .arg(u64_opt("interval", "50"))
                                          .arg(u64_opt("wait", "30")));
  Command nspro = grouped(
      "HidNsProArgs",
      sub("nspro", "Send Switch Pro controller HID report")
          .arg(device_id_opt())
          .arg(session_key_opt())
          .arg(Arg::option("button").help(
              "Button(s) to press (comma-separated): Y,X,B,A,R,ZR,Minus,Plus,LS,RS,Home,Capture,L,ZL"))
          .arg(Arg::option("dpad").default_value("none").help(
              "D-pad direction: none,up,upright,right,downright,down,downleft,left,upleft"))
          .arg(u8("lx", "128").help("Left stick X (0=left, 128=center, 255=right)"))
          .arg(u8("ly", "128").help("Left stick Y (0=up, 128=center, 255=down)"))
          .arg(u8("rx", "128").help("Right stick X (0=left, 128=center, 255=right)"))
          .arg(u8("ry", "128").help("Right stick Y (0=up, 128=center, 255=down)"))
          .arg(u64_opt("hold", "100").help(hold_help))
          .arg(u64_opt("wait", "30").help(wait_help)));
  Command xbox = grouped(
      "HidXboxArgs",
      sub("xbox", "Send Xbox360 controller HID report")
          .arg(device_id_opt())
          .arg(session_key_opt())
          .arg(Arg::option("button").help("Button(s) to press (comma-separated): "
                                          "A,B,X,Y,LB,RB,LS,RS,Start,Back,Guide,DPadUp,DPadDown,DPadLeft,DPadRight"))
          .arg(u8("lt", "0").help("Left trigger (0-255)"))
          .arg(u8("rt", "0").help("Right trigger (0-255)"))
          .arg(i16("lx").default_value("0").help("Left stick X (-32768..32767, 0=center)"))
          .arg(i16("ly").default_value("0").help("Left stick Y (-32768..32767, 0=center)"))
          .arg(i16("rx").default_value("0").help("Right stick X (-32768..32767, 0=center)"))
          .arg(i16("ry").default_value("0").help("Right stick Y (-32768..32767, 0=center)"))
          .arg(u64_opt("hold", "100").help(hold_help))
          .arg(u64_opt("wait", "30").help(wait_help)));
  Command raw = grouped(
      "HidRawArgs",
      sub("raw", "Send a raw HID report (hex bytes)")
          .arg(device_id_opt())
          .arg(Arg::option("mode").required(true).help("Target characteristic: kbm | nspro | xbox360"))
          .arg(Arg::option("hex").required(true).help("Hex string (e.g. `0x000000000004000000000000`)"))
          .arg(Arg::option("repeat").integer(IntKind::u32).default_value("1"))
          .arg(u64_opt("interval", "20"))
          .arg(u64_opt("wait", "30"))
          .arg(Arg::flag("auto_release")
                   .help("After the final report, send a matching zero-filled release report. Use with KBM reports "
                         "to stop host-side HID auto-repeat when the original report asserts a key. No-op when the "
                         "original hex is already all zeros")));
  return std::move(hid)
      .subcommand(std::move(kbm))
      .subcommand(std::move(nspro))
      .subcommand(std::move(xbox))
      .subcommand(std::move(raw));
}

Command add_ble_macro_subcommands(Command macro) {
  auto common = [](Command c) {
    return grouped("MacroCommonArgs",
                   std::move(c)
                       .arg(device_id_opt().help("Bonded Ondrel Device ID (16 hex chars). Defaults to the bound Ondrel"))
                       .arg(session_key_opt().help("Raw 16-hex session key (overrides bond lookup)"))
                       .arg(u64_opt("wait", "30").help("Seconds to wait for Ondrel to connect before sending")));
  };
  auto file_args = [](Command c) {
    return grouped("MacroFileArgs", std::move(c)
                                        .arg(device_id_opt())
                                        .arg(session_key_opt())
                                        .arg(Arg::option("file").path().required(true))
                                        .arg(u64_opt("wait", "30")));
  };
  auto import_args = [](Command c) {
    return grouped("MacroImportArgs",
                   std::move(c)
                       .arg(device_id_opt())
                       .arg(session_key_opt())
                       .arg(Arg::option("file").path().required(true))
                       .arg(Arg::flag("dry_run"))
                       .arg(Arg::flag("readback"))
                       .arg(Arg::flag("merge").help(
                           "Merge file macros into current device config instead of replacing it"))
                       .arg(u64_opt("wait", "30")));
  };
  Command set = grouped("MacroSetArgs", sub("set", "Create a single tap macro and write it over BLE")
                                            .arg(Arg::positional("name").required(true))
                                            .arg(Arg::option("trigger").required(true))
                                            .arg(Arg::option("target").default_value("kbm"))
                                            .arg(Arg::option("tap").multiple(true))
                                            .arg(device_id_opt())
                                            .arg(session_key_opt())
                                            .arg(Arg::option("tap_ms").integer(IntKind::u16).default_value("40"))
                                            .arg(Arg::option("gap_ms").integer(IntKind::u16).default_value("20"))
                                            .arg(Arg::option("deadzone").integer(IntKind::u8))
                                            .arg(Arg::option("threshold").integer(IntKind::u8))
                                            .arg(Arg::option("on").default_value("press"))
                                            .arg(Arg::option("hold_ms").integer(IntKind::u16).default_value("500"))
                                            .arg(Arg::flag("passthrough"))
                                            .arg(Arg::flag("dry_run"))
                                            .arg(Arg::flag("readback"))
                                            .arg(u64_opt("wait", "30")));
  return std::move(macro)
      .subcommand(common(sub("get", "Read and print current Ondrel macro config over BLE").alias("show").alias("print")))
      .subcommand(common(sub("list", "List configured Ondrel macro triggers over BLE")))
      .subcommand(std::move(set))
      .subcommand(grouped("MacroResetArgs", sub("reset", "Reset Ondrel macro config over BLE")
                                                .arg(device_id_opt())
                                                .arg(session_key_opt())
                                                .arg(Arg::flag("readback"))
                                                .arg(u64_opt("wait", "30"))))
      .subcommand(file_args(sub("export", "Export Ondrel macro config over BLE")))
      .subcommand(import_args(sub("import", "Import Ondrel macro config over BLE")))
      .subcommand(grouped("MacroValidateArgs", sub("validate", "Validate a Ondrel macro JSON file locally")
                                                   .arg(Arg::option("file").path().required(true))
                                                   .arg(Arg::flag("for_device"))))
      .subcommand(file_args(sub("diff", "Diff a Ondrel macro JSON file against the connected Ondrel over BLE")))
      .subcommand(import_args(sub("apply", "Apply a Ondrel macro JSON file; alias for import")));
}

Command add_ble_ondrel_subcommands(Command ondrel) {
  const char* required_id_help = "Ondrel hardware Device ID (16 hexadecimal characters)";
  const char* expected_id_help = "Expected Ondrel hardware Device ID. If omitted, use the ID reported over BLE";
  const char* setup_wait_help = "Seconds to wait. A bound Ondrel enables setup after 60 seconds";
  const char* target_help = "BLE target name, address, or saved Ondrel Device ID";
  const char* ack_wait_help = "Seconds to find the Ondrel and wait for its ACK";
  auto connect_args = [&](Command c) {
    return grouped("OndrelBindingConnectArgs", std::move(c)
                                                   .arg(device_id_opt().help(expected_id_help))
                                                   .arg(u64_opt("wait", "120").help(setup_wait_help)));
  };
  auto control_args = [&](Command c) {
    return grouped("OndrelDfuControlArgs",
                   std::move(c).arg(target_pos().help(target_help)).arg(u64_opt("wait", "15").help(ack_wait_help)));
  };
  return std::move(ondrel)
      .subcommand(sub("binding-list", "List Ondrel relationships owned by the logged-in account"))
      .subcommand(connect_args(sub(
          "bind-account", "Bind a nearby Ondrel through the fixed setup UUID, apply the cloud snapshot, then reboot it")))
      .subcommand(
          connect_args(sub("sync-account", "Reconcile a nearby Ondrel with the authoritative cloud snapshot")))
      .subcommand(grouped("OndrelBindingMutationArgs",
                          sub("unbind-account", "Remove this account's relationship and synchronize the Ondrel")
                              .arg(device_id_opt().required(true).help(required_id_help))
                              .arg(Arg::flag("yes").short_name('y').help("Confirm the account relationship removal"))
                              .arg(u64_opt("wait", "120").help("Seconds to wait for BLE reconciliation"))))
      .subcommand(grouped(
          "OndrelFactoryResetArgs",
          sub("factory-reset",
              "Clear every relationship. Any logged-in user physically near the Ondrel may do this")
              .arg(device_id_opt().help(expected_id_help))
              .arg(Arg::flag("yes").short_name('y').help("Confirm that every Ondrel relationship will be cleared"))
              .arg(Arg::option("request_id")
                       .help("Idempotency UUID. Reuse the same value when retrying after a lost response"))
              .arg(u64_opt("wait", "120").help(setup_wait_help))))
      .subcommand(grouped(
          "OndrelServeArgs",
          sub("serve-account", "Advertise this account's relationship UUID and authorize one runtime session")
              .arg(device_id_opt().required(true).help(required_id_help))
              .arg(u64_opt("wait", "30").help("Seconds to wait for Ondrel connection"))
              .arg(u64_opt("duration", "0").help("Stop after N seconds once authorized; 0 waits for Ctrl-C"))))
      .subcommand(grouped(
          "OndrelDfuEnterArgs",
          sub("enter-dfu", "Synchronize cloud state, then enter persistent Peripheral DFU mode")
              .arg(device_id_opt().required(true).help(required_id_help))
              .arg(Arg::option("file").required(true).help(
                  "Signed firmware image or DFU package whose version/hash identifies this DFU session"))
              .arg(u64_opt("wait", "45").help("Seconds to wait for the Ondrel's relationship UUID"))
              .arg(u64_opt("verify_wait", "60")
                       .help("Seconds to wait for rebooted Peripheral DFU discovery and dfu-status verification. 0 "
                             "skips verification"))))
      .subcommand(control_args(sub("dfu-status", "Query persistent Peripheral-mode DFU state")))
      .subcommand(control_args(
          sub("dfu-confirm-image", "Confirm the running MCUboot image while remaining in Peripheral mode")))
      .subcommand(control_args(sub("dfu-reboot", "Reboot while remaining in persistent Peripheral mode")))
      .subcommand(grouped("OndrelDfuExitArgs",
                          sub("dfu-exit", "Leave DFU and reboot to Central mode after an explicit outcome")
                              .arg(target_pos().help(target_help))
                              .arg(Arg::option("outcome")
                                       .required(true)
                                       .possible_values({"success", "failed", "aborted"})
                                       .help("Final result: success, failed, or aborted"))
                              .arg(u64_opt("wait", "15").help(ack_wait_help))))
      .subcommand(grouped("OndrelSendCommandArgs",
                          sub("send-command", "Send an arbitrary INFO_TX packet")
                              .arg(device_id_opt())
                              .arg(session_key_opt())
                              .arg(Arg::option("ty").long_name("type").required(true).help(
                                  "Message type byte, e.g. `0x85`"))
                              .arg(Arg::option("payload").help("Optional payload hex"))
                              .arg(u64_opt("wait", "30"))))
      .subcommand(grouped(
          "OndrelSendMappingArgs",
          sub("send-mapping",
              "Attempt the legacy raw JC2 mapping write diagnostic over BLE. DEPRECATED: use `ble jc2 "
              "read-mapping|write-mapping|set-mapping` or the iOS INFO JC2 control path for authoritative BLE "
              "mapping. This command sends the old 0x20 frame and does not represent the production mapping write "
              "path")
              .arg(device_id_opt())
              .arg(session_key_opt())
              .arg(Arg::option("fields")
                       .long_name("field")
                       .value_name("NAME=VALUE")
                       .multiple(true)
                       .help("Set individual mapping field, e.g. --field km_dpad_up=30. May be repeated"))
              .arg(Arg::option("file").path().help(
                  "Write a full mapping JSON file (partial JSON is merged onto current cache)"))
              .arg(u64_opt("wait", "30").help("Seconds to wait for Ondrel to connect before sending"))
              .arg(u64_opt("ack_timeout", "10").help("Seconds to wait for Jc2MappingWriteAck (0xA0) after sending"))));
}

std::expected<BleHidCommand, ReadError> read_ble_hid(const ArgMatches& m) { return read_sub<BleHidCommand>(m, read_hid); }
std::expected<BleMacroCommand, ReadError> read_ble_macro(const ArgMatches& m) {
  return read_sub<BleMacroCommand>(m, read_macro);
}
std::expected<BleOndrelCommand, ReadError> read_ble_ondrel(const ArgMatches& m) {
  return read_sub<BleOndrelCommand>(m, read_ondrel);
}

Command build_ble_tree(Command ble) {
  ble.group(ArgGroup("BleArgs"));
  Command with_device_access = device_access(std::move(ble));
  with_device_access.subcommand(handshake_cmd())
      .subcommand(session_cmd())
      .subcommand(bind_cmd())
      .subcommand(mode_cmd())
      .subcommand(grouped("DeviceInfoArgs", sub("device-info", "Read Device ID and firmware version (no session-key write)")
                                                .arg(target_pos())))
      .subcommand(control_cmd());
  Command all = char_access(std::move(with_device_access));
  all.subcommand(dfu_cmd())
      .subcommand(log_cmd())
      .subcommand(daemon_cmd())
      .subcommand(events_cmd())
      .subcommand(peripheral_cmd())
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
  if (n == "handshake")
    return finish_with(r, BleCommand{HandshakeArgs{.target = r.get<OptText>("target"),
                                                   .phone = r.get<OptText>("phone"),
                                                   .user_id = r.get<OptText>("user_id"),
                                                   .zero_key = r.get<bool>("zero_key"),
                                                   .raw_hex = r.get<OptText>("raw_hex"),
                                                   .use_login = r.get<bool>("use_login"),
                                                   .device_type = r.get<OptText>("device_type"),
                                                   .debug = r.get<bool>("debug"),
                                                   .session = r.get<bool>("session"),
                                                   .session_log = r.get<OptText>("session_log"),
                                                   .batch = r.get<OptText>("batch")}});
  if (n == "session") {
    SessionArgs s{.device_id = r.get<OptText>("device_id"),
                  .session_key = r.get<OptText>("session_key"),
                  .batch = r.get<OptText>("batch"),
                  .session_log = r.get<OptText>("session_log"),
                  .tui = r.get<bool>("tui"),
                  .protocol = SessionProtocol::auto_,
                  .account_wait = r.get<std::uint64_t>("account_wait"),
                  .new_ondrel = r.get<bool>("new_ondrel"),
                  .yes = r.get<bool>("yes"),
                  .auto_handshake = r.get<bool>("auto_handshake"),
                  .wait_connect = r.get<std::optional<std::uint64_t>>("wait_connect"),
                  .voice_test_only = r.get<bool>("voice_test_only")};
    std::string word = r.get<std::string>("protocol");
    // The parser has checked the word against the same list.
    if (auto p = parse_session_protocol(word)) s.protocol = *p;
    return finish_with(r, BleCommand{std::move(s)});
  }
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
  if (n == "dfu") return lift<BleCommand>(read_sub<BleDfuCommand>(sm, read_dfu));
  if (n == "log") return lift<BleCommand>(read_sub<BleLogCommand>(sm, read_log));
  if (n == "daemon") return lift<BleCommand>(read_sub<BleDaemonCommand>(sm, read_daemon));
  if (n == "events")
    return finish_with(r, BleCommand{EventsArgs{.filter = r.get<OptText>("filter"), .count = r.get<std::uint64_t>("count")}});
  if (n == "peripheral") return lift<BleCommand>(read_sub<PeripheralCommand>(sm, read_peripheral));
  if (n == "ondrel") return lift<BleCommand>(read_ble_ondrel(sm));
  if (n == "hid") return lift<BleCommand>(read_ble_hid(sm));
  if (n == "jc2") return lift<BleCommand>(jc2::read_jc2(sm));
  if (n == "macro") return lift<BleCommand>(read_ble_macro(sm));
  if (n == "legacy") return lift<BleCommand>(read_sub<BleLegacyCommand>(sm, read_legacy));
  return std::unexpected(zv::args::unrecognized_subcommand_error(n));
}

}  // namespace zv::cli::commands::ble
