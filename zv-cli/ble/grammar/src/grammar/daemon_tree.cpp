#include <zv/cli/ble/grammar/daemon_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ble {

using namespace zv::cli::app::grammar_kit;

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

Command daemon_start_arguments(Command own) {
  return grouped(
      "DaemonStartArgs",
      std::move(own)
          .arg(Arg::flag("foreground").help("Run in foreground (block current terminal); useful for `tail -f` on logs"))
          .arg(Arg::flag("no_auto_reconnect")
                   .help("Disable Ondrel auto-reconnect (stop advertising after first disconnect)"))
          .arg(device_id_opt().help("Bonded Ondrel Device ID (16 hex chars). Loaded from `~/.zentravoke/bonds.json`"))
          .arg(session_key_opt().help(
              "Raw 16-hex session key (overrides bond lookup). Combine with `--device-id` for raw mode"))
          .arg(Arg::option("local_name")
                   .default_value(std::string(default_local_name))
                   .help("Advertised local name (CoreBluetooth Peripheral)")));
}

std::expected<DaemonStartArgs, ReadError> read_daemon_start(const ArgMatches& start) {
  Reader r{start};
  return finish_with(r, DaemonStartArgs{.foreground = r.get<bool>("foreground"),
                                        .no_auto_reconnect = r.get<bool>("no_auto_reconnect"),
                                        .device_id = r.get<OptText>("device_id"),
                                        .session_key = r.get<OptText>("session_key"),
                                        .local_name = r.get<std::string>("local_name")});
}

Command events_arguments(Command own) {
  return grouped(
      "EventsArgs",
      std::move(own)
          .arg(
              Arg::option("filter").help("Filter events by prefix (e.g. `info_rx`, `peripheral`). Default: all events"))
          .arg(u64_opt("count", "0").short_name('n').help("Exit after N events (0 = follow forever, default)")));
}

std::expected<EventsArgs, ReadError> read_events(const ArgMatches& events) {
  Reader r{events};
  return finish_with(r, EventsArgs{.filter = r.get<OptText>("filter"), .count = r.get<std::uint64_t>("count")});
}

Command peripheral_start_arguments(Command own) {
  return grouped("PeripheralStartArgs",
                 std::move(own)
                     .arg(device_id_opt())
                     .arg(session_key_opt())
                     .arg(Arg::option("name").default_value(std::string(default_local_name)))
                     .arg(u64_opt("timeout", "0").help("Auto-stop after N seconds; 0 = run forever")));
}

std::expected<PeripheralStartArgs, ReadError> read_peripheral_start(const ArgMatches& start) {
  Reader r{start};
  return finish_with(r, PeripheralStartArgs{.device_id = r.get<OptText>("device_id"),
                                            .session_key = r.get<OptText>("session_key"),
                                            .name = r.get<std::string>("name"),
                                            .timeout = r.get<std::uint64_t>("timeout")});
}

Command peripheral_uuid_arguments(Command own) {
  return std::move(own).arg(Arg::positional("session_key").required(true));
}

std::expected<PeripheralUuid, ReadError> read_peripheral_uuid(const ArgMatches& uuid) {
  Reader r{uuid};
  return finish_with(r, PeripheralUuid{r.get<std::string>("session_key")});
}

}  // namespace zv::cli::commands::ble
