#pragma once

// `ble daemon`, `ble events` and `ble peripheral`: the long-lived Peripheral side of `ble` and
// the records their lines become.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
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

// The arguments of `daemon start`, `events`, `peripheral start` and `peripheral uuid`, and the
// records of their lines.
zv::args::Command daemon_start_arguments(zv::args::Command start);
std::expected<DaemonStartArgs, zv::args::ReadError> read_daemon_start(const zv::args::ArgMatches& start);
zv::args::Command events_arguments(zv::args::Command events);
std::expected<EventsArgs, zv::args::ReadError> read_events(const zv::args::ArgMatches& events);
zv::args::Command peripheral_start_arguments(zv::args::Command start);
std::expected<PeripheralStartArgs, zv::args::ReadError> read_peripheral_start(const zv::args::ArgMatches& start);
zv::args::Command peripheral_uuid_arguments(zv::args::Command uuid);
std::expected<PeripheralUuid, zv::args::ReadError> read_peripheral_uuid(const zv::args::ArgMatches& uuid);

}  // namespace zv::cli::commands::ble
