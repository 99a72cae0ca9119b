#pragma once

// `ble macro`: the adapter's macro configuration over BLE, and the records its lines become.
// Pure definitions and readers: nothing here touches a device.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>

namespace zv::cli::commands::ble {

using OptText = std::optional<std::string>;

struct MacroCommonArgs {
  OptText device_id;
  OptText session_key;
  std::uint64_t wait = 30;
};
// The macro's fields, as every front end reads them, and the BLE link.
struct MacroSetArgs : zv::protocol::ondrel_macro::MacroSetFields {
  OptText device_id;
  OptText session_key;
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
// Each word below `ble macro` is a row (zv/cli/macro/ble_macro.hpp); these add what a word's
// command has of its own and read its matches into the record. Words with the same options share
// a pair.

// `get` (also `show` and `print`) and `list`.
zv::args::Command macro_get_arguments(zv::args::Command get);
zv::args::Command macro_common_arguments(zv::args::Command c);
std::expected<MacroCommonArgs, zv::args::ReadError> read_macro_common(const zv::args::ArgMatches& c);
zv::args::Command macro_set_arguments(zv::args::Command set);
std::expected<MacroSetArgs, zv::args::ReadError> read_macro_set(const zv::args::ArgMatches& set);
zv::args::Command macro_reset_arguments(zv::args::Command reset);
std::expected<MacroResetArgs, zv::args::ReadError> read_macro_reset(const zv::args::ArgMatches& reset);
// `export` and `diff`.
zv::args::Command macro_file_arguments(zv::args::Command c);
std::expected<MacroFileArgs, zv::args::ReadError> read_macro_file(const zv::args::ArgMatches& c);
// `import` and `apply`.
zv::args::Command macro_import_arguments(zv::args::Command c);
std::expected<MacroImportArgs, zv::args::ReadError> read_macro_import(const zv::args::ArgMatches& c);
zv::args::Command macro_validate_arguments(zv::args::Command validate);
std::expected<MacroValidateArgs, zv::args::ReadError> read_macro_validate(const zv::args::ArgMatches& validate);

}  // namespace zv::cli::commands::ble
