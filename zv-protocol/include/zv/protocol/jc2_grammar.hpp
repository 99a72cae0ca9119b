#pragma once
// Text grammar of Joy-Con 2 mapping entries: sources ("right.a", "left.stick.up"),
// targets ("key:space", "btn:l"), shortcut targets, key names, and the bind rules that
// combine them with the numeric options into entries. Failures are one line of text.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zv/protocol/jc2_mapping_v7.hpp"

namespace zv::protocol::jc2 {

template <class T>
using TextResult = std::expected<T, std::string>;

struct MappingSource {
  std::uint8_t source_side = 0;
  std::uint8_t source_type = 0;
  std::uint8_t source_id = 0;
  std::uint8_t source_axis = 0;
  bool operator==(const MappingSource&) const = default;
};

struct MappingTarget {
  std::uint8_t target_device = 0;
  std::uint8_t target_type = 0;
  std::uint16_t target_id = 0;
  bool operator==(const MappingTarget&) const = default;
};

struct ShortcutTarget {
  std::string target;  // canonical "kind:name"
  std::string mode;    // "kbm", "nspro" or "xbox360"
  bool trigger = false;
  bool operator==(const ShortcutTarget&) const = default;
};

struct SingleSideSource {
  std::uint8_t source_side = 0;
  std::uint8_t source_type = 0;
  std::uint8_t source_id = 0;
  bool operator==(const SingleSideSource&) const = default;
};

TextResult<MappingSource> parse_mapping_source(std::string_view text);
inline TextResult<MappingSource> parse_source_spec(std::string_view text) { return parse_mapping_source(text); }
TextResult<std::string> parse_target_mode(std::string_view text);
TextResult<MappingTarget> parse_target_name(std::string_view mode, std::string_view target);
std::optional<std::uint8_t> parse_key_name(std::string_view name);
std::optional<std::uint8_t> parse_left_button_name(std::string_view word);
std::optional<std::uint8_t> parse_right_button_name(std::string_view word);
// Names under which other front-ends look up the left and right button words.
inline std::optional<std::uint8_t> parse_stick_direction(std::string_view word) { return parse_left_button_name(word); }
inline std::optional<std::uint8_t> parse_button_name(std::string_view word) { return parse_right_button_name(word); }
std::optional<std::uint8_t> parse_imu_gesture(std::string_view word);
std::optional<std::uint8_t> parse_imu_axis(std::string_view word);
TextResult<Jc2MappingV7Entry> parse_source_and_target(std::string_view mode, std::string_view source,
                                                     std::string_view target, std::int16_t scale,
                                                     std::uint8_t flags, std::uint8_t param);
TextResult<ShortcutTarget> parse_mapping_target(std::string_view default_mode, std::string_view target);
TextResult<std::string> normalize_mapping_source(std::string_view text);
TextResult<SingleSideSource> parse_single_side_source(std::string_view text);
std::optional<int> parse_wheel_direction(std::string_view target);
TextResult<std::uint8_t> parse_punch_haptic_mode(std::string_view word);
std::optional<std::string> describe_stick_direction_source(const Jc2MappingV7Entry& entry);

struct BindOptions {
  std::optional<std::int16_t> scale;
  std::optional<std::int16_t> value;
  std::optional<std::int16_t> sensitivity;
  bool invert = false;
  std::optional<std::uint8_t> param;
  std::optional<std::uint8_t> threshold;
  std::optional<std::uint8_t> deadzone;
  bool operator==(const BindOptions&) const = default;
};

TextResult<Jc2MappingV7Entry> bind_mapping(std::string_view mode, std::string_view source, std::string_view target,
                                           const BindOptions& options);

struct VectorAxes {
  std::optional<std::int16_t> x;
  std::optional<std::int16_t> y;
  bool operator==(const VectorAxes&) const = default;
};
TextResult<VectorAxes> resolve_vector_axes(std::optional<std::int16_t> x, std::optional<std::int16_t> y,
                                           std::optional<std::int16_t> left, std::optional<std::int16_t> right,
                                           std::optional<std::int16_t> up, std::optional<std::int16_t> down);
TextResult<std::vector<Jc2MappingV7Entry>> bind_mouse_vector(std::string_view mode, std::string_view source,
                                                             std::optional<std::int16_t> x,
                                                             std::optional<std::int16_t> y,
                                                             std::optional<std::uint8_t> deadzone);
TextResult<std::uint16_t> check_deadzone_option(std::optional<std::uint8_t> deadzone);

}  // namespace zv::protocol::jc2
