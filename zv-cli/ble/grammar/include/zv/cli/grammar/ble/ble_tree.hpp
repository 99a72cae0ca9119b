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
#include <zv/cli/grammar/ble/daemon_tree.hpp>
#include <zv/cli/grammar/ble/dfu_tree.hpp>
#include <zv/cli/grammar/ble/hid_tree.hpp>
#include <zv/cli/grammar/ble/macro_tree.hpp>
#include <zv/cli/grammar/ble/ondrel_tree.hpp>
#include <zv/cli/grammar/ble/session_tree.hpp>
#include <zv/cli/grammar/jc2/jc2_tree.hpp>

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

struct BindList {};
struct BindShow {
  OptText device_id;
};
struct BindRemove {
  OptText device_id;
};
struct BindPath {};
using BleBindCommand = std::variant<BindList, BindShow, BindRemove, BindPath>;

struct ModeSetArgs {
  std::string mode;
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 45;
  bool debug = false;
};
using BleModeCommand = std::variant<ModeSetArgs>;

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
struct ControlStatus {
  ControlWaitArgs args;
};
struct ControlCapabilities {
  ControlWaitArgs args;
};
struct ControlMode {
  ControlWaitArgs args;
};
struct ControlReboot {
  ControlRebootArgs args;
};
using BleControlCommand = std::variant<ControlStatus, ControlCapabilities, ControlMode, ControlReboot>;

// ---- log ------------------------------------------------------------------

struct LogPath {};
struct LogTail {
  std::uint64_t lines = 50;
  bool follow = false;
};
struct LogClear {};
using BleLogCommand = std::variant<LogPath, LogTail, LogClear>;

// ---- legacy ------------------------------------------------------------------

struct LegacyRead {
  OptText target;
  std::uint64_t timeout = 5;
};
struct LegacyScan {
  std::uint64_t timeout = 10;
};
using BleLegacyCommand = std::variant<LegacyRead, LegacyScan>;

// ---- the tree ------------------------------------------------------------------

// One alternative per word below `ble`, in help order. Where two words carry
// the same record type, a wrapper keeps the words apart.
struct Connect {
  IdArgs args;
};
struct Disconnect {
  IdArgs args;
};
using BleCommand =
    std::variant<ScanArgs, InfoArgs, HandshakeArgs, SessionArgs, BleBindCommand, BleModeCommand, DeviceInfoArgs,
                 BleControlCommand, Connect, Disconnect, ReadArgs, WriteArgs, MonitorArgs, BleDfuCommand, BleLogCommand,
                 BleDaemonCommand, EventsArgs, PeripheralCommand, BleOndrelCommand, BleHidCommand,
                 jc2::Jc2Command, BleMacroCommand, BleLegacyCommand>;

// Adds the 23 subcommands, requires one, and sets the about text of `ble`.
zv::args::Command build_ble_tree(zv::args::Command ble);
std::expected<BleCommand, zv::args::ReadError> read_ble_tree(const zv::args::ArgMatches& ble);

// The options of `ble control status|capabilities|mode`.
zv::args::Command add_control_wait_args(zv::args::Command c);
ControlWaitArgs read_control_wait_args(zv::args::Reader& r);

}  // namespace zv::cli::commands::ble
