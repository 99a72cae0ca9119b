#pragma once

// `ble ondrel`: account binding, runtime authorization and persistent DFU over BLE, and the
// records their lines become.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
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

struct OndrelBindingList {};
struct OndrelBindAccount {
  OndrelBindingConnectArgs args;
};
struct OndrelSyncAccount {
  OndrelBindingConnectArgs args;
};
struct OndrelUnbindAccount {
  OndrelBindingMutationArgs args;
};
struct OndrelFactoryReset {
  OndrelFactoryResetArgs args;
};
struct OndrelServeAccount {
  OndrelServeArgs args;
};
struct OndrelEnterDfu {
  OndrelDfuEnterArgs args;
};
struct OndrelDfuStatus {
  OndrelDfuControlArgs args;
};
struct OndrelDfuConfirmImage {
  OndrelDfuControlArgs args;
};
struct OndrelDfuReboot {
  OndrelDfuControlArgs args;
};
struct OndrelDfuExit {
  OndrelDfuExitArgs args;
};
struct OndrelSendCommand {
  OndrelSendCommandArgs args;
};
struct OndrelSendMapping {
  OndrelSendMappingArgs args;
};
using BleOndrelCommand =
    std::variant<OndrelBindingList, OndrelBindAccount, OndrelSyncAccount, OndrelUnbindAccount, OndrelFactoryReset,
                 OndrelServeAccount, OndrelEnterDfu, OndrelDfuStatus, OndrelDfuConfirmImage, OndrelDfuReboot,
                 OndrelDfuExit, OndrelSendCommand, OndrelSendMapping>;

// Adds the subcommands to the command so named.
zv::args::Command add_ble_ondrel_subcommands(zv::args::Command ondrel);
std::expected<BleOndrelCommand, zv::args::ReadError> read_ble_ondrel(const zv::args::ArgMatches& ondrel);

}  // namespace zv::cli::commands::ble
