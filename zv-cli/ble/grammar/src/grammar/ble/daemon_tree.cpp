#include <zv/cli/grammar/ble/daemon_tree.hpp>

#include <zv/cli/app/grammar_kit.hpp>

#include "read_level.hpp"

namespace zv::cli::commands::ble {

using namespace zv::cli::grammar_kit;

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

}  // namespace

Command daemon_command() {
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

Command events_command() {
  return grouped("EventsArgs",
                 sub("events", "Subscribe to live daemon events (INFO_RX, subscription updates, \xE2\x80\xA6)")
                     .arg(Arg::option("filter").help(
                         "Filter events by prefix (e.g. `info_rx`, `peripheral`). Default: all events"))
                     .arg(u64_opt("count", "0").short_name('n').help(
                         "Exit after N events (0 = follow forever, default)")));
}

Command peripheral_command() {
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

std::expected<BleDaemonCommand, ReadError> read_ble_daemon(const ArgMatches& m) {
  return read_sub<BleDaemonCommand>(m, read_daemon);
}

EventsArgs read_events_args(Reader& r) {
  return {.filter = r.get<OptText>("filter"), .count = r.get<std::uint64_t>("count")};
}

std::expected<PeripheralCommand, ReadError> read_ble_peripheral(const ArgMatches& m) {
  return read_sub<PeripheralCommand>(m, read_peripheral);
}

}  // namespace zv::cli::commands::ble
