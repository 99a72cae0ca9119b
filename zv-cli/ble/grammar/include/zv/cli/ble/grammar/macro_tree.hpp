#pragma once

// `ble macro`: the adapter's macro configuration over BLE, and the records its lines become.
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

struct MacroCommonArgs {
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 30;
};
struct MacroSetArgs {
  std::string name;
  std::string trigger;
  std::string target = "kbm";
  std::vector<std::string> tap;
  OptText device_id;
  OptText session_key;
  std::uint16_t tap_ms = 40;
  std::uint16_t gap_ms = 20;
  std::optional<std::uint8_t> deadzone;
  std::optional<std::uint8_t> threshold;
  std::string on = "press";
  std::uint16_t hold_ms = 500;
  bool passthrough = false;
  bool dry_run = false;
  bool readback = false;
  std::uint64_t wait = 30;
};
struct MacroResetArgs {
  OptText device_id;
  OptText session_key;
  bool readback = false;
  std::uint64_t wait = 30;
};
struct MacroFileArgs {
  OptText device_id;
  OptText session_key;
  std::string file;  // a path, as the system passed it
  std::uint64_t wait = 30;
};
struct MacroImportArgs {
  OptText device_id;
  OptText session_key;
  std::string file;
  bool dry_run = false;
  bool readback = false;
  bool merge = false;
  std::uint64_t wait = 30;
};
struct MacroValidateArgs {
  std::string file;
  bool for_device = false;
};
struct MacroGet {
  MacroCommonArgs args;
};
struct MacroList {
  MacroCommonArgs args;
};
struct MacroSet {
  MacroSetArgs args;
};
struct MacroReset {
  MacroResetArgs args;
};
struct MacroExport {
  MacroFileArgs args;
};
struct MacroImport {
  MacroImportArgs args;
};
struct MacroValidate {
  MacroValidateArgs args;
};
struct MacroDiff {
  MacroFileArgs args;
};
struct MacroApply {
  MacroImportArgs args;
};
using BleMacroCommand =
    std::variant<MacroGet, MacroList, MacroSet, MacroReset, MacroExport, MacroImport, MacroValidate, MacroDiff, MacroApply>;

// Adds the subcommands to the command so named; also used where another tree carries the same
// commands.
zv::args::Command add_ble_macro_subcommands(zv::args::Command macro);
std::expected<BleMacroCommand, zv::args::ReadError> read_ble_macro(const zv::args::ArgMatches& macro);

}  // namespace zv::cli::commands::ble
