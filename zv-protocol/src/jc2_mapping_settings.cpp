/*
 * Applies textual settings and on/off switches to a v7 mapping table. The parsers turn words into
 * values; apply_mapping_settings writes a whole set of optional settings, calling into
 * SettingWords for parsing and for the wording of refusals, and set_source_switch flips one button
 * or source. Both of these end with finalize(), because the table carries a CRC over the fields
 * they change. Their helpers set_imu_options and set_button_enabled change the table without
 * finalizing it, so a caller must do that afterwards.
 */
#include "zv/protocol/jc2_mapping_settings.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <tuple>

#include <fmt/format.h>

#include <zv/core/number.hpp>
#include <zv/core/text.hpp>

namespace zv::protocol::jc2 {

namespace {

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Hexadecimal digits with an optional leading "+", at most 32 bits; a "+" alone is an invalid
// digit, as the standard integer parse reads it.
std::expected<std::uint32_t, core::ParseIntError> parse_hex_u32(std::string_view text) {
  if (text.empty()) return std::unexpected(core::ParseIntError::empty);
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty()) return std::unexpected(core::ParseIntError::invalid_digit);
  }
  // Sixty-four bits leave room for one more digit after a full 32-bit value, so the test below
  // sees an overflow before it can wrap: 100000000 (hex) is refused at its ninth digit, while
  // leading zeros do no harm.
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned d = 0;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::unexpected(core::ParseIntError::invalid_digit);
    value = value * 16 + d;
    if (value > 0xFFFFFFFFull) return std::unexpected(core::ParseIntError::pos_overflow);
  }
  return static_cast<std::uint32_t>(value);
}

// Each IMU option through its setter; a refusal is worded by the front end.
TextResult<void> set_imu_options(Jc2MappingV7Config& table, const MappingSettings& s, const SettingWords& words) {
  auto refused = [&words](std::string_view what, const Jc2ProtocolError& e) {
    return std::unexpected(words.option_refused(what, e.message()));
  };
  // Unset options are skipped. The first refusal ends the function, and options stored before it
  // stay in the table.
  if (s.stab_sensitivity)
    if (auto r = set_imu_stab_sensitivity(table, *s.stab_sensitivity); !r)
      return refused("IMU stab sensitivity", r.error());
  if (s.imu_mouse_sensitivity)
    if (auto r = set_imu_mouse_sensitivity(table, *s.imu_mouse_sensitivity); !r)
      return refused("IMU mouse sensitivity", r.error());
  if (s.punch_combo_window_level)
    if (auto r = set_punch_combo_window_level(table, *s.punch_combo_window_level); !r)
      return refused("IMU punch combo window level", r.error());
  if (s.punch_haptic)
    if (auto r = set_punch_haptic_mode(table, *s.punch_haptic); !r) return refused("punch haptic mode", r.error());
  return {};
}

}  // namespace

std::string invalid_option_text(std::string_view option, std::string_view refusal) {
  return fmt::format("invalid {}: {}", option, refusal);
}

// Case does not matter. The codes 0 to 3 are the range that Jc2MappingV7Config::decode accepts for
// imu_priority.
TextResult<std::uint8_t> parse_imu_priority(std::string_view text) {
  const auto w = core::to_ascii_lowercase(text);
  if (w == "right") return std::uint8_t{0};
  if (w == "left") return std::uint8_t{1};
  if (is_one_of(w, {"first-active", "first_active", "first"})) return std::uint8_t{2};
  if (is_one_of(w, {"none", "off"})) return std::uint8_t{3};
  return std::unexpected(fmt::format("invalid IMU priority '{}'. Use right, left, first-active, or none.", w));
}

TextResult<std::uint32_t> parse_button_mask(std::string_view text) {
  std::expected<std::uint32_t, core::ParseIntError> n;
  // Only a 0x or 0X prefix selects hexadecimal, so "0x7FF" gives 2047. The prefix is cut off
  // first, and "0x" by itself then fails as empty.
  if (text.starts_with("0x") || text.starts_with("0X"))
    n = parse_hex_u32(text.substr(2));
  else
    n = core::parse_int<std::uint32_t>(text);
  if (!n) return std::unexpected(fmt::format("invalid mask '{}': {}", text, core::message(n.error())));
  return *n;
}

// The words yes and no count only when accept_yes_no is set; name serves just for the error text.
TextResult<bool> parse_enable_switch(std::string_view text, std::string_view name, bool accept_yes_no) {
  const auto w = core::to_ascii_lowercase(text);
  if (is_one_of(w, {"1", "on", "true", "enable", "enabled"}) || (accept_yes_no && w == "yes")) return true;
  if (is_one_of(w, {"0", "off", "false", "disable", "disabled"}) || (accept_yes_no && w == "no")) return false;
  return std::unexpected(fmt::format("invalid {} value '{}'. Use on or off.", name, w));
}

// Absent settings leave their field as it was. An error returns early, without finalize() and with
// earlier settings already written, so the table should not be used after a failure.
TextResult<void> apply_mapping_settings(Jc2MappingV7Config& t, const MappingSettings& s, const SettingWords& words) {
  if (s.imu_priority) {
    auto p = words.imu_priority(*s.imu_priority);
    if (!p) return std::unexpected(std::move(p.error()));
    t.imu_priority = *p;
  }
  // Pairs each optional text with the mask it sets, so both sides share one parse and one error
  // path.
  for (auto [text, field] : {std::pair{&s.left_buttons, &t.left_button_enable_mask},
                             std::pair{&s.right_buttons, &t.right_button_enable_mask}}) {
    if (!*text) continue;
    auto m = words.button_mask(**text);
    if (!m) return std::unexpected(std::move(m.error()));
    *field = *m;
  }
  const std::array<std::tuple<const std::optional<std::string>*, std::uint8_t*, std::string_view>, 4> switches{{
      {&s.left_stick, &t.left_stick_enabled, "left-stick"},
      {&s.right_stick, &t.right_stick_enabled, "right-stick"},
      {&s.left_imu, &t.left_imu_enabled, "left-imu"},
      {&s.right_imu, &t.right_imu_enabled, "right-imu"},
  }};
  for (const auto& [text, field, name] : switches) {
    if (!*text) continue;
    auto on = words.enable_switch(**text, name);
    if (!on) return std::unexpected(std::move(on.error()));
    *field = *on ? 1 : 0;
  }
  // Out-of-range percentages are pulled in, not refused: 0 becomes 5 and 200 becomes 90.
  if (s.stick_deadzone) t.stick_deadzone_pct = std::clamp<std::uint8_t>(*s.stick_deadzone, 5, 90);
  if (auto r = set_imu_options(t, s, words); !r) return r;
  // Has to follow every write above, as the CRC covers the masks, switches and option bytes.
  t.finalize();
  return {};
}

// Matches exactly, including case; an unknown word yields nullopt and no error text.
std::optional<SourceSwitch> parse_source_switch(std::string_view word) {
  if (word == "button") return SourceSwitch::button;
  if (word == "left-stick") return SourceSwitch::left_stick;
  if (word == "right-stick") return SourceSwitch::right_stick;
  if (word == "left-imu") return SourceSwitch::left_imu;
  if (word == "right-imu") return SourceSwitch::right_imu;
  return std::nullopt;
}

std::expected<void, SwitchRefusal::Kind> set_button_enabled(Jc2MappingV7Config& table, const MappingSource& source,
                                                            bool on) {
  using Kind = SwitchRefusal::Kind;
  // A mask holds one bit per button id; an id past its width has none, and a shift modulo the
  // width would switch another button instead.
  if (source.source_type != 1 || source.source_id >= 32) return std::unexpected(Kind::not_a_button);
  // Each side has its own mask, so a source that stands for both sides (255) cannot be switched
  // here.
  if (source.source_side > 1) return std::unexpected(Kind::both_sides);
  auto& mask = source.source_side == 0 ? table.left_button_enable_mask : table.right_button_enable_mask;
  // Id 4 gives bit 0x10, so switching it off turns 0x7FF into 0x7EF.
  const std::uint32_t bit = std::uint32_t{1} << source.source_id;
  mask = on ? (mask | bit) : (mask & ~bit);
  return {};
}

// The source text matters only for SourceSwitch::button. Every refusal returns before anything is
// written, so the table is then unchanged.
std::expected<void, SwitchRefusal> set_source_switch(Jc2MappingV7Config& table, SourceSwitch which,
                                                     std::optional<std::string_view> source, bool on) {
  using Kind = SwitchRefusal::Kind;
  const std::uint8_t value = on ? 1 : 0;
  switch (which) {
    case SourceSwitch::button: {
      if (!source) return std::unexpected(SwitchRefusal{Kind::missing_source, {}});
      // Normalized first so that parse_source_spec gets the canonical spelling, which a refusal
      // from set_button_enabled also carries.
      auto canonical = normalize_mapping_source(*source);
      if (!canonical) return std::unexpected(SwitchRefusal{Kind::bad_source, std::move(canonical.error())});
      auto spec = parse_source_spec(*canonical);
      if (!spec) return std::unexpected(SwitchRefusal{Kind::bad_source, std::move(spec.error())});
      if (auto set = set_button_enabled(table, *spec, on); !set)
        return std::unexpected(SwitchRefusal{set.error(), std::move(*canonical)});
      break;
    }
    case SourceSwitch::left_stick:
      table.left_stick_enabled = value;
      break;
    case SourceSwitch::right_stick:
      table.right_stick_enabled = value;
      break;
    case SourceSwitch::left_imu:
      table.left_imu_enabled = value;
      break;
    case SourceSwitch::right_imu:
      table.right_imu_enabled = value;
      break;
  }
  // The change made above leaves the stored CRC stale until this recomputes it.
  table.finalize();
  return {};
}

}  // namespace zv::protocol::jc2
