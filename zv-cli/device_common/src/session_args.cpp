#include <zv/cli/device_common/session_args.hpp>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include <zv/cli/device_common/shared.hpp>
#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/core/number.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>

namespace zv::cli::commands::ble::session {
namespace pj = zv::protocol::jc2;
using jc2::parse_i16;
using jc2::parse_u16;
using jc2::parse_u8;

namespace {

// One word of a session option line: its option name and, for "--name=value", the inline value.
struct Split {
  std::string_view name;
  std::optional<std::string_view> inline_value;
};

// "--name=value" splits at the first "=" when that "=" is the third character or later.
Split split_word(std::string_view word) {
  if (word.starts_with("--")) {
    const auto eq = word.find('=');
    if (eq != std::string_view::npos && eq >= 2) return {word.substr(0, eq), word.substr(eq + 1)};
  }
  return {word, std::nullopt};
}

bool any_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The option walk of imu-aim and imu-mouse: `handle` stores one option's value.
ArgResult<bool> parse_imu_options(Words words, std::string_view what,
                                  std::initializer_list<std::string_view> value_names,
                                  const std::function<ArgResult<void>(std::string_view, std::string_view)>& handle) {
  bool readback = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto [name, inline_value] = split_word(words[i]);
    if (name == "--readback") {
      readback = true;
      continue;
    }
    if (!any_of(name, value_names)) return std::unexpected(fmt::format("unknown {} option '{}'", what, name));
    std::string_view value;
    if (inline_value) value = *inline_value;
    else if (i + 1 < words.size()) value = words[++i];
    else return std::unexpected(fmt::format("{} requires a value", name));
    auto r = handle(name, value);
    if (!r) return std::unexpected(r.error());
  }
  return readback;
}

ArgResult<void> set_source(std::uint8_t& side, std::uint8_t& type, std::uint8_t& id, std::string_view value) {
  auto s = pj::parse_single_side_source(value);
  if (!s) return std::unexpected(s.error());
  side = s->source_side;
  type = s->source_type;
  id = s->source_id;
  return {};
}

// --invert-x sets or clears bit 0, --invert-y bit 1; the other bits stay as read.
ArgResult<void> set_invert(std::uint8_t& flags, std::string_view name, std::string_view value) {
  const bool x = name == "--invert-x";
  auto on = jc2::parse_switch(x ? "invert-x" : "invert-y", value);
  if (!on) return std::unexpected(on.error());
  const std::uint8_t bit = x ? 0x01 : 0x02;
  flags = static_cast<std::uint8_t>(*on ? (flags | bit) : (flags & ~bit));
  return {};
}

template <class T>
ArgResult<void> store(std::optional<T>& field, ArgResult<T> value) {
  if (!value) return std::unexpected(value.error());
  field = *value;
  return {};
}

}  // namespace

ArgResult<bool> parse_imu_aim_args(pj::ImuAimConfig& r, Words words) {
  // An inversion whose option is not given is turned off.
  r.flags = static_cast<std::uint8_t>(r.flags & ~0x03);
  return parse_imu_options(
      words, "imu-aim",
      {"--source", "--mode", "--target", "--imu-side", "--imu", "--sensitivity", "--sensitivity-x", "--sensitivity-y",
       "--scale-x", "--scale-y", "--deadzone", "--anti-deadzone", "--invert-x", "--invert-y"},
      [&](std::string_view name, std::string_view v) -> ArgResult<void> {
        if (name == "--source") return set_source(r.source_side, r.source_type, r.source_id, v);
        if (name == "--mode" || name == "--target" || name == "--imu-side" || name == "--imu") {
          auto w = name == "--mode"     ? jc2::parse_imu_aim_mode(v)
                   : name == "--target" ? jc2::parse_imu_aim_target(v)
                                        : jc2::parse_imu_aim_side(v);
          if (!w) return std::unexpected(w.error());
          (name == "--mode" ? r.activation_mode : name == "--target" ? r.target_device : r.imu_side) = *w;
          return {};
        }
        if (name.starts_with("--sensitivity")) {
          auto scale = jc2::parse_imu_aim_sensitivity(v);
          if (!scale) return std::unexpected(scale.error());
          if (name != "--sensitivity-y") r.scale_x = *scale;
          if (name != "--sensitivity-x") r.scale_y = *scale;
          return {};
        }
        if (name == "--scale-x" || name == "--scale-y") {
          auto n = parse_i16(v);
          if (!n) return std::unexpected(n.error());
          (name == "--scale-x" ? r.scale_x : r.scale_y) = *n;
          return {};
        }
        if (name == "--deadzone") {
          auto n = parse_u8(v);
          if (!n) return std::unexpected(n.error());
          if (*n > 90) return std::unexpected(std::string("deadzone must be in the range 0..90"));
          r.deadzone_pct = *n;
          return {};
        }
        if (name == "--anti-deadzone") {
          auto n = parse_u16(v);
          if (!n) return std::unexpected(n.error());
          auto set = pj::set_anti_deadzone(r, *n);
          if (!set) return std::unexpected(fmt::format("anti-deadzone must be in the range 0..{}", 32767));
          return {};
        }
        return set_invert(r.flags, name, v);
      });
}

ArgResult<bool> parse_imu_mouse_args(pj::ImuMouseConfig& r, Words words) {
  return parse_imu_options(
      words, "imu-mouse",
      {"--source", "--mode", "--imu-side", "--imu", "--sensitivity", "--invert-x", "--invert-y"},
      [&](std::string_view name, std::string_view v) -> ArgResult<void> {
        if (name == "--source") return set_source(r.source_side, r.source_type, r.source_id, v);
        if (name == "--mode" || name == "--imu-side" || name == "--imu") {
          auto w = name == "--mode" ? jc2::parse_imu_aim_mode(v) : jc2::parse_imu_aim_side(v);
          if (!w) return std::unexpected(w.error());
          (name == "--mode" ? r.activation_mode : r.imu_side) = *w;
          return {};
        }
        if (name == "--sensitivity") {
          auto level = jc2::parse_imu_mouse_sensitivity(v);
          if (!level) return std::unexpected(level.error());
          auto set = pj::set_imu_mouse_sensitivity_override(r, *level);
          if (!set) return std::unexpected(jc2::setter_message(set.error()));
          return {};
        }
        return set_invert(r.flags, name, v);
      });
}

ArgResult<SessionMacroSetArgs> parse_macro_set_args(Words words) {
  SessionMacroSetArgs a;
  bool have_name = false;
  bool have_trigger = false;
  const auto takes_value = [](std::string_view n) {
    return any_of(n, {"--trigger", "--tap", "--target", "--on", "--tap-ms", "--gap-ms", "--hold-ms", "--deadzone",
                      "--threshold"});
  };
  const auto apply = [&](std::string_view n, std::string_view v) -> ArgResult<void> {
    if (n == "--trigger") {
      a.trigger = v;
      have_trigger = true;
    } else if (n == "--tap") {
      a.tap.emplace_back(v);
    } else if (n == "--target") {
      a.target = v;
    } else if (n == "--on") {
      a.on = v;
    } else if (n == "--deadzone" || n == "--threshold") {
      return store(n == "--deadzone" ? a.deadzone : a.threshold, parse_u8(v));
    } else {
      auto ms = parse_u16(v);
      if (!ms) return std::unexpected(ms.error());
      (n == "--tap-ms" ? a.tap_ms : n == "--gap-ms" ? a.gap_ms : a.hold_ms) = *ms;
    }
    return {};
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "--passthrough") a.passthrough = true;
    else if (w == "--dry-run") a.dry_run = true;
    else if (w == "--readback") a.readback = true;
    else if (takes_value(w)) {
      if (i + 1 >= words.size()) {
        // A final --trigger forgets the trigger given before it.
        if (w == "--trigger") {
          have_trigger = false;
          a.trigger.clear();
          continue;
        }
        return std::unexpected(fmt::format("{} requires a value", w));
      }
      if (auto r = apply(w, words[++i]); !r) return std::unexpected(r.error());
    } else if (const auto eq = w.find('='); w.starts_with("--") && eq != std::string_view::npos &&
                                             takes_value(w.substr(0, eq))) {
      if (auto r = apply(w.substr(0, eq), w.substr(eq + 1)); !r) return std::unexpected(r.error());
    } else if (w.starts_with("--")) {
      return std::unexpected(fmt::format("unknown macro set option: {}", w));
    } else if (!have_name) {
      a.name = w;
      have_name = true;
    } else {
      return std::unexpected(fmt::format("unexpected macro set argument: {}", w));
    }
  }
  if (!have_name) return std::unexpected(std::string("usage: macro set <name> --trigger <native> --tap <native>"));
  if (!have_trigger) return std::unexpected(std::string("macro set requires --trigger <native>"));
  return a;
}

}  // namespace zv::cli::commands::ble::session
