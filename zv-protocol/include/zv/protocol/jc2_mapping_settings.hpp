#pragma once
// The edits of a v7 mapping table's header that every front end offers: `mapping set` (one
// settings record applied in one order, with the value words it takes) and the `enable` and
// `disable` switches of one source. The settings fail with one line of text; a switch fails
// with a refusal that each front end words itself.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::protocol::jc2 {

// right 0, left 1, first-active/first_active/first 2, none/off 3, in any ASCII case; else
// "invalid IMU priority '{word}'. Use right, left, first-active, or none." (the word lower-cased).
TextResult<std::uint8_t> parse_imu_priority(std::string_view text);
// Decimal, or hexadecimal after "0x"/"0X", an optional "+" in both, at most 32 bits; else
// "invalid mask '{text}': {reason}" with the integer-parse reason ("0x" alone is an empty
// number, "0x+" an invalid digit).
TextResult<std::uint32_t> parse_button_mask(std::string_view text);
// on/true/enable/enabled/1 and off/false/disable/disabled/0 in any ASCII case, yes and no too
// when asked; else "invalid {name} value '{word}'. Use on or off." (the word lower-cased).
TextResult<bool> parse_enable_switch(std::string_view text, std::string_view name, bool accept_yes_no = false);

// The settings of `mapping set`: words as typed, numbers as read.
struct MappingSettings {
  std::optional<std::string> imu_priority;
  std::optional<std::string> left_buttons;
  std::optional<std::string> right_buttons;
  std::optional<std::string> left_stick;
  std::optional<std::string> right_stick;
  std::optional<std::string> left_imu;
  std::optional<std::string> right_imu;
  std::optional<std::uint8_t> stick_deadzone;
  std::optional<std::uint8_t> stab_sensitivity;
  std::optional<std::uint8_t> imu_mouse_sensitivity;
  std::optional<std::uint8_t> punch_combo_window_level;
  std::optional<std::string> punch_haptic;
  bool operator==(const MappingSettings&) const = default;
};

// "invalid {option}: {refusal}".
std::string invalid_option_text(std::string_view option, std::string_view refusal);

// How a front end reads the value words of the settings (its own texts and words).
struct SettingWords {
  TextResult<std::uint8_t> (*imu_priority)(std::string_view) = &parse_imu_priority;
  TextResult<std::uint32_t> (*button_mask)(std::string_view) = &parse_button_mask;
  TextResult<bool> (*enable_switch)(std::string_view text, std::string_view name) =
      [](std::string_view text, std::string_view name) { return parse_enable_switch(text, name); };
  // A setter's refusal of an IMU option (`option` as "IMU stab sensitivity", "IMU mouse
  // sensitivity", "IMU punch combo window level", "punch haptic mode"; `refusal` the codec's
  // display text): "invalid {option}: {refusal}" unless the front end words it otherwise.
  std::string (*option_refused)(std::string_view option, std::string_view refusal) = &invalid_option_text;
};
// The one-shot commands' words; the session and the daemon also take yes and no.
inline constexpr SettingWords plain_setting_words{};
inline constexpr SettingWords yes_no_setting_words{
    .enable_switch = [](std::string_view text, std::string_view name) { return parse_enable_switch(text, name, true); }};

// The present settings in this order: IMU priority, left then right button mask, left stick,
// right stick, left IMU, right IMU (1 on, 0 off), stick dead zone clamped to 5..90, then the
// four IMU options through their setters (a refusal worded by `words.option_refused`); then the
// table is finalized. The first failure ends it with the reader's text:
// the settings applied before it stay changed and the table is not finalized, so the caller
// discards it.
TextResult<void> apply_mapping_settings(Jc2MappingV7Config& table, const MappingSettings& settings,
                                        const SettingWords& words = plain_setting_words);

// --- The source switches -------------------------------------------------------------------------

enum class SourceSwitch : std::uint8_t { button, left_stick, right_stick, left_imu, right_imu };
// The switch word exactly as written: button, left-stick, right-stick, left-imu, right-imu.
std::optional<SourceSwitch> parse_source_switch(std::string_view word);

struct SwitchRefusal {
  enum class Kind : std::uint8_t {
    missing_source,  // `button` without its source word
    bad_source,      // the source word does not read as a button source: `text` is the reader's
    not_a_button,    // a source with no bit of its own in the enable masks: `text` is the source
    both_sides,      // a source of side both: `text` is the source
  };
  Kind kind{};
  std::string text;
  bool operator==(const SwitchRefusal&) const = default;
};

// One button's bit in its side's enable mask (left side 0, right side 1): the bit of its id. A
// source that is no button, or whose id has no bit (32 and above), is not_a_button rather than
// a shift that would switch another button; side both is both_sides. The table is unchanged on
// a refusal.
std::expected<void, SwitchRefusal::Kind> set_button_enabled(Jc2MappingV7Config& table, const MappingSource& source,
                                                            bool on);
// The switch turned on or off, then the table finalized: a button by its source word
// (normalized, then read; `source` none is missing_source), a stick's or an IMU's enable byte
// 1 or 0 (the source word is not looked at).
std::expected<void, SwitchRefusal> set_source_switch(Jc2MappingV7Config& table, SourceSwitch which,
                                                     std::optional<std::string_view> source, bool on);

}  // namespace zv::protocol::jc2
