#include "macro_set.hpp"

#include "options.hpp"

#include <algorithm>

#include <zv/core/number.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/ondrel_macro_trigger.hpp>

namespace zv::ble_daemon::methods::macro_set {
namespace {

using rpc::RpcError;
using om::OndrelMacroTarget;

std::unexpected<RpcError> fail(std::string text) { return std::unexpected(RpcError::invalid_params(std::move(text))); }

std::string normalize(std::string_view text) { return om::normalize_macro_word(text); }

std::uint32_t code_of(NativeActionKind kind, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return static_cast<std::uint32_t>(kind) | (std::uint32_t{b1} << 8) | (std::uint32_t{b2} << 16) | (std::uint32_t{b3} << 24);
}

std::optional<std::string_view> after(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (text.starts_with(p)) return text.substr(p.size());
  return std::nullopt;
}

// name[=value]: the value an optional "+" and digits up to 255.
std::expected<std::pair<std::string, std::uint8_t>, RpcError> parse_named_value(std::string_view text,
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

std::expected<std::pair<std::uint8_t, std::uint8_t>, RpcError> parse_stick_spec(std::string_view text,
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

std::expected<std::uint32_t, RpcError> stick_code(NativeActionKind kind, std::string_view spec, std::string_view device) {
  auto named = parse_named_value(spec, 100);
  if (!named) return std::unexpected(named.error());
  if (named->second > 100) return fail("stick percent must be in the range 0..100");
  auto sd = parse_stick_spec(named->first, device);
  if (!sd) return std::unexpected(sd.error());
  return code_of(kind, sd->first, sd->second, named->second);
}

std::expected<std::uint8_t, RpcError> key_name_to_usage(std::string_view raw) {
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

std::expected<std::uint8_t, RpcError> modifier_name_to_bits(std::string_view raw) {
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

std::expected<std::uint8_t, RpcError> mouse_button_name_to_bits(std::string_view raw) {
  const std::string n = normalize(raw);
  static constexpr std::pair<std::string_view, std::uint8_t> named[] = {
      {"l", 0x01}, {"left", 0x01}, {"r", 0x02},  {"right", 0x02},  {"m", 0x04},
      {"middle", 0x04}, {"x1", 0x08}, {"back", 0x08}, {"x2", 0x10}, {"forward", 0x10},
  };
  for (const auto& [name, bits] : named)
    if (n == name) return bits;
  return fail("unknown mouse button '" + n + "'");
}

std::expected<std::uint32_t, RpcError> one_byte(NativeActionKind kind, std::expected<std::uint8_t, RpcError> v) {
  if (!v) return std::unexpected(v.error());
  return code_of(kind, *v, 0, 0);
}

// An optional "+" and digits up to 65535.
std::optional<std::uint16_t> u16_text(std::string_view t) {
  if (t.starts_with('-')) return std::nullopt;
  auto v = core::parse_int<std::uint16_t>(t);
  return v ? std::optional<std::uint16_t>(*v) : std::nullopt;
}

std::uint16_t macro_id_of(std::string_view name) {
  std::uint32_t h = 0x811C;
  for (unsigned char b : name) h = (h * 167 + b) % 65536;
  return name.empty() ? 0x811C : static_cast<std::uint16_t>(h <= 1 ? 1 : h);
}

}  // namespace

std::expected<std::uint32_t, RpcError> parse_macro_target(std::string_view text, OndrelMacroTarget target) {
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
        auto code = om::parse_nspro_button(*b);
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
        auto mask = om::parse_xbox_button(*b);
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

om::OndrelMacroFrameV1 frame_from_native_code(std::uint32_t code) {
  const auto kind = static_cast<NativeActionKind>(code & 0xFF);
  const auto b1 = static_cast<std::uint8_t>(code >> 8);
  const auto b2 = static_cast<std::uint8_t>(code >> 16);
  const auto b3 = static_cast<std::uint8_t>(code >> 24);
  om::OndrelMacroFrameV1 f;
  f.duration_ms = 40;
  switch (kind) {
    case NativeActionKind::KbmKey: f.keys[0] = b1; break;
    case NativeActionKind::KbmModifier: f.modifiers = b1; break;
    case NativeActionKind::KbmMouseButton: f.mouse_buttons = b1; break;
    case NativeActionKind::NsproButton:
      f.target_device = OndrelMacroTarget::nspro;
      if (b3 < f.nspro_buttons.size()) f.nspro_buttons[b3] = b2;
      break;
    case NativeActionKind::NsproStick: return om::build_nspro_stick_frame(b1 == 1, b2, b3, 40);
    case NativeActionKind::XboxButton:
      f.target_device = OndrelMacroTarget::xbox360;
      f.xbox_buttons = static_cast<std::uint16_t>(b2 | (b3 << 8));
      break;
    case NativeActionKind::XboxTrigger:
      f.target_device = OndrelMacroTarget::xbox360;
      (b2 == 0 ? f.xbox_left_trigger : f.xbox_right_trigger) = b1;
      break;
    case NativeActionKind::XboxStick: return om::build_xbox_stick_frame(b1 == 1, b2, b3, 40);
  }
  return f;
}

om::OndrelMacroTriggerV1 trigger_from_native_code(std::uint32_t code) {
  using T = om::OndrelMacroTriggerType;
  const auto kind = static_cast<NativeActionKind>(code & 0xFF);
  const auto b1 = static_cast<std::uint8_t>(code >> 8);
  const auto b2 = static_cast<std::uint8_t>(code >> 16);
  const auto b3 = static_cast<std::uint8_t>(code >> 24);
  om::OndrelMacroTriggerV1 t;
  t.hold_ms = 500;
  t.frame_count = 1;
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

std::expected<MacroSetOptions, RpcError> parse_macro_set_options(const std::vector<std::string>& args) {
  MacroSetOptions o;
  std::optional<std::string> name, trigger;
  static constexpr std::string_view value_options[] = {"--trigger", "--target",  "--tap",       "--on",       "--tap-ms",
                                                       "--gap-ms",  "--hold-ms", "--deadzone", "--threshold"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<std::string> option, value;
    for (auto opt : value_options) {
      if (a == opt) {
        if (i + 1 >= args.size()) return fail("missing value after " + a);
        option = a, value = args[++i];
      } else if (a.size() > opt.size() && a.starts_with(opt) && a[opt.size()] == '=') {
        option = std::string(opt), value = a.substr(opt.size() + 1);
      }
      if (option) break;
    }
    if (option) {
      const std::string& v = *value;
      if (*option == "--trigger") trigger = v;
      else if (*option == "--target") o.target = v;
      else if (*option == "--tap") o.taps.push_back(v);
      else if (*option == "--on") o.activator = v;
      else if (*option == "--deadzone" || *option == "--threshold") {
        auto n = options::parse_u8_option(v, option->substr(2));
        if (!n) return std::unexpected(n.error());
        (*option == "--deadzone" ? o.deadzone : o.threshold) = *n;
      } else {
        auto n = u16_text(v);
        if (!n) return fail(*option + " must be an integer");
        (*option == "--tap-ms" ? o.tap_ms : *option == "--gap-ms" ? o.gap_ms : o.hold_ms) = *n;
      }
    } else if (a == "--dry-run") {
      o.dry_run = true;
    } else if (a == "--readback") {
      o.readback = true;
    } else if (a == "--passthrough") {
      o.passthrough = true;
    } else if (a.starts_with("--")) {
      return fail("unknown macro set option: " + a);
    } else if (!name) {
      name = a;
    } else {
      return fail("unexpected macro set argument: " + a);
    }
  }
  if (!name) return fail("usage: macro set <name> --trigger <native> --tap <native>");
  if (!trigger) return fail("macro set requires --trigger <native>");
  o.name = *name;
  o.trigger = *trigger;
  return o;
}

std::expected<om::OndrelMacroV1Config, RpcError> build_macro_set_config(const MacroSetOptions& o) {
  const std::string t = normalize(o.target);
  OndrelMacroTarget target;
  if (t == "kbm" || t == "keyboard" || t == "keyboard-mouse") target = OndrelMacroTarget::kbm;
  else if (t == "nspro" || t == "ns-pro" || t == "switch") target = OndrelMacroTarget::nspro;
  else if (t == "xbox" || t == "xbox360" || t == "xinput") target = OndrelMacroTarget::xbox360;
  else return fail("unknown macro target '" + t + "' (expected kbm|nspro|xbox360)");
  if (o.taps.empty()) return fail("macro set requires at least one --tap <native>");
  std::vector<std::uint32_t> codes;
  for (const auto& tap : o.taps) {
    auto c = parse_macro_target(tap, target);
    if (!c) return std::unexpected(c.error());
    codes.push_back(*c);
  }
  om::OndrelMacroTriggerV1 trigger;
  auto jc2 = om::parse_jc2_trigger_source(o.trigger, o.deadzone);
  if (!jc2) return fail(jc2.error());
  std::optional<om::ParsedTrigger> source = *jc2;
  if (source && o.threshold) return fail("--threshold only applies to Xbox LT/RT trigger sources");
  if (!source) {
    auto pad = om::parse_pad_trigger_source(o.trigger, o.deadzone, o.threshold);
    if (!pad) return fail(pad.error());
    source = *pad;
  }
  if (source) {
    trigger.trigger_type = source->trigger_type;
    trigger.trigger_id = source->trigger_id;
    trigger.reserved = source->param;
  } else {
    if (o.threshold) return fail("--threshold only applies to Xbox LT/RT trigger sources");
    auto c = parse_macro_target(o.trigger, target);
    if (!c) return std::unexpected(c.error());
    trigger = trigger_from_native_code(*c);
    if (o.deadzone) return fail("--deadzone only applies to stick-direction triggers");
  }
  const std::string act = core::to_ascii_lowercase(core::trim(o.activator));
  if (act == "press") trigger.activator = om::OndrelMacroActivator::press;
  else if (act == "hold") trigger.activator = om::OndrelMacroActivator::hold;
  else if (act == "release") trigger.activator = om::OndrelMacroActivator::release;
  else return fail("unknown macro activator '" + act + "'");
  trigger.target_device = target;
  trigger.hold_ms = o.hold_ms;
  trigger.flags = o.passthrough ? 1 : 0;
  trigger.macro_id = macro_id_of(o.name);
  trigger.first_frame = 0;
  trigger.frame_count = static_cast<std::uint16_t>(codes.size() + 1);
  auto config = om::OndrelMacroV1Config::new_empty();
  for (auto c : codes) {
    auto f = frame_from_native_code(c);
    f.duration_ms = o.tap_ms;
    config.frames.push_back(f);
  }
  om::OndrelMacroFrameV1 closing;
  closing.duration_ms = o.gap_ms;
  closing.flags = 3;
  closing.target_device = target;
  config.frames.push_back(closing);
  config.triggers.push_back(trigger);
  config.capability_bits |= config.compute_capability_bits();
  config.finalize();
  return config;
}

std::expected<om::OndrelMacroV1Config, RpcError> merge_device_macro(const om::OndrelMacroV1Config& device,
                                                                    const om::OndrelMacroV1Config& added) {
  auto merged = om::OndrelMacroV1Config::new_empty();
  merged.flags = device.flags;
  merged.capability_bits = device.capability_bits;
  merged.default_tap_ms = device.default_tap_ms;
  merged.default_gap_ms = device.default_gap_ms;
  merged.generation = device.generation == 65535 ? 65535 : static_cast<std::uint16_t>(device.generation + 1);
  merged.triggers.clear();
  merged.frames.clear();
  auto copy = [&](const om::OndrelMacroV1Config& from, const om::OndrelMacroTriggerV1& t) -> std::expected<void, RpcError> {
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
  if (auto valid = merged.validate(); !valid) return fail("invalid merged Ondrel macro: " + valid.error().message());
  return merged;
}

}  // namespace zv::ble_daemon::methods::macro_set
