#pragma once

// `ble dfu`: the records of the firmware upgrade words, their arguments and readers (the words
// are rows of the family). Pure definitions and readers: nothing here touches a device.
// `state`, `erase`, `confirm` and `reset` take only the optional target (`target_argument`).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::ble {

using OptText = std::optional<std::string>;

struct DfuImageInfo {
  std::string file;
};
struct DfuEcho {
  OptText target;
  std::string message = "hello";
};
struct DfuFlashArgs {
  std::string file;
  OptText target;
  std::uint64_t wait = 10;
  bool test = false;
  bool confirm = false;
  bool reset = false;
};

zv::args::Command dfu_image_info_arguments(zv::args::Command image_info);
std::expected<DfuImageInfo, zv::args::ReadError> read_dfu_image_info(const zv::args::ArgMatches& image_info);
zv::args::Command dfu_echo_arguments(zv::args::Command echo);
std::expected<DfuEcho, zv::args::ReadError> read_dfu_echo(const zv::args::ArgMatches& echo);
zv::args::Command dfu_flash_arguments(zv::args::Command flash);
std::expected<DfuFlashArgs, zv::args::ReadError> read_dfu_flash(const zv::args::ArgMatches& flash);

}  // namespace zv::cli::commands::ble
