#include <zv/cli/ondrel/grammar/ondrel_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ondrel {

using namespace zv::cli::app::grammar_kit;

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

Arg chunk_size() {
  Arg a = Arg::option("chunk_size")
              .integer(IntKind::u64)
              .default_value("64")
              .help("Upload chunk size in bytes (default: 64; safe for 128-byte Ondrel frames)");
  // A transfer in chunks of 0 bytes never ends.
  a.d().range.umin = 1;
  return a;
}

// The record of a word whose only argument is the id.
template <class T>
std::expected<T, ReadError> read_id_only(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, T{r.get<OptText>("id")});
}

// The record of a word whose arguments are the id and --yes.
template <class T>
std::expected<T, ReadError> read_id_yes(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, T{.id = r.get<OptText>("id"), .yes = r.get<bool>("yes")});
}

}  // namespace

Command connect_arguments(Command c) {
  return std::move(c)
      .arg(Arg::option("serial").help("Filter by serial number"))
      .arg(Arg::option("transport").default_value("usb").help("Transport type: usb or ble"));
}

Command id_arguments(Command c) { return std::move(c).arg(id()); }

Command health_arguments(Command c) {
  return std::move(c).arg(id()).arg(Arg::flag("follow").help("Continuously monitor health"));
}

Command log_arguments(Command c) {
  return std::move(c).arg(id()).arg(Arg::flag("follow").help("Continuously tail logs"));
}

Command capture_arguments(Command c) {
  return std::move(c)
      .arg(id("Device ID (serial or bus_id). Auto-detect if omitted"))
      .arg(Arg::option("interface")
               .integer(IntKind::u8)
               .help("HID interface index to capture (default: auto-detect first HID interface)"))
      .arg(Arg::option("format").default_value("decoded").help("Output format: hex, decoded, json"))
      .arg(u64_opt("count", "0").help("Maximum number of reports to capture (0 = unlimited)"))
      .arg(u64_opt("timeout", "0").help("Stop after N seconds (0 = unlimited)"));
}

Command send_arguments(Command c) {
  return std::move(c)
      .arg(id())
      .long_about(send_long)
      .arg(Arg::option("signal_type").required(true).help("Signal type: kbm-keyboard, kbm-mouse, nspro, xbox360"))
      .arg(Arg::option("data").required(true).help(
          "Hex-encoded report bytes (see command help for format per signal type)"));
}

Command reboot_arguments(Command c) {
  return std::move(c)
      .arg(id())
      .arg(Arg::option("delay")
               .integer(IntKind::u8)
               .default_value("0")
               .help("Delay in seconds before rebooting (0 = immediate)"))
      .arg(yes());
}

Command switch_arguments(Command c) {
  return std::move(c)
      .arg(id())
      .arg(Arg::option("device_type").required(true).help("Target device type: kbm, nspro, xbox360"))
      .arg(yes());
}

Command pair_arguments(Command c) {
  return std::move(c).arg(id()).arg(
      Arg::option("session_key").required(true).help("16-character hex string (8 bytes)"));
}

Command id_yes_arguments(Command c) { return std::move(c).arg(id()).arg(yes()); }

Command role_arguments(Command c) {
  return std::move(c).arg(id()).arg(Arg::option("role").required(true).help("Target role: peripheral or central"));
}

Command dfu_arguments(Command c) {
  return std::move(c)
      .arg(id())
      .arg(Arg::option("firmware")
               .required(true)
               .required_unless_present("firmware_file")
               .conflicts_with("firmware_file")
               .help("Path to DFU zip package (dfu_application.zip)"))
      .arg(yes())
      .arg(Arg::flag("list_only").help("Only list current image info without uploading"))
      .arg(chunk_size())
      // The package may also follow the id as a second word; the help shows the option only.
      .arg(Arg::positional("firmware_file").value_name("FIRMWARE").hidden(true));
}

Command log_stream_arguments(Command c) {
  return std::move(c)
      .long_about(log_stream_long)
      .alias("log-cdc")
      .arg(id("Device ID (serial number prefix, or bus id); default: first match"))
      .arg(u64_opt("timeout", "0").help("Stop after N seconds (0 = unlimited)"))
      .arg(Arg::option("grep").multiple(true).help("Filter lines by substring (case-insensitive); repeat to OR"))
      .arg(Arg::flag("probe").help("Print the resolved tty path and exit without streaming"));
}


std::expected<Connect, ReadError> read_connect(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, Connect{.serial = r.get<OptText>("serial"), .transport = r.get<std::string>("transport")});
}

std::expected<Disconnect, ReadError> read_disconnect(const ArgMatches& m) { return read_id_only<Disconnect>(m); }
std::expected<Info, ReadError> read_info(const ArgMatches& m) { return read_id_only<Info>(m); }
std::expected<Firmware, ReadError> read_firmware(const ArgMatches& m) { return read_id_only<Firmware>(m); }
std::expected<Status, ReadError> read_status(const ArgMatches& m) { return read_id_only<Status>(m); }
std::expected<Capabilities, ReadError> read_capabilities(const ArgMatches& m) { return read_id_only<Capabilities>(m); }
std::expected<SessionKey, ReadError> read_session_key(const ArgMatches& m) { return read_id_only<SessionKey>(m); }
std::expected<DfuPrepare, ReadError> read_dfu_prepare(const ArgMatches& m) { return read_id_yes<DfuPrepare>(m); }
std::expected<Unpair, ReadError> read_unpair(const ArgMatches& m) { return read_id_yes<Unpair>(m); }

std::expected<Health, ReadError> read_health(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, Health{.id = r.get<OptText>("id"), .follow = r.get<bool>("follow")});
}

std::expected<Log, ReadError> read_log(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, Log{.id = r.get<OptText>("id"), .follow = r.get<bool>("follow")});
}

std::expected<Capture, ReadError> read_capture(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, Capture{.id = r.get<OptText>("id"),
                                .interface = r.get<std::optional<std::uint8_t>>("interface"),
                                .format = r.get<std::string>("format"),
                                .count = r.get<std::uint64_t>("count"),
                                .timeout = r.get<std::uint64_t>("timeout")});
}

std::expected<Send, ReadError> read_send(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, Send{.id = r.get<OptText>("id"),
                             .signal_type = r.get<std::string>("signal_type"),
                             .data = r.get<std::string>("data")});
}

std::expected<Reboot, ReadError> read_reboot(const ArgMatches& m) {
  Reader r{m};
  return finish_with(
      r, Reboot{.id = r.get<OptText>("id"), .delay = r.get<std::uint8_t>("delay"), .yes = r.get<bool>("yes")});
}

std::expected<Switch, ReadError> read_switch(const ArgMatches& m) {
  Reader r{m};
  return finish_with(
      r,
      Switch{.id = r.get<OptText>("id"), .device_type = r.get<std::string>("device_type"), .yes = r.get<bool>("yes")});
}

std::expected<Pair, ReadError> read_pair(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, Pair{.id = r.get<OptText>("id"), .session_key = r.get<std::string>("session_key")});
}

std::expected<Role, ReadError> read_role(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, Role{.id = r.get<OptText>("id"), .role = r.get<std::string>("role")});
}

std::expected<Dfu, ReadError> read_dfu(const ArgMatches& m) {
  Reader r{m};
  auto word = r.get<OptText>("firmware_file");
  auto firmware = word ? *word : r.get<std::string>("firmware");
  return finish_with(r, Dfu{.id = r.get<OptText>("id"),
                            .firmware = std::move(firmware),
                            .yes = r.get<bool>("yes"),
                            .list_only = r.get<bool>("list_only"),
                            .chunk_size = static_cast<std::size_t>(r.get<std::uint64_t>("chunk_size"))});
}

std::expected<LogStream, ReadError> read_log_stream(const ArgMatches& m) {
  Reader r{m};
  return finish_with(r, LogStream{.id = r.get<OptText>("id"),
                                  .timeout = r.get<std::uint64_t>("timeout"),
                                  .grep = r.get<std::vector<std::string>>("grep"),
                                  .probe = r.get<bool>("probe")});
}

}  // namespace zv::cli::commands::ondrel
