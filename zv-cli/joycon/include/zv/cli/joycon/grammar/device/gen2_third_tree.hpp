#pragma once

// `joycon gen2-3rd`: Joy-Con 2 compatible controllers of other makers over BLE. The arguments
// of its subcommands and the records they become.

#include <cstdint>
#include <expected>
#include <string>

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

zv::args::Command list_arguments(zv::args::Command list);
std::expected<Gen2ThirdListArgs, zv::args::ReadError> read_list(const zv::args::ArgMatches& list);
zv::args::Command connect_arguments(zv::args::Command connect);
std::expected<Gen2ThirdConnectArgs, zv::args::ReadError> read_connect(const zv::args::ArgMatches& connect);
zv::args::Command read_arguments(zv::args::Command read);
std::expected<Gen2ThirdReadArgs, zv::args::ReadError> read_read(const zv::args::ArgMatches& read);

}  // namespace zv::cli::commands::joycon::third
