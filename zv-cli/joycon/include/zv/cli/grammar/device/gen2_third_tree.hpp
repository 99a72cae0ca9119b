#pragma once

// `joycon gen2-3rd`: Joy-Con 2 compatible controllers of other makers over BLE.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::joycon::third {

struct Gen2ThirdListArgs {
  std::uint64_t timeout = 8;
};
struct Gen2ThirdConnectArgs {
  std::string id;
  std::string side = "auto";  // "auto", "left" or "right"
};
struct Gen2ThirdReadArgs {
  std::string id;
  std::string side = "auto";
  std::uint32_t count = 0;
  std::string format = "text";  // "text" or "json"
  std::uint64_t duration = 0;
  bool raw = false;
};
using Gen2ThirdCommand = std::variant<Gen2ThirdListArgs, Gen2ThirdConnectArgs, Gen2ThirdReadArgs>;

// Appends `list`, `connect` and `read` to the command named `gen2-3rd`.
zv::args::Command add_gen2_third_tree(zv::args::Command gen2_third);
std::expected<Gen2ThirdCommand, zv::args::ReadError> read_gen2_third_tree(const zv::args::ArgMatches& gen2_third);

}  // namespace zv::cli::commands::joycon::third
