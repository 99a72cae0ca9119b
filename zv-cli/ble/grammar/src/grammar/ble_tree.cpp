#include <zv/cli/ble/grammar/ble_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ble {

using namespace zv::cli::app::grammar_kit;

namespace {

Command service_char(Command c, bool with_help) {
  Arg s = Arg::option("service").short_name('s').required(true);
  Arg ch = Arg::option("char").short_name('c').required(true);
  if (with_help) {
    s.help("Service UUID");
    ch.help("Characteristic UUID");
  }
  return std::move(c).arg(target_pos()).arg(std::move(s)).arg(std::move(ch));
}

}  // namespace

Command scan_arguments(Command own) {
  return grouped("ScanArgs", std::move(own)
                                 .arg(u64_opt("timeout", "10").short_name('t').help("Scan duration in seconds"))
                                 .arg(Arg::flag("all").short_name('a').help("Show all BLE devices, not just Ondrels")));
}

std::expected<ScanArgs, ReadError> read_scan(const ArgMatches& scan) {
  Reader r{scan};
  return finish_with(r, ScanArgs{.timeout = r.get<std::uint64_t>("timeout"), .all = r.get<bool>("all")});
}

Command info_arguments(Command own) {
  return grouped(
      "InfoArgs",
      std::move(own).arg(target_pos()).arg(u64_opt("timeout", "10").short_name('t').help("Find timeout in seconds")));
}

std::expected<InfoArgs, ReadError> read_info(const ArgMatches& info) {
  Reader r{info};
  return finish_with(r, InfoArgs{.target = r.get<OptText>("target"), .timeout = r.get<std::uint64_t>("timeout")});
}

Command bond_argument(Command own) { return std::move(own).arg(Arg::positional("device_id")); }

std::expected<BondArgs, ReadError> read_bond(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, BondArgs{r.get<OptText>("device_id")});
}

Command mode_set_arguments(Command own) {
  return grouped("ModeSetArgs",
                 std::move(own)
                     .arg(Arg::positional("mode").required(true).help("Target mode: kbm | nspro | xbox360"))
                     .arg(device_id_opt())
                     .arg(session_key_opt())
                     .arg(u64_opt("wait", "45").help("Seconds to wait for Ondrel to subscribe INFO_TX"))
                     .arg(Arg::flag("debug")));
}

std::expected<ModeSetArgs, ReadError> read_mode_set(const ArgMatches& set) {
  Reader r{set};
  return finish_with(r, ModeSetArgs{.mode = r.get<std::string>("mode"),
                                    .device_id = r.get<OptText>("device_id"),
                                    .session_key = r.get<OptText>("session_key"),
                                    .wait = r.get<std::uint64_t>("wait"),
                                    .debug = r.get<bool>("debug")});
}

Command target_argument(Command own) { return std::move(own).arg(target_pos()); }

std::expected<IdArgs, ReadError> read_target(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, IdArgs{r.get<OptText>("target")});
}

std::expected<DeviceInfoArgs, ReadError> read_device_info(const ArgMatches& device_info) {
  Reader r{device_info};
  return finish_with(r, DeviceInfoArgs{r.get<OptText>("target")});
}

Command add_control_wait_args(Command c) {
  return grouped("ControlWaitArgs",
                 std::move(c)
                     .arg(device_id_opt())
                     .arg(session_key_opt())
                     .arg(u64_opt("wait", "45").help("Seconds to wait for Ondrel connection and ACK")));
}

std::expected<ControlWaitArgs, ReadError> read_control_wait(const ArgMatches& c) {
  Reader r{c};
  return finish_with(r, ControlWaitArgs{.device_id = r.get<OptText>("device_id"),
                                        .session_key = r.get<OptText>("session_key"),
                                        .wait = r.get<std::uint64_t>("wait")});
}

Command control_reboot_arguments(Command own) {
  return grouped("ControlRebootArgs",
                 std::move(own)
                     .arg(device_id_opt())
                     .arg(session_key_opt())
                     .arg(Arg::option("delay")
                              .integer(IntKind::u8)
                              .default_value("0")
                              .help("Delay in seconds before rebooting (firmware currently treats this as advisory)"))
                     .arg(u64_opt("wait", "45").help("Seconds to wait for Ondrel connection and ACK")));
}

std::expected<ControlRebootArgs, ReadError> read_control_reboot(const ArgMatches& reboot) {
  Reader r{reboot};
  return finish_with(r, ControlRebootArgs{.device_id = r.get<OptText>("device_id"),
                                          .session_key = r.get<OptText>("session_key"),
                                          .delay = r.get<std::uint8_t>("delay"),
                                          .wait = r.get<std::uint64_t>("wait")});
}

Command read_arguments(Command own) { return grouped("ReadArgs", service_char(std::move(own), true)); }

std::expected<ReadArgs, ReadError> read_read(const ArgMatches& read) {
  Reader r{read};
  return finish_with(r, ReadArgs{.target = r.get<OptText>("target"),
                                 .service = r.get<std::string>("service"),
                                 .char_ = r.get<std::string>("char")});
}

Command write_arguments(Command own) {
  return grouped(
      "WriteArgs",
      service_char(std::move(own), true)
          .arg(Arg::option("hex").short_name('x').required(true).help("Bytes to write, hex (e.g. `0x0102` or `0102`)"))
          .arg(Arg::flag("no_response").help("Use write-without-response")));
}

std::expected<WriteArgs, ReadError> read_write(const ArgMatches& write) {
  Reader r{write};
  return finish_with(r, WriteArgs{.target = r.get<OptText>("target"),
                                  .service = r.get<std::string>("service"),
                                  .char_ = r.get<std::string>("char"),
                                  .hex = r.get<std::string>("hex"),
                                  .no_response = r.get<bool>("no_response")});
}

// The same arguments as `read`, without their help lines.
Command monitor_arguments(Command own) { return grouped("MonitorArgs", service_char(std::move(own), false)); }

std::expected<MonitorArgs, ReadError> read_monitor(const ArgMatches& monitor) {
  Reader r{monitor};
  return finish_with(r, MonitorArgs{.target = r.get<OptText>("target"),
                                    .service = r.get<std::string>("service"),
                                    .char_ = r.get<std::string>("char")});
}

Command log_tail_arguments(Command own) {
  return std::move(own).arg(u64_opt("lines", "50").short_name('n')).arg(Arg::flag("follow").short_name('f'));
}

std::expected<LogTail, ReadError> read_log_tail(const ArgMatches& tail) {
  Reader r{tail};
  return finish_with(r, LogTail{.lines = r.get<std::uint64_t>("lines"), .follow = r.get<bool>("follow")});
}

Command legacy_read_arguments(Command own) { return std::move(own).arg(target_pos()).arg(u64_opt("timeout", "5")); }

std::expected<LegacyRead, ReadError> read_legacy_read(const ArgMatches& read) {
  Reader r{read};
  return finish_with(r, LegacyRead{.target = r.get<OptText>("target"), .timeout = r.get<std::uint64_t>("timeout")});
}

Command legacy_scan_arguments(Command own) { return std::move(own).arg(u64_opt("timeout", "10").short_name('t')); }

std::expected<LegacyScan, ReadError> read_legacy_scan(const ArgMatches& scan) {
  Reader r{scan};
  return finish_with(r, LegacyScan{.timeout = r.get<std::uint64_t>("timeout")});
}


}  // namespace zv::cli::commands::ble
