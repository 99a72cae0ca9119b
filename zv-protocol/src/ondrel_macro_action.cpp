#include "zv/protocol/ondrel_macro_action.hpp"

#include <algorithm>
#include <expected>
#include <initializer_list>
#include <utility>

#include <zv/core/number.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

#include "macro_spec_refusal.hpp"

namespace zv::protocol::ondrel_macro {
namespace {

using namespace spec_refusal;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string normalize(std::string_view text) { return normalize_macro_word(text); }

std::uint32_t code_of(NativeActionKind kind, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return static_cast<std::uint32_t>(kind) | (std::uint32_t{b1} << 8) | (std::uint32_t{b2} << 16) | (std::uint32_t{b3} << 24);
}

std::optional<std::string_view> after(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (text.starts_with(p)) return text.substr(p.size());
  return std::nullopt;
}

// name[=value]: the value an optional "+" and digits up to 255.
TextResult<std::pair<std::string, std::uint8_t>> parse_named_value(std::string_view text,
                                                                               std::uint8_t fallback) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return std::pair{std::string(text), fallback};
  const std::string_view v = text.substr(eq + 1);
  auto n = core::parse_int<std::uint8_t>(v);
  if (!n || v.starts_with('-') || v.empty()) return fail("invalid numeric value '" + std::string(v) + "'");
  return std::pair{std::string(text.substr(0, eq)), *n};
}

std::optional<std::uint8_t> direction(std::string_view d) {
  if (d == "up") return 0;
  if (d == "down") return 1;
  if (d == "left") return 2;
  if (d == "right") return 3;
  return std::nullopt;
}

TextResult<std::pair<std::uint8_t, std::uint8_t>> parse_stick_spec(std::string_view text,
                                                                                std::string_view device) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos || text.find('.', dot + 1) != std::string_view::npos)
    return fail("invalid " + std::string(device) + " stick action '" + std::string(text) +
                "'; expected <left|right>.<up|down|left|right>");
  const auto side_text = text.substr(0, dot);
  const auto dir_text = text.substr(dot + 1);
  std::uint8_t side = 0;
  if (side_text == "l" || side_text == "left") side = 0;
  else if (side_text == "r" || side_text == "right") side = 1;
  else return fail("unknown " + std::string(device) + " stick '" + std::string(side_text) + "'");
  auto d = direction(dir_text);
  if (!d) return fail("unknown " + std::string(device) + " stick direction '" + std::string(dir_text) + "'");
  return std::pair{side, *d};
}

TextResult<std::uint32_t> stick_code(NativeActionKind kind, std::string_view spec, std::string_view device) {
  auto named = parse_named_value(spec, 100);
  if (!named) return std::unexpected(named.error());
  if (named->second > 100) return fail("stick percent must be in the range 0..100");
  auto sd = parse_stick_spec(named->first, device);
  if (!sd) return std::unexpected(sd.error());
  return code_of(kind, sd->first, sd->second, named->second);
}

TextResult<std::uint8_t> key_name_to_usage(std::string_view raw) {
  const std::string n = normalize(raw);
  if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') return static_cast<std::uint8_t>(4 + (n[0] - 'a'));
  if (n.size() == 1 && n[0] >= '1' && n[0] <= '9') return static_cast<std::uint8_t>(30 + (n[0] - '1'));
  if (n == "0") return 39;
  if (n.size() >= 2 && n.size() <= 3 && n[0] == 'f') {
    auto f = core::parse_int<std::uint8_t>(std::string_view(n).substr(1));
    if (f && *f >= 1 && *f <= 12 && n[1] != '+') return static_cast<std::uint8_t>(57 + *f);
  }
  static constexpr std::pair<std::string_view, std::uint8_t> named[] = {
      {"enter", 40}, {"return", 40},       {"esc", 41},         {"escape", 41},     {"backspace", 42},
      {"tab", 43},   {"space", 44},        {"-", 45},           {"minus", 45},      {"=", 46},
      {"equal", 46}, {"right", 79},        {"arrow-right", 79}, {"left", 80},       {"arrow-left", 80},
      {"down", 81},  {"arrow-down", 81},   {"up", 82},          {"arrow-up", 82},
  };
  for (const auto& [name, usage] : named)
    if (n == name) return usage;
  return fail("unknown KBM key '" + n + "'");
}

TextResult<std::uint8_t> modifier_name_to_bits(std::string_view raw) {
  const std::string n = normalize(raw);
  static constexpr std::pair<std::string_view, std::uint8_t> named[] = {
      {"ctrl", 0x01},  {"control", 0x01},   {"lctrl", 0x01},     {"left-ctrl", 0x01}, {"shift", 0x02},
      {"lshift", 0x02}, {"left-shift", 0x02}, {"alt", 0x04},     {"lalt", 0x04},      {"option", 0x04},
      {"left-alt", 0x04}, {"gui", 0x08},    {"cmd", 0x08},       {"win", 0x08},       {"meta", 0x08},
      {"lgui", 0x08},  {"left-gui", 0x08},  {"rctrl", 0x10},     {"right-ctrl", 0x10}, {"rshift", 0x20},
      {"right-shift", 0x20}, {"ralt", 0x40}, {"right-alt", 0x40}, {"rgui", 0x80},      {"right-gui", 0x80},
  };
  for (const auto& [name, bits] : named)
    if (n == name) return bits;
  return fail("unknown KBM modifier '" + n + "'");
}

TextResult<std::uint8_t> mouse_button_name_to_bits(std::string_view raw) {
  const std::string n = normalize(raw);
  static constexpr std::pair<std::string_view, std::uint8_t> named[] = {
      {"l", 0x01}, {"left", 0x01}, {"r", 0x02},  {"right", 0x02},  {"m", 0x04},
      {"middle", 0x04}, {"x1", 0x08}, {"back", 0x08}, {"x2", 0x10}, {"forward", 0x10},
  };
  for (const auto& [name, bits] : named)
    if (n == name) return bits;
  return fail("unknown mouse button '" + n + "'");
}

TextResult<std::uint32_t> one_byte(NativeActionKind kind, TextResult<std::uint8_t> v) {
  if (!v) return std::unexpected(v.error());
  return code_of(kind, *v, 0, 0);
}

// An optional "+" and digits up to 65535.
std::optional<std::uint16_t> u16_text(std::string_view t) {
  if (t.starts_with('-')) return std::nullopt;
  auto v = core::parse_int<std::uint16_t>(t);
  return v ? std::optional<std::uint16_t>(*v) : std::nullopt;
}

}  // namespace

std::uint16_t macro_id_hash(std::string_view name) {
  std::uint32_t h = 0x811C;
  for (unsigned char b : name) h = (h * 167 + b) % 65536;
  return static_cast<std::uint16_t>(h <= 1 ? 1 : h);
}

std::uint16_t macro_id_from_name(std::string_view name) {
  if (auto id = u16_text(name)) return *id;
  return macro_id_hash(name);
}

TextResult<OndrelMacroTarget> parse_macro_target_name(std::string_view text) {
  const std::string t = normalize(text);
  if (t == "kbm" || t == "keyboard" || t == "keyboard-mouse") return OndrelMacroTarget::kbm;
  if (t == "nspro" || t == "ns-pro" || t == "switch") return OndrelMacroTarget::nspro;
  if (t == "xbox" || t == "xbox360" || t == "xinput") return OndrelMacroTarget::xbox360;
  return fail("unknown macro target '" + t + "' (expected kbm|nspro|xbox360)");
}

TextResult<std::uint32_t> parse_macro_action(std::string_view text, OndrelMacroTarget target) {
  const std::string n = normalize(text);
  switch (target) {
    case OndrelMacroTarget::kbm: {
      if (n.starts_with("nspro.") || n.starts_with("xbox."))
        return fail("KBM macro target only accepts key.*, mouse.*, or mod.* actions");
      if (auto k = after(n, {"key.", "key:"})) return one_byte(NativeActionKind::KbmKey, key_name_to_usage(*k));
      if (auto m = after(n, {"mouse.", "mouse:"}))
        return one_byte(NativeActionKind::KbmMouseButton, mouse_button_name_to_bits(*m));
      if (auto m = after(n, {"mod.", "mod:"})) return one_byte(NativeActionKind::KbmModifier, modifier_name_to_bits(*m));
      return one_byte(NativeActionKind::KbmKey, key_name_to_usage(n));
    }
    case OndrelMacroTarget::nspro: {
      if (!n.starts_with("nspro."))
        return fail("NSPro macro target expects actions like nspro.button:a or nspro.stick:left.up=100");
      if (auto b = after(n, {"nspro.button:"})) {
        auto code = parse_nspro_button(*b);
        if (!code) return fail(code.error());
        return code_of(NativeActionKind::NsproButton, 0, static_cast<std::uint8_t>(*code & 0xFF),
                       static_cast<std::uint8_t>(*code >> 8));
      }
      if (auto s = after(n, {"nspro.stick:"})) return stick_code(NativeActionKind::NsproStick, *s, "NSPro");
      return fail("unknown NSPro macro action '" + std::string(text) + "'");
    }
    case OndrelMacroTarget::xbox360: {
      if (!n.starts_with("xbox."))
        return fail("Xbox360 macro target expects actions like xbox.button:a, xbox.trigger:rt=255, or xbox.stick:left.up=100");
      if (auto b = after(n, {"xbox.button:"})) {
        auto mask = parse_xbox_button(*b);
        if (!mask) return fail(mask.error());
        return code_of(NativeActionKind::XboxButton, 0, static_cast<std::uint8_t>(*mask & 0xFF),
                       static_cast<std::uint8_t>(*mask >> 8));
      }
      if (auto t = after(n, {"xbox.trigger:"})) {
        auto named = parse_named_value(*t, 255);
        if (!named) return std::unexpected(named.error());
        const auto& name = named->first;
        std::uint8_t side = 0;
        if (name == "lt" || name == "left" || name == "left-trigger") side = 0;
        else if (name == "rt" || name == "right" || name == "right-trigger") side = 1;
        else return fail("unknown Xbox trigger '" + name + "'");
        return code_of(NativeActionKind::XboxTrigger, named->second, side, 0);
      }
      if (auto s = after(n, {"xbox.stick:"})) return stick_code(NativeActionKind::XboxStick, *s, "Xbox");
      return fail("unknown Xbox macro action '" + std::string(text) + "'");
    }
  }
  return fail("unknown macro target");
}

OndrelMacroFrameV1 frame_from_action_code(std::uint32_t code) {
  const auto kind = static_cast<NativeActionKind>(code & 0xFF);
  const auto b1 = static_cast<std::uint8_t>(code >> 8);
  const auto b2 = static_cast<std::uint8_t>(code >> 16);
  const auto b3 = static_cast<std::uint8_t>(code >> 24);
  OndrelMacroFrameV1 f;
  f.duration_ms = 40;
  switch (kind) {
    case NativeActionKind::KbmKey: f.keys[0] = b1; break;
    case NativeActionKind::KbmModifier: f.modifiers = b1; break;
    case NativeActionKind::KbmMouseButton: f.mouse_buttons = b1; break;
    case NativeActionKind::NsproButton:
      f.target_device = OndrelMacroTarget::nspro;
      if (b3 < f.nspro_buttons.size()) f.nspro_buttons[b3] = b2;
      break;
    case NativeActionKind::NsproStick: return build_nspro_stick_frame(b1 == 1, b2, b3, 40);
    case NativeActionKind::XboxButton:
      f.target_device = OndrelMacroTarget::xbox360;
      f.xbox_buttons = static_cast<std::uint16_t>(b2 | (b3 << 8));
      break;
    case NativeActionKind::XboxTrigger:
      f.target_device = OndrelMacroTarget::xbox360;
      (b2 == 0 ? f.xbox_left_trigger : f.xbox_right_trigger) = b1;
      break;
    case NativeActionKind::XboxStick: return build_xbox_stick_frame(b1 == 1, b2, b3, 40);
  }
  return f;
}

OndrelMacroTriggerV1 trigger_from_native(std::uint32_t code) {
  using T = OndrelMacroTriggerType;
  const auto kind = static_cast<NativeActionKind>(code & 0xFF);
  const auto b1 = static_cast<std::uint8_t>(code >> 8);
  const auto b2 = static_cast<std::uint8_t>(code >> 16);
  const auto b3 = static_cast<std::uint8_t>(code >> 24);
  OndrelMacroTriggerV1 t;
  t.hold_ms = 500;
  t.frame_count = 0;
  t.macro_id = 1;
  switch (kind) {
    case NativeActionKind::KbmKey: t.trigger_type = T::keyboard_key, t.trigger_id = b1; break;
    case NativeActionKind::KbmModifier: t.trigger_type = T::keyboard_modifier, t.trigger_id = b1; break;
    case NativeActionKind::KbmMouseButton: t.trigger_type = T::mouse_button, t.trigger_id = b1; break;
    case NativeActionKind::NsproButton: t.trigger_type = T::nspro_button, t.trigger_id = static_cast<std::uint16_t>(b3 * 256 + b2); break;
    case NativeActionKind::NsproStick: t.trigger_type = T::nspro_stick_dir, t.trigger_id = static_cast<std::uint16_t>(b1 * 256 + b2); break;
    case NativeActionKind::XboxButton: t.trigger_type = T::xbox_button, t.trigger_id = static_cast<std::uint16_t>(b2 | (b3 << 8)); break;
    case NativeActionKind::XboxTrigger: t.trigger_type = T::xbox_trigger, t.trigger_id = b2; break;
    case NativeActionKind::XboxStick: t.trigger_type = T::xbox_stick_dir, t.trigger_id = static_cast<std::uint16_t>(b1 * 256 + b2); break;
  }
  return t;
}

SpecResult<OndrelMacroV1Config> build_macro_config(const MacroSpec& o, DeadzoneTriggers deadzone) {
  auto parsed_target = parse_macro_target_name(o.target);
  if (!parsed_target) return refused(parsed_target.error());
  const OndrelMacroTarget target = *parsed_target;
  if (o.tap.empty()) return because(K::without_tap);
  std::vector<std::uint32_t> codes;
  for (const auto& tap : o.tap) {
    auto c = parse_macro_action(tap, target);
    if (!c) return refused(c.error());
    codes.push_back(*c);
  }
  OndrelMacroTriggerV1 trigger;
  auto jc2 = parse_jc2_trigger_source(o.trigger, o.deadzone);
  if (!jc2) return std::unexpected(jc2.error());
  std::optional<ParsedTrigger> source = *jc2;
  if (!source && o.deadzone && deadzone == DeadzoneTriggers::jc2_sticks) return because(K::deadzone_needs_jc2_stick);
  if (source && o.threshold) return because(K::threshold_needs_xbox_trigger);
  if (!source) {
    auto pad = parse_pad_trigger_source(o.trigger, o.deadzone, o.threshold);
    if (!pad) return std::unexpected(pad.error());
    source = *pad;
  }
  if (source) {
    trigger.trigger_type = source->trigger_type;
    trigger.trigger_id = source->trigger_id;
    trigger.reserved = source->param;
  } else {
    if (o.threshold) return because(K::threshold_needs_xbox_trigger);
    auto c = parse_macro_action(o.trigger, target);
    if (!c) return refused(c.error());
    trigger = trigger_from_native(*c);
    if (o.deadzone) return because(K::deadzone_needs_stick);
  }
  const std::string act = core::to_ascii_lowercase(core::trim(o.on));
  if (act == "press") trigger.activator = OndrelMacroActivator::press;
  else if (act == "hold") trigger.activator = OndrelMacroActivator::hold;
  else if (act == "release") trigger.activator = OndrelMacroActivator::release;
  else return refused("unknown macro activator '" + act + "'");
  trigger.target_device = target;
  trigger.hold_ms = o.hold_ms;
  trigger.flags = o.passthrough ? 1 : 0;
  trigger.macro_id = macro_id_hash(o.name);
  trigger.first_frame = 0;
  trigger.frame_count = static_cast<std::uint16_t>(codes.size() + 1);
  auto config = OndrelMacroV1Config::new_empty();
  for (auto c : codes) {
    auto f = frame_from_action_code(c);
    f.duration_ms = o.tap_ms;
    config.frames.push_back(f);
  }
  OndrelMacroFrameV1 closing;
  closing.duration_ms = o.gap_ms;
  closing.flags = 3;
  closing.target_device = target;
  config.frames.push_back(closing);
  config.triggers.push_back(trigger);
  config.capability_bits |= config.compute_capability_bits();
  config.finalize();
  return config;
}

TextResult<OndrelMacroV1Config> merge_macro_configs(const OndrelMacroV1Config& device, const OndrelMacroV1Config& added) {
  auto merged = OndrelMacroV1Config::new_empty();
  merged.flags = device.flags;
  merged.capability_bits = device.capability_bits;
  merged.default_tap_ms = device.default_tap_ms;
  merged.default_gap_ms = device.default_gap_ms;
  merged.generation = device.generation == 65535 ? 65535 : static_cast<std::uint16_t>(device.generation + 1);
  merged.triggers.clear();
  merged.frames.clear();
  auto copy = [&](const OndrelMacroV1Config& from, const OndrelMacroTriggerV1& t) -> TextResult<void> {
    if (t.frame_count == 0 || std::size_t{t.first_frame} + t.frame_count > from.frames.size())
      return fail("invalid macro trigger frame range for macro_id=" + std::to_string(t.macro_id));
    auto moved = t;
    moved.first_frame = static_cast<std::uint16_t>(merged.frames.size());
    merged.frames.insert(merged.frames.end(), from.frames.begin() + t.first_frame,
                         from.frames.begin() + t.first_frame + t.frame_count);
    merged.triggers.push_back(moved);
    return {};
  };
  for (const auto& t : device.triggers) {
    const bool replaced = std::any_of(added.triggers.begin(), added.triggers.end(),
                                      [&](const auto& n) { return n.macro_id == t.macro_id; });
    if (replaced) continue;
    if (auto c = copy(device, t); !c) return std::unexpected(c.error());
  }
  for (const auto& t : added.triggers)
    if (auto c = copy(added, t); !c) return std::unexpected(c.error());
  merged.finalize();
  if (auto valid = merged.validate(); !valid) return fail(valid.error().message());
  return merged;
}

TextResult<void> check_macro_capabilities(const OndrelMacroV1Config& config, std::uint16_t supported) {
  std::uint16_t needed = 0;
  auto needs_target = [&](OndrelMacroTarget t) {
    if (t == OndrelMacroTarget::nspro) needed |= 0x20;
    if (t == OndrelMacroTarget::xbox360) needed |= 0x40;
  };
  for (const auto& t : config.triggers) {
    if ((static_cast<unsigned>(t.trigger_type) & 0x3E) == 0x10) needed |= 0x10;
    needs_target(t.target_device);
  }
  for (const auto& f : config.frames) needs_target(f.target_device);
  const std::uint16_t missing = needed & static_cast<std::uint16_t>(~supported);
  if (missing & 0x10) return fail("This Ondrel firmware does not support JoyCon2-triggered macros. Upgrade to v0.12.2 or newer.");
  if (missing & 0x20) return fail("This Ondrel firmware does not support nspro macros. Upgrade to v0.12.2 or newer.");
  if (missing & 0x40) return fail("This Ondrel firmware does not support xbox360 macros. Upgrade to v0.12.2 or newer.");
  return {};
}

}  // namespace zv::protocol::ondrel_macro
