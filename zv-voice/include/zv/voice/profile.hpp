#pragma once
// The voice profile: which spoken phrases play which gamepad macros for one game, with the
// audio and recognition settings of voice mode. Read strictly, written whole in declaration
// order, validated before use.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/core/json_record.hpp>
#include <zv/gamepad/macro_plan.hpp>
#include <zv/voice/error.hpp>
#include <zv/voice/recognition.hpp>

namespace zv::voice::profile {

using zv::gamepad::GamepadMacroPlan;
using zv::gamepad::GamepadMode;

struct AudioConfig {
  std::string source = "default";  // "default" or an input source id; not checked
  std::uint32_t sample_rate = 16000;
  bool operator==(const AudioConfig&) const = default;
};

// The smart lane is kept and written back unchanged; nothing acts on it.
struct PttBinding {
  std::string source;
  std::optional<std::string> key;
  std::optional<std::string> button;
  std::string behavior = "reserved";
  bool operator==(const PttBinding&) const = default;
};

struct SmartLaneConfig {
  std::vector<PttBinding> ptt;
  std::string apply = "confirm";
  bool operator==(const SmartLaneConfig&) const = default;
};

struct VoiceCommand {
  std::string id;
  std::vector<std::string> phrases;
  std::optional<float> threshold;
  std::optional<std::uint64_t> cooldown_ms;
  GamepadMacroPlan macro;
  bool operator==(const VoiceCommand&) const = default;
};

struct FastLaneConfig {
  std::vector<VoiceCommand> commands;  // order matters for lookups
  bool operator==(const FastLaneConfig&) const = default;
};

struct VoiceMapping {
  std::optional<std::uint64_t> cooldown_ms;
  std::string id;
  std::vector<std::string> phrases;
  nlohmann::json macro;  // the plan's JSON value; null when it cannot be converted
};

struct PhraseEntry {
  std::string phrase;
  std::string command_id;
  bool operator==(const PhraseEntry&) const = default;
};

struct VoiceProfile {
  std::uint32_t schema_version = 1;
  std::string game;
  GamepadMode device_mode = GamepadMode::NsPro;
  AudioConfig audio;
  zv::voice::recognizer::RecognitionConfig recognition;
  SmartLaneConfig smart_lane;
  FastLaneConfig fast_lane;

  // Read, parsed and validated. Io when the file cannot be read as UTF-8 text, Json when it
  // is not a profile, else the validation's error.
  static std::expected<VoiceProfile, VoiceError> load(const std::filesystem::path& path);
  // load() when anything exists at the path, else the default profile (not validated,
  // nothing written).
  static std::expected<VoiceProfile, VoiceError> load_or_default(const std::filesystem::path& path, GamepadMode mode);
  static VoiceProfile default_for(GamepadMode mode);
  // Creates missing folders and writes pretty JSON and a newline. Does not validate.
  std::expected<void, VoiceError> save(const std::filesystem::path& path) const;
  // The pretty JSON text that save() writes, without its final newline.
  std::expected<std::string, VoiceError> to_pretty_json() const;
  std::expected<void, VoiceError> validate() const;

  const VoiceCommand* find_command(std::string_view id) const;
  const VoiceCommand* find_command_by_phrase(std::string_view text) const;
  // Edits change the profile first and then validate the whole; callers save only on success.
  std::expected<void, VoiceError> add_phrase(std::string_view command_id, std::string_view phrase);
  std::expected<void, VoiceError> remove_phrase(std::string_view command_id, std::string_view phrase);
  std::expected<void, VoiceError> upsert_command(VoiceCommand command);

  std::vector<VoiceMapping> mappings() const;     // sorted by id, bytewise, stable
  std::vector<PhraseEntry> phrase_index() const;  // sorted by phrase, bytewise, stable

  bool operator==(const VoiceProfile&) const = default;

 private:
  VoiceCommand* find_command_mut(std::string_view id);
};

// The key two phrases match by: Unicode white space trimmed at both ends, A-Z lowered.
std::string phrase_key(std::string_view text);

// Roaming configuration folder / "zentravokecli" / "voice" / "default.json"; the relative
// ".zentravoke-voice.json" when the per-user folders are unknown.
std::filesystem::path default_profile_path();

// One command as pretty JSON, as the profile writer gives it.
std::expected<std::string, VoiceError> command_to_pretty_json(const VoiceCommand& command);

const zv::core::json::Record<AudioConfig>& json_record(zv::core::json::For<AudioConfig>);
const zv::core::json::Record<PttBinding>& json_record(zv::core::json::For<PttBinding>);
const zv::core::json::Record<SmartLaneConfig>& json_record(zv::core::json::For<SmartLaneConfig>);
const zv::core::json::Record<VoiceCommand>& json_record(zv::core::json::For<VoiceCommand>);
const zv::core::json::Record<FastLaneConfig>& json_record(zv::core::json::For<FastLaneConfig>);
const zv::core::json::Record<VoiceProfile>& json_record(zv::core::json::For<VoiceProfile>);

}  // namespace zv::voice::profile

namespace zv::voice {
// A renderer failure as InvalidProfile with the renderer's text alone.
VoiceError from_gamepad_error(const zv::gamepad::GamepadError& e);
}  // namespace zv::voice
