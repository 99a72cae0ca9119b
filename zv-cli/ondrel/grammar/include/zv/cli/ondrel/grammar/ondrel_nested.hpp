#pragma once

// `ondrel macro`: the adapter's macro configuration over USB.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ondrel {

using OptText = std::optional<std::string>;
using OptU8 = std::optional<std::uint8_t>;
using OptI16 = std::optional<std::int16_t>;

namespace macros {

// `get` and `list`.
struct MacroDeviceArgs {
  OptText device_id;
  bool json = false;
};
struct MacroShowArgs {
  std::string name;
  OptText device_id;
  bool json = false;
};
struct MacroSetArgs {
  std::string name;
  std::string trigger;
  std::string target = "kbm";
  std::vector<std::string> tap;
  OptText device_id;
  std::uint16_t tap_ms = 40;
  std::uint16_t gap_ms = 20;
  OptU8 deadzone;
  OptU8 threshold;
  std::string on = "press";
  std::uint16_t hold_ms = 500;
  bool passthrough = false;
  bool readback = false;
  bool dry_run = false;
  bool json = false;
};
struct MacroResetArgs {
  OptText device_id;
  bool readback = false;
  bool json = false;
};
struct MacroFileDeviceArgs {
  OptText device_id;
  std::string file;  // a path, as the system passed it
  bool json = false;
};
struct MacroImportArgs {
  OptText device_id;
  std::string file;
  bool dry_run = false;
  bool readback = false;
  bool merge = false;
  bool json = false;
};
struct MacroValidateArgs {
  std::string file;
  bool for_device = false;
  bool json = false;
};

struct Get { MacroDeviceArgs args; };
struct List { MacroDeviceArgs args; };
struct Show { MacroShowArgs args; };
struct Set { MacroSetArgs args; };
struct Reset { MacroResetArgs args; };
struct Export { MacroFileDeviceArgs args; };
struct Import { MacroImportArgs args; };
struct Validate { MacroValidateArgs args; };
struct Diff { MacroFileDeviceArgs args; };
struct Apply { MacroImportArgs args; };

}  // namespace macros

using OndrelMacroCommand = std::variant<macros::Get, macros::List, macros::Show, macros::Set, macros::Reset,
                                        macros::Export, macros::Import, macros::Validate, macros::Diff, macros::Apply>;

zv::args::Command add_ondrel_macro_subcommands(zv::args::Command macro);
std::expected<OndrelMacroCommand, zv::args::ReadError> read_ondrel_macro(const zv::args::ArgMatches& macro);

}  // namespace zv::cli::commands::ondrel
