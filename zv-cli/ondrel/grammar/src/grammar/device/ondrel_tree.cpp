#include <zv/cli/grammar/device/ondrel_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ondrel {

using namespace zv::cli::grammar_kit;

namespace {

constexpr const char* id_help = "Device ID (auto-detect if only one Ondrel is connected)";

constexpr const char* send_long =
    "Send a control signal (HID report) via USB control plane\n"
    "\n"
    "Signal types and their hex-encoded report formats:\n"
    "\n"
    "kbm-keyboard \xE2\x80\x94 8 bytes (Boot keyboard report): [modifier] [0x00] [key1] [key2] [key3] [key4] [key5] "
    "[key6] modifier bits: 0x01=LCtrl 0x02=LShift 0x04=LAlt 0x08=LGUI keycodes: a-z=0x04-0x1D  1-9=0x1E-0x26  0=0x27 "
    "Enter=0x28  Space=0x2C  F1-F12=0x3A-0x45 Example (press 'a'): --data 0000040000000000\n"
    "\n"
    "kbm-mouse \xE2\x80\x94 4 bytes: [buttons] [dx i8] [dy i8] [wheel i8] buttons: 0x01=left  0x02=right  0x04=middle "
    "dx/dy: signed, positive=right/down, range -127..127 Example (move right 20px): --data 00140000\n"
    "\n"
    "nspro \xE2\x80\x94 8 bytes (Switch Pro HID report, no Report-ID prefix)\n"
    "\n"
    "xbox360 \xE2\x80\x94 20 bytes (XInput USB wire report, requires firmware v0.10.3+): [0x00] [0x14] [buttons_lo] "
    "[buttons_hi] [lt u8] [rt u8] [lx i16 LE] [ly i16 LE] [rx i16 LE] [ry i16 LE] [0x00 x6] buttons (u16 LE): "
    "0x0001=DUp 0x0002=DDown 0x0004=DLeft 0x0008=DRight 0x0010=Start 0x0020=Back 0x0040=LS 0x0080=RS 0x0100=LB "
    "0x0200=RB 0x0400=Guide 0x1000=A 0x2000=B 0x4000=X 0x8000=Y sticks: i16 LE, range -32768..32767 Example (press "
    "A): --data 0014001000000000000000000000000000000000";

constexpr const char* log_stream_long =
    "Stream firmware logs over USB CDC-ACM (virtual serial port).\n"
    "\n"
    "The Ondrel exposes a CDC-ACM interface dedicated to Zephyr `LOG_*` output.  On macOS it appears as "
    "`/dev/tty.usbmodem*`, on Windows as `COMx`.  This command auto-detects the right port by matching the Ondrel "
    "VID/PID and serial number and prints every byte it receives.\n"
    "\n"
    "Independent from the vendor ZVOU interface, so this can run in one terminal while `ondrel send` / `ondrel dfu` "
    "run in another.";

Arg id(const char* help = id_help) { return Arg::positional("id").help(help); }
Arg yes() { return Arg::flag("yes").short_name('y').help("Skip confirmation prompt"); }
Command with_id(std::string name, std::string about) { return sub(std::move(name), std::move(about)).arg(id()); }

Arg chunk_size() {
  Arg a = Arg::option("chunk_size")
              .integer(IntKind::u64)
              .default_value("64")
              .help("Upload chunk size in bytes (default: 64; safe for 128-byte Ondrel frames)");
  // A transfer in chunks of 0 bytes never ends.
  a.d().range.umin = 1;
  return a;
}

}  // namespace

Command add_ondrel_subcommands(Command c) {
  Command macro = add_ondrel_macro_subcommands(requires_subcommand(Command("macro")))
                      .about("Ondrel-level macro commands (v0.12.0+)");
  Command jc2 = add_ondrel_jc2_subcommands(requires_subcommand(Command("jc2")))
                    .about("JoyCon2 controller management (requires firmware v0.10.0+)");
  return std::move(c)
      .subcommand(sub("list", "List discovered Ondrel devices over USB"))
      .subcommand(sub("connect", "Connect to a Ondrel device")
                      .arg(Arg::option("serial").help("Filter by serial number"))
                      .arg(Arg::option("transport").default_value("usb").help("Transport type: usb or ble")))
      .subcommand(with_id("disconnect", "Disconnect from a Ondrel device"))
      .subcommand(with_id("info", "Show device info (firmware, state, device type, transport)"))
      .subcommand(with_id("health", "Show health metrics (latency, error rate, battery)")
                      .arg(Arg::flag("follow").help("Continuously monitor health")))
      .subcommand(with_id("log", "Stream CDC-ACM debug logs from the device")
                      .arg(Arg::flag("follow").help("Continuously tail logs")))
      .subcommand(with_id("firmware", "Show firmware version and check for updates"))
      .subcommand(
          sub("capture", "Capture USB HID reports from the Ondrel (sniff output to host)")
              .arg(id("Device ID (serial or bus_id). Auto-detect if omitted"))
              .arg(Arg::option("interface")
                       .integer(IntKind::u8)
                       .help("HID interface index to capture (default: auto-detect first HID interface)"))
              .arg(Arg::option("format").default_value("decoded").help("Output format: hex, decoded, json"))
              .arg(u64_opt("count", "0").help("Maximum number of reports to capture (0 = unlimited)"))
              .arg(u64_opt("timeout", "0").help("Stop after N seconds (0 = unlimited)")))
      .subcommand(with_id("status", "Query device status via USB control plane"))
      .subcommand(with_id("send", "Send a control signal (HID report) via USB control plane")
                      .long_about(send_long)
                      .arg(Arg::option("signal_type").required(true).help(
                          "Signal type: kbm-keyboard, kbm-mouse, nspro, xbox360"))
                      .arg(Arg::option("data").required(true).help(
                          "Hex-encoded report bytes (see command help for format per signal type)")))
      .subcommand(with_id("reboot", "Reboot the Ondrel device")
                      .arg(Arg::option("delay").integer(IntKind::u8).default_value("0").help(
                          "Delay in seconds before rebooting (0 = immediate)"))
                      .arg(yes()))
      .subcommand(with_id("capabilities", "Show device capabilities (protocol versions, supported signals)"))
      .subcommand(with_id("switch", "Switch device type (triggers reboot)")
                      .arg(Arg::option("device_type").required(true).help("Target device type: kbm, nspro, xbox360"))
                      .arg(yes()))
      .subcommand(with_id("pair", "Write a BLE session key to pair the Ondrel (triggers reboot)")
                      .arg(Arg::option("session_key").required(true).help("16-character hex string (8 bytes)")))
      .subcommand(with_id("session-key", "Read the stored BLE session key from the Ondrel"))
      .subcommand(with_id("dfu-prepare", "Prepare Ondrel for BLE DFU (triggers reboot into Peripheral mode)").arg(yes()))
      .subcommand(with_id("role", "Switch BLE role (triggers reboot)")
                      .arg(Arg::option("role").required(true).help("Target role: peripheral or central")))
      .subcommand(with_id("unpair",
                          "Unpair Ondrel \xE2\x80\x94 clear session key and reset to Peripheral (triggers reboot)")
                      .arg(yes()))
      .subcommand(with_id("dfu", "Upload firmware to Ondrel via USB (SMP over ZVOU)")
                      .arg(Arg::option("firmware")
                               .required(true)
                               .required_unless_present("firmware_file")
                               .conflicts_with("firmware_file")
                               .help("Path to DFU zip package (dfu_application.zip)"))
                      .arg(yes())
                      .arg(Arg::flag("list_only").help("Only list current image info without uploading"))
                      .arg(chunk_size())
                      // The package may also follow the id as a second word; the help shows the
                      // option only.
                      .arg(Arg::positional("firmware_file").value_name("FIRMWARE").hidden(true)))
      .subcommand(sub("log-stream", "Stream firmware logs over USB CDC-ACM (virtual serial port)")
                      .long_about(log_stream_long)
                      .alias("log-cdc")
                      .arg(id("Device ID (serial number prefix, or bus id); default: first match"))
                      .arg(u64_opt("timeout", "0").help("Stop after N seconds (0 = unlimited)"))
                      .arg(Arg::option("grep").multiple(true).help(
                          "Filter lines by substring (case-insensitive); repeat to OR"))
                      .arg(Arg::flag("probe").help("Print the resolved tty path and exit without streaming")))
      .subcommand(std::move(macro))
      .subcommand(std::move(jc2));
}

std::expected<OndrelCommand, ReadError> read_ondrel_command(const ArgMatches& m) {
  Reader top{m};
  std::string_view n = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const ArgMatches& sm = m.subcommand_matches();
  Reader r{sm};
  auto id = [&] { return r.get<OptText>("id"); };
  auto flag = [&](std::string_view f) { return r.get<bool>(f); };
  auto text = [&](std::string_view f) { return r.get<std::string>(f); };
  OndrelCommand c;
  if (n == "list") c = List{};
  else if (n == "connect") c = Connect{.serial = r.get<OptText>("serial"), .transport = text("transport")};
  else if (n == "disconnect") c = Disconnect{id()};
  else if (n == "info") c = Info{id()};
  else if (n == "health") c = Health{.id = id(), .follow = flag("follow")};
  else if (n == "log") c = Log{.id = id(), .follow = flag("follow")};
  else if (n == "firmware") c = Firmware{id()};
  else if (n == "capture")
    c = Capture{.id = id(),
                .interface = r.get<std::optional<std::uint8_t>>("interface"),
                .format = text("format"),
                .count = r.get<std::uint64_t>("count"),
                .timeout = r.get<std::uint64_t>("timeout")};
  else if (n == "status") c = Status{id()};
  else if (n == "send") c = Send{.id = id(), .signal_type = text("signal_type"), .data = text("data")};
  else if (n == "reboot") c = Reboot{.id = id(), .delay = r.get<std::uint8_t>("delay"), .yes = flag("yes")};
  else if (n == "capabilities") c = Capabilities{id()};
  else if (n == "switch") c = Switch{.id = id(), .device_type = text("device_type"), .yes = flag("yes")};
  else if (n == "pair") c = Pair{.id = id(), .session_key = text("session_key")};
  else if (n == "session-key") c = SessionKey{id()};
  else if (n == "dfu-prepare") c = DfuPrepare{.id = id(), .yes = flag("yes")};
  else if (n == "role") c = Role{.id = id(), .role = text("role")};
  else if (n == "unpair") c = Unpair{.id = id(), .yes = flag("yes")};
  else if (n == "dfu") {
    auto word = r.get<OptText>("firmware_file");
    c = Dfu{.id = id(),
            .firmware = word ? *word : text("firmware"),
            .yes = flag("yes"),
            .list_only = flag("list_only"),
            .chunk_size = static_cast<std::size_t>(r.get<std::uint64_t>("chunk_size"))};
  } else if (n == "log-stream")
    c = LogStream{.id = id(),
                  .timeout = r.get<std::uint64_t>("timeout"),
                  .grep = r.get<std::vector<std::string>>("grep"),
                  .probe = flag("probe")};
  else if (n == "macro") {
    auto mc = read_ondrel_macro(sm);
    if (!mc) return std::unexpected(mc.error());
    return OndrelCommand{Macro{std::move(*mc)}};
  } else if (n == "jc2") {
    auto jc = read_ondrel_jc2(sm);
    if (!jc) return std::unexpected(jc.error());
    return OndrelCommand{Jc2{std::move(*jc)}};
  } else
    return std::unexpected(zv::args::unrecognized_subcommand_error(n));
  return finish_with(r, std::move(c));
}

}  // namespace zv::cli::commands::ondrel
