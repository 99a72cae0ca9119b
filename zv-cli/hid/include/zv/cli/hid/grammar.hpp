#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `hid` command tree (OS virtual HID events) and its record.
namespace zv::cli::commands::hid {

struct Keyboard {
  std::string key;
  std::optional<std::string> modifier;
  std::uint64_t duration_ms = 50;
};
struct Mouse {
  std::int16_t dx = 0;
  std::int16_t dy = 0;
  std::optional<std::string> button;
  bool click = false;
  std::optional<std::int8_t> wheel;
};
using HidEmitCommand = std::variant<Keyboard, Mouse>;
struct ListDevices {};
struct Emit {
  HidEmitCommand command;
};
struct Replay {
  std::string file;
};
using HidCommand = std::variant<ListDevices, Emit, Replay>;
struct HidArgs {
  HidCommand command;
};

// The subcommands `list-devices`, `emit` (with `keyboard` and `mouse`) and `replay`.
zv::args::Command add_hid_subcommands(zv::args::Command cmd);
// Adds the group, the subcommands, the two marks and the texts of `hid`.
zv::args::Command build_hid_command(zv::args::Command cmd);
// The single-command parser of `hid`: the same grammar, keeping the long description.
zv::args::Command build_hidden_hid_cli();
std::expected<HidArgs, zv::args::ReadError> read_hid_command(const zv::args::ArgMatches& m);
// The optional signed 8-bit `wheel` of `hid emit mouse`.
std::optional<std::int8_t> read_wheel_option(const zv::args::ArgMatches& mouse);

}  // namespace zv::cli::commands::hid
