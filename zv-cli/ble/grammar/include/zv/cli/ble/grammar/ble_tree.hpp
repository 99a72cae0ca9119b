#pragma once

// The subcommands below `ble` and the records a parsed `ble` line becomes; the larger subtrees
// have headers of their own beside this one, which it includes.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/ble/grammar/daemon_tree.hpp>
#include <zv/cli/ble/grammar/dfu_tree.hpp>
#include <zv/cli/ble/grammar/hid_tree.hpp>
#include <zv/cli/ble/grammar/macro_tree.hpp>
#include <zv/cli/ble/grammar/ondrel_tree.hpp>
#include <zv/cli/ble/grammar/session_tree.hpp>
#include <zv/cli/jc2/grammar/jc2_tree.hpp>

namespace zv::cli::commands::ble {

using OptText = std::optional<std::string>;

// ---- device access -------------------------------------------------------

struct ScanArgs {
  std::uint64_t timeout = 10;
  bool all = false;
};
struct InfoArgs {
  OptText target;
  std::uint64_t timeout = 10;
};
struct DeviceInfoArgs {
  OptText target;
};
// `ble connect` and `ble disconnect`.
struct IdArgs {
  OptText target;
};
struct ReadArgs {
  OptText target;
  std::string service;
  std::string char_;  // the characteristic UUID (`--char`)
};
struct MonitorArgs {
  OptText target;
  std::string service;
  std::string char_;
};
struct WriteArgs {
  OptText target;
  std::string service;
  std::string char_;
  std::string hex;
  bool no_response = false;
};

// ---- bind, mode, control --------------------------------------------------

// `bind show` and `bind remove`.
struct BondArgs {
  OptText device_id;
};

struct ModeSetArgs {
  std::string mode;
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 45;
  bool debug = false;
};

struct ControlWaitArgs {
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 45;
};
struct ControlRebootArgs {
  OptText device_id;
  OptText session_key;
  std::uint8_t delay = 0;
  std::uint64_t wait = 45;
};

// ---- log ------------------------------------------------------------------

struct LogTail {
  std::uint64_t lines = 50;
  bool follow = false;
};

// ---- legacy ------------------------------------------------------------------

struct LegacyRead {
  OptText target;
  std::uint64_t timeout = 5;
};
struct LegacyScan {
  std::uint64_t timeout = 10;
};

// ---- the words' own arguments and readers --------------------------------------

// Each word below `ble` is a row of the family (zv-cli/ble/family/src/family.cpp); these add
// what a word's command has of its own and read its matches into the record. A word whose
// commands below it are rows too has one pair per word below it (those of `dfu` and `hid` are
// in their own headers beside this one).

zv::args::Command scan_arguments(zv::args::Command scan);
std::expected<ScanArgs, zv::args::ReadError> read_scan(const zv::args::ArgMatches& scan);
zv::args::Command info_arguments(zv::args::Command info);
std::expected<InfoArgs, zv::args::ReadError> read_info(const zv::args::ArgMatches& info);

// `bind show|remove`: the optional device ID.
zv::args::Command bond_argument(zv::args::Command c);
std::expected<BondArgs, zv::args::ReadError> read_bond(const zv::args::ArgMatches& c);

zv::args::Command mode_set_arguments(zv::args::Command set);
std::expected<ModeSetArgs, zv::args::ReadError> read_mode_set(const zv::args::ArgMatches& set);

// `device-info`, `connect`, `disconnect` and `dfu state|erase|confirm|reset`: the optional
// target.
zv::args::Command target_argument(zv::args::Command c);
std::expected<IdArgs, zv::args::ReadError> read_target(const zv::args::ArgMatches& c);
std::expected<DeviceInfoArgs, zv::args::ReadError> read_device_info(const zv::args::ArgMatches& device_info);

// The options of `ble control status|capabilities|mode`.
zv::args::Command add_control_wait_args(zv::args::Command c);
std::expected<ControlWaitArgs, zv::args::ReadError> read_control_wait(const zv::args::ArgMatches& c);
zv::args::Command control_reboot_arguments(zv::args::Command reboot);
std::expected<ControlRebootArgs, zv::args::ReadError> read_control_reboot(const zv::args::ArgMatches& reboot);

zv::args::Command read_arguments(zv::args::Command read);
std::expected<ReadArgs, zv::args::ReadError> read_read(const zv::args::ArgMatches& read);
zv::args::Command write_arguments(zv::args::Command write);
std::expected<WriteArgs, zv::args::ReadError> read_write(const zv::args::ArgMatches& write);
zv::args::Command monitor_arguments(zv::args::Command monitor);
std::expected<MonitorArgs, zv::args::ReadError> read_monitor(const zv::args::ArgMatches& monitor);

zv::args::Command log_tail_arguments(zv::args::Command tail);
std::expected<LogTail, zv::args::ReadError> read_log_tail(const zv::args::ArgMatches& tail);

zv::args::Command legacy_read_arguments(zv::args::Command read);
std::expected<LegacyRead, zv::args::ReadError> read_legacy_read(const zv::args::ArgMatches& read);
zv::args::Command legacy_scan_arguments(zv::args::Command scan);
std::expected<LegacyScan, zv::args::ReadError> read_legacy_scan(const zv::args::ArgMatches& scan);

// The word whose subtree is read as one record (its own header beside this one): what the word
// adds (its subcommands, one of which it needs) and the record of the line.
zv::args::Command jc2_arguments(zv::args::Command jc2);

}  // namespace zv::cli::commands::ble
