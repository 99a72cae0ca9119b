#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

// The `hid` command (OS virtual HID events): its own texts, the arguments of its subcommands
// and the records they become.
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
struct Replay {
  std::string file;
};

// The one line of `hid` in the root help and its own short description.
inline constexpr std::string_view hid_about = "Emit virtual HID events (keyboard, mouse) to the OS";

// The description and long description of `hid`.
zv::args::Command build_hid_command(zv::args::Command cmd);
// The single-command parser of `hid`: the same grammar, keeping the long description.
zv::args::Command build_hidden_hid_cli();

zv::args::Command keyboard_arguments(zv::args::Command keyboard);
std::expected<Keyboard, zv::args::ReadError> read_keyboard(const zv::args::ArgMatches& keyboard);
zv::args::Command mouse_arguments(zv::args::Command mouse);
std::expected<Mouse, zv::args::ReadError> read_mouse(const zv::args::ArgMatches& mouse);
zv::args::Command replay_arguments(zv::args::Command replay);
std::expected<Replay, zv::args::ReadError> read_replay(const zv::args::ArgMatches& replay);

}  // namespace zv::cli::commands::hid
