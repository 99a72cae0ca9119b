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
#include <zv/protocol/ondrel_macro_action.hpp>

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
// The macro's fields, as every front end reads them, and the USB link.
struct MacroSetArgs : zv::protocol::ondrel_macro::MacroSetFields {
  OptText device_id;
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

// Each word below `ondrel macro` is a row (zv/cli/macro/ondrel_macro.hpp); these add what a
// word's command has of its own and read its matches into the record. Words with the same
// options share a pair.

// `get` (also `print`) and `list`.
zv::args::Command macro_get_arguments(zv::args::Command get);
zv::args::Command macro_device_arguments(zv::args::Command c);
std::expected<MacroDeviceArgs, zv::args::ReadError> read_macro_device(const zv::args::ArgMatches& c);
zv::args::Command macro_show_arguments(zv::args::Command show);
std::expected<MacroShowArgs, zv::args::ReadError> read_macro_show(const zv::args::ArgMatches& show);
zv::args::Command macro_set_arguments(zv::args::Command set);
std::expected<MacroSetArgs, zv::args::ReadError> read_macro_set(const zv::args::ArgMatches& set);
zv::args::Command macro_reset_arguments(zv::args::Command reset);
std::expected<MacroResetArgs, zv::args::ReadError> read_macro_reset(const zv::args::ArgMatches& reset);
// `export` and `diff`.
zv::args::Command macro_file_arguments(zv::args::Command c);
std::expected<MacroFileDeviceArgs, zv::args::ReadError> read_macro_file(const zv::args::ArgMatches& c);
// `import` and `apply`.
zv::args::Command macro_import_arguments(zv::args::Command c);
std::expected<MacroImportArgs, zv::args::ReadError> read_macro_import(const zv::args::ArgMatches& c);
zv::args::Command macro_validate_arguments(zv::args::Command validate);
std::expected<MacroValidateArgs, zv::args::ReadError> read_macro_validate(const zv::args::ArgMatches& validate);

}  // namespace macros

}  // namespace zv::cli::commands::ondrel
