#pragma once
// The interactive BLE session's Joy-Con 2 mapping command lines (the IMU settings and macro
// words are read in zv/device_ondrel/words/): the hand-written parsers of
// the words after the command words (the session splits a line at white space, so no word is
// empty), and the edits they describe. Every parser returns its record or one error message and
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

#include <nlohmann/json_fwd.hpp>

#include <zv/cli/device_common/shared.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>

namespace zv::protocol::jc2 {
struct Jc2MappingV7Config;
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::ble::session {

template <class T>
using ArgResult = std::expected<T, std::string>;
using Words = std::span<const std::string>;

// The word parsers the session shares with `ble jc2`.
using jc2::parse_imu_priority;
using jc2::parse_mask;
using jc2::parse_rumble_effect;
using jc2::parse_switch;
using jc2::parse_u8_option;
// The session's on/off word of the mapping switches (yes and no included).
ArgResult<bool> parse_enable_switch(std::string_view text, std::string_view name);

// --- jc2 mapping set ---------------------------------------------------------------------
// The settings, and what the session does with the table they give.
struct SessionMappingSetArgs : protocol::jc2::MappingSettings {
  bool dry_run = false;
  bool readback = false;
  bool json = false;
  bool operator==(const SessionMappingSetArgs&) const = default;
};
ArgResult<SessionMappingSetArgs> parse_mapping_set_args(Words words);
// protocol::jc2::apply_mapping_settings: the present settings in their fixed order, then the
// table finalized; on failure the table is half changed and not finalized, and the caller
// discards it. `accept_yes_no` chooses the switch words: the session's (true) or the one-shot
// commands'.
ArgResult<void> apply_mapping_settings(protocol::jc2::Jc2MappingV7Config& config, const SessionMappingSetArgs& args,
                                       bool accept_yes_no = true);

// --- jc2 mapping bind / vector, jc2 button -----------------------------------------------
struct SessionMappingBindArgs {
  std::string target, source, to;
  std::optional<std::int16_t> scale, value, sensitivity;
  std::optional<std::uint8_t> param, threshold, deadzone;
  bool invert = false, append = false, dry_run = false, readback = false, json = false;
  bool operator==(const SessionMappingBindArgs&) const = default;
};
struct SessionMappingVectorArgs {
  std::string target = "kbm";
  std::string source;
  std::optional<std::int16_t> x, y, left, right, up, down;
  std::optional<std::uint8_t> deadzone;
  bool append = false, dry_run = false, readback = false, json = false;
  bool operator==(const SessionMappingVectorArgs&) const = default;
};
struct SessionButtonArgs {
  std::string source;
  std::string target;
  std::optional<std::string> target_device;
  std::optional<std::uint8_t> param;
  bool append = false, readback = false, dry_run = false;
  bool operator==(const SessionButtonArgs&) const = default;
};
ArgResult<SessionMappingBindArgs> parse_mapping_bind_args(Words words);
ArgResult<SessionMappingVectorArgs> parse_mapping_vector_args(Words words);
ArgResult<SessionButtonArgs> parse_jc2_button_args(Words words);

// --- jc2 mapping preset / reset / import, export, diff, validate / jc2 set-mapping --------
struct SessionPresetArgs {
  std::string name = "default";
  bool dry_run = false, readback = false, json = false;
  bool operator==(const SessionPresetArgs&) const = default;
};
struct SessionReadbackFlags {
  bool readback = false, json = false;
  bool operator==(const SessionReadbackFlags&) const = default;
};
struct SessionMappingFileArgs {
  std::string path;
  bool dry_run = false, readback = false, json = false;
  bool operator==(const SessionMappingFileArgs&) const = default;
};
ArgResult<SessionPresetArgs> parse_mapping_preset_args(Words words);
ArgResult<SessionReadbackFlags> parse_readback_json_flags(Words words);
// `allow_write_flags`: import takes --dry-run and --readback; export, diff, validate do not.
ArgResult<SessionMappingFileArgs> parse_mapping_file_arg(Words words, bool allow_write_flags);

// A patch of the legacy record's JSON form: a JSON object, one value per field name.
using MappingPatch = nlohmann::json;
// A non-empty patch, or the error ("no mapping patch fields supplied", ...).
ArgResult<MappingPatch> parse_set_mapping_args(Words words);
// name=value: a number when the value is a decimal integer that fits 64 bits (unsigned, or
// negative signed), else the text as a string.
ArgResult<void> parse_field_assignment(MappingPatch& patch, std::string_view text);
// Adds every member of the file's top-level object; "Mapping patch '{}' must be a JSON object".
ArgResult<void> merge_patch_file(MappingPatch& patch, const std::string& path);
// One JSON value of any kind from the whole file, or "Failed to read '{}': {}" /
// "Invalid JSON in '{}': {}".
ArgResult<nlohmann::json> read_json_list_file(const std::string& path);

}  // namespace zv::cli::commands::ble::session
