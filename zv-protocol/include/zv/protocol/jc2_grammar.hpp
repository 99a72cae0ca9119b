#pragma once
// Text grammar of Joy-Con 2 mapping entries: sources ("right.a", "left.stick.up"),
// targets ("key:space", "btn:l"), shortcut targets, key names, and the bind rules that
// combine them with the numeric options into entries. A source, target or value that does not
// read fails with one line of text; the bind and vector rules fail with a BindError, which names
// the options by what they set and leaves their spelling to each front end.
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

// A refusal of the bind and vector rules. Where the options given do not go together, the kind
// says which and why; a front end words it with its own names of the options (none are here).
// A source, target or value the rules refuse whatever the options is `refused`, with the
// grammar's own sentence.
struct BindError {
  enum class Kind : std::uint8_t {
    refused,  // text
    // An option the mapping does not read: the wheel delta of a mapping other than mouse:wheel,
    // the wheel threshold of one other than a stick direction on mouse:wheel (for a button on
    // mouse:wheel too), the sensitivity and the deadzone of one other than a stick direction on
    // mouse x/y.
    value_needs_wheel,
    threshold_needs_wheel_stick,
    threshold_for_wheel_button,
    sensitivity_needs_linear,
    deadzone_needs_linear,
    // A stick direction on mouse x/y: the sensitivity or the scale, the deadzone or the param;
    // its direction comes from the source, so it takes no inversion.
    linear_sensitivity_and_scale,
    linear_deadzone_and_param,
    linear_invert,
    // A directional mouse alias takes no inversion; mouse:wheel none either (the delta's sign
    // says it), the delta or the scale, one of them; a button on it no param, a stick direction
    // on it a threshold.
    alias_invert,
    wheel_invert,
    wheel_value_and_scale,
    wheel_without_value,
    wheel_button_param,
    wheel_stick_without_threshold,
    // An IMU axis on an Xbox stick: the deadzone or the param.
    imu_stick_deadzone_and_param,
    // The vector's components: x or left/right, y or up/down, one side of each, a side of no
    // positive magnitude (`side`), an output device other than kbm, no component at all.
    vector_x_and_sides,
    vector_y_and_sides,
    vector_left_and_right,
    vector_up_and_down,
    vector_side_not_positive,
    vector_needs_kbm,
    vector_without_component,
    // The deadzone option outside 5..90.
    deadzone_out_of_range,
  };
  enum class Side : std::uint8_t { left, right, up, down };
  Kind kind = Kind::refused;
  std::string text;  // refused
  Side side{};       // vector_side_not_positive
  bool operator==(const BindError&) const = default;
};
template <class T>
using BindResult = std::expected<T, BindError>;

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

BindResult<Jc2MappingV7Entry> bind_mapping(std::string_view mode, std::string_view source, std::string_view target,
                                           const BindOptions& options);

struct VectorAxes {
  std::optional<std::int16_t> x;
  std::optional<std::int16_t> y;
  bool operator==(const VectorAxes&) const = default;
};
BindResult<VectorAxes> resolve_vector_axes(std::optional<std::int16_t> x, std::optional<std::int16_t> y,
                                           std::optional<std::int16_t> left, std::optional<std::int16_t> right,
                                           std::optional<std::int16_t> up, std::optional<std::int16_t> down);
BindResult<std::vector<Jc2MappingV7Entry>> bind_mouse_vector(std::string_view mode, std::string_view source,
                                                             std::optional<std::int16_t> x,
                                                             std::optional<std::int16_t> y,
                                                             std::optional<std::uint8_t> deadzone);
BindResult<std::uint16_t> check_deadzone_option(std::optional<std::uint8_t> deadzone);

}  // namespace zv::protocol::jc2
