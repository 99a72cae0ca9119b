#pragma once

// `ble ondrel`: account binding, runtime authorization and persistent DFU over BLE, and the
// records their lines become.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ble {

using OptText = std::optional<std::string>;

struct OndrelBindingConnectArgs {
  OptText device_id;
  std::uint64_t wait = 120;
};
struct OndrelBindingMutationArgs {
  std::string device_id;
  bool yes = false;
  std::uint64_t wait = 120;
};
struct OndrelFactoryResetArgs {
  OptText device_id;
  bool yes = false;
  OptText request_id;
  std::uint64_t wait = 120;
};
struct OndrelServeArgs {
  std::string device_id;
  std::uint64_t wait = 30;
  std::uint64_t duration = 0;
};
struct OndrelDfuEnterArgs {
  std::string device_id;
  std::string file;
  std::uint64_t wait = 45;
  std::uint64_t verify_wait = 60;
};
struct OndrelDfuControlArgs {
  OptText target;
  std::uint64_t wait = 15;
};
struct OndrelDfuExitArgs {
  OptText target;
  std::string outcome;  // "success", "failed" or "aborted"
  std::uint64_t wait = 15;
};
struct OndrelSendCommandArgs {
  OptText device_id;
  OptText session_key;
  std::string ty;  // the message type byte as typed, e.g. "0x85"
  OptText payload;
  std::uint64_t wait = 30;
};
struct OndrelSendMappingArgs {
  OptText device_id;
  OptText session_key;
  std::vector<std::string> fields;  // NAME=VALUE, as typed, in order
  OptText file;                     // a path, as the system passed it
  std::uint64_t wait = 30;
  std::uint64_t ack_timeout = 10;
};

// Each word below `ble ondrel` is a row (zv/cli/ble/ondrel/commands.hpp); these add what a
// word's command has of its own and read its matches into the record. Words with the same
// options share a pair; `binding-list` has none.

// `bind-account` and `sync-account`.
zv::args::Command ondrel_connect_arguments(zv::args::Command c);
std::expected<OndrelBindingConnectArgs, zv::args::ReadError> read_ondrel_connect(const zv::args::ArgMatches& c);
zv::args::Command ondrel_unbind_arguments(zv::args::Command unbind);
std::expected<OndrelBindingMutationArgs, zv::args::ReadError> read_ondrel_unbind(const zv::args::ArgMatches& unbind);
zv::args::Command ondrel_factory_reset_arguments(zv::args::Command reset);
std::expected<OndrelFactoryResetArgs, zv::args::ReadError> read_ondrel_factory_reset(const zv::args::ArgMatches& reset);
zv::args::Command ondrel_serve_arguments(zv::args::Command serve);
std::expected<OndrelServeArgs, zv::args::ReadError> read_ondrel_serve(const zv::args::ArgMatches& serve);
zv::args::Command ondrel_enter_dfu_arguments(zv::args::Command enter);
std::expected<OndrelDfuEnterArgs, zv::args::ReadError> read_ondrel_enter_dfu(const zv::args::ArgMatches& enter);
// `dfu-status`, `dfu-confirm-image` and `dfu-reboot`.
zv::args::Command ondrel_dfu_control_arguments(zv::args::Command c);
std::expected<OndrelDfuControlArgs, zv::args::ReadError> read_ondrel_dfu_control(const zv::args::ArgMatches& c);
zv::args::Command ondrel_dfu_exit_arguments(zv::args::Command exit);
std::expected<OndrelDfuExitArgs, zv::args::ReadError> read_ondrel_dfu_exit(const zv::args::ArgMatches& exit);
zv::args::Command ondrel_send_command_arguments(zv::args::Command send);
std::expected<OndrelSendCommandArgs, zv::args::ReadError> read_ondrel_send_command(const zv::args::ArgMatches& send);
zv::args::Command ondrel_send_mapping_arguments(zv::args::Command send);
std::expected<OndrelSendMappingArgs, zv::args::ReadError> read_ondrel_send_mapping(const zv::args::ArgMatches& send);

}  // namespace zv::cli::commands::ble
