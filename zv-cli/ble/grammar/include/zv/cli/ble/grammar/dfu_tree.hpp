#pragma once

// `ble dfu`: the firmware upgrade subcommands and the records their lines become.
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

struct DfuImageInfo {
  std::string file;
};
struct DfuState {
  OptText target;
};
struct DfuEcho {
  OptText target;
  std::string message = "hello";
};
struct DfuErase {
  OptText target;
};
struct DfuConfirm {
  OptText target;
};
struct DfuReset {
  OptText target;
};
struct DfuFlashArgs {
  std::string file;
  OptText target;
  std::uint64_t wait = 10;
  bool test = false;
  bool confirm = false;
  bool reset = false;
};
using BleDfuCommand = std::variant<DfuImageInfo, DfuState, DfuEcho, DfuErase, DfuConfirm, DfuReset, DfuFlashArgs>;

// The command `dfu` with its subcommands, and the record of the chosen one.
zv::args::Command add_ble_dfu_subcommands(zv::args::Command dfu);
std::expected<BleDfuCommand, zv::args::ReadError> read_ble_dfu(const zv::args::ArgMatches& dfu);

}  // namespace zv::cli::commands::ble
