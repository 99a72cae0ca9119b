#pragma once

// `ble daemon`, `ble events` and `ble peripheral`: the long-lived Peripheral side of `ble` and
// the records their lines become.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ble {

using OptText = std::optional<std::string>;

inline constexpr std::string_view default_local_name = "Zentravoke-CLI";

struct DaemonStartArgs {
  bool foreground = false;
  bool no_auto_reconnect = false;
  OptText device_id;
  OptText session_key;
  std::string local_name = std::string(default_local_name);
};
struct DaemonStop {};
struct DaemonStatus {};
struct DaemonSocketPath {};
using BleDaemonCommand = std::variant<DaemonStartArgs, DaemonStop, DaemonStatus, DaemonSocketPath>;

// The words after the program name that start the daemon in the foreground
// with the same record; the background start runs the program with them.
std::vector<std::string> daemon_child_words(const DaemonStartArgs& a);

struct EventsArgs {
  OptText filter;
  std::uint64_t count = 0;
};

struct PeripheralStartArgs {
  OptText device_id;
  OptText session_key;
  std::string name = std::string(default_local_name);
  std::uint64_t timeout = 0;
};
struct PeripheralUuid {
  std::string session_key;
};
using PeripheralCommand = std::variant<PeripheralStartArgs, PeripheralUuid>;

// The commands `daemon`, `events` and `peripheral`, and the records of their lines.
zv::args::Command daemon_command();
std::expected<BleDaemonCommand, zv::args::ReadError> read_ble_daemon(const zv::args::ArgMatches& daemon);
zv::args::Command events_command();
EventsArgs read_events_args(zv::args::Reader& r);
zv::args::Command peripheral_command();
std::expected<PeripheralCommand, zv::args::ReadError> read_ble_peripheral(const zv::args::ArgMatches& peripheral);

}  // namespace zv::cli::commands::ble
