#pragma once
// The interactive BLE session's macro command lines (the IMU settings and mapping words are
// read in zv/device_ondrel/words/): the hand-written parsers of the words after the command
// words (the session splits a line at white space, so no word is empty), and the edits they
// describe. Every parser returns its record or one error message and
// prints nothing; the session shows the message and sends nothing.
//
// Value options are written as two words (the next word is the value, whatever it looks like)
// or joined with "=" (the rest of the word, possibly empty); flags are bare words; a repeated
// option replaces the earlier one.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/cli/device_common/shared.hpp>

namespace zv::cli::commands::ble::session {

template <class T>
using ArgResult = std::expected<T, std::string>;
using Words = std::span<const std::string>;

// The word parsers the session shares with `ble jc2`.
using jc2::parse_rumble_effect;
using jc2::parse_switch;

// --- macro set ---------------------------------------------------------------------------
struct SessionMacroSetArgs {
  std::string name;
  std::string trigger;
  std::string target = "kbm";
  std::vector<std::string> tap;
  std::string on = "press";
  std::uint16_t tap_ms = 40;
  std::uint16_t gap_ms = 20;
  std::uint16_t hold_ms = 500;
  std::optional<std::uint8_t> deadzone;
  std::optional<std::uint8_t> threshold;
  bool passthrough = false, dry_run = false, readback = false;
  bool operator==(const SessionMacroSetArgs&) const = default;
};
ArgResult<SessionMacroSetArgs> parse_macro_set_args(Words words);

}  // namespace zv::cli::commands::ble::session
