#pragma once
// The IMU settings words: the options of `imu-aim set`, `imu-mouse set` and `imu-channel set`
// as the edit each makes to the record queried from the adapter (`ImuAimConfig`,
// `ImuMouseConfig`, `ImuGestureConfig`), and the one apply per record that makes it. The
// session reads its lines with the readers below; the one-shot `ble jc2` and `ondrel jc2`
// commands build the same edits from their argument records (zv/cli/jc2/imu_edits.hpp). A
// change is always: query the record, apply the edit, send the whole record back.
//
// An edit holds each option as the value it writes; an option not given leaves its byte as
// queried, except the inversions of `imu-aim set`, which an edit turns off unless named.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <zv/adapter_words/values.hpp>

namespace zv::protocol::jc2 {
struct ImuAimConfig;
struct ImuMouseConfig;
struct ImuGestureConfig;
}  // namespace zv::protocol::jc2

namespace zv::adapter_words {

// The activation source: a single button or stick direction of one side, as the codec's
// source grammar reads it.
struct ActivationSource {
  std::uint8_t side = 0;
  std::uint8_t type = 0;
  std::uint8_t id = 0;
  bool operator==(const ActivationSource&) const = default;
};

// What becomes of an inversion bit that no option names.
enum class UnnamedInverts : std::uint8_t {
  cleared,  // `imu-aim set`: an inversion is on only while its option says so
  kept,     // `imu-mouse set`: it stays as queried
};

struct ImuAimEdit {
  std::optional<std::uint8_t> target_device;
  std::optional<ActivationSource> source;
  std::optional<std::uint8_t> activation_mode;
  std::optional<std::uint8_t> imu_side;
  std::optional<std::int16_t> scale_x;
  std::optional<std::int16_t> scale_y;
  std::optional<std::uint8_t> deadzone_pct;
  std::optional<std::uint16_t> anti_deadzone;  // as given, 0..32767; the record stores it its own way
  std::optional<bool> invert_x;
  std::optional<bool> invert_y;
  UnnamedInverts unnamed_inverts = UnnamedInverts::cleared;
  bool readback = false;  // print the whole record the adapter answers with
  bool operator==(const ImuAimEdit&) const = default;
};

struct ImuMouseEdit {
  std::optional<ActivationSource> source;
  std::optional<std::uint8_t> activation_mode;
  std::optional<std::uint8_t> imu_side;
  // A level 0..10, or nothing for inherit (the mapping table's IMU mouse sensitivity applies).
  std::optional<std::optional<std::uint8_t>> sensitivity;
  std::optional<bool> invert_x;
  std::optional<bool> invert_y;
  UnnamedInverts unnamed_inverts = UnnamedInverts::kept;
  bool readback = false;
  bool operator==(const ImuMouseEdit&) const = default;
};

struct ImuGestureEdit {
  std::optional<std::uint8_t> channel;
  std::optional<std::uint8_t> legacy_punch_sensitivity;  // 0..10
  std::optional<std::uint8_t> stab_sensitivity;          // 0..10
  bool readback = false;
  bool json = false;
  bool operator==(const ImuGestureEdit&) const = default;
};

// The codec's source grammar ("right.zr", "left.stick.up"), or its refusal.
WordResult<ActivationSource> parse_activation_source(std::string_view text);

// --- The session's readers: the words after the action word (`set`, `on`, `enable`) ---------
//
// `imu-aim set` and `imu-mouse set`: the words in order. "--readback" is a flag (an inline
// value after "=" is ignored); every other word is an option name, "--name=value" split at its
// first "=", and must be one of the word's options exactly ("unknown imu-aim option '{name}'",
// "unknown imu-mouse option '{name}'"); its value is the inline one, else the next word whatever
// it looks like ("{name} requires a value" when there is none). A later occurrence overrides an
// earlier one (`--sensitivity` sets both scales, `--scale-x` one of them).
WordResult<ImuAimEdit> read_imu_aim_set(std::span<const std::string> words);
WordResult<ImuMouseEdit> read_imu_mouse_set(std::span<const std::string> words);
// `imu-channel set`: "--json" and "--readback" are flags; "--legacy-punch-sensitivity" and
// "--stab-sensitivity" take the next word or an inline value ("missing value for {option}");
// any other word beginning with "-" is "unknown jc2 imu-channel set option: {word}"; any other
// word is the channel.
WordResult<ImuGestureEdit> read_imu_channel_set(std::span<const std::string> words);
// `imu-channel get`: JSON when any word is exactly "--json"; other words are not looked at.
ImuGestureEdit read_imu_channel_get(std::span<const std::string> words);

// --- The edits --------------------------------------------------------------------------------

// Each sets what the edit names; aim and mouse also set `enabled` (a set enables the feature).
void apply(protocol::jc2::ImuAimConfig& record, const ImuAimEdit& edit);
void apply(protocol::jc2::ImuMouseConfig& record, const ImuMouseEdit& edit);
void apply(protocol::jc2::ImuGestureConfig& record, const ImuGestureEdit& edit);

}  // namespace zv::adapter_words
