#include "zv/protocol/ondrel_macro_trigger.hpp"

#include <vector>

#include <fmt/format.h>

#include "macro_spec_refusal.hpp"

namespace zv::protocol::ondrel_macro {

namespace {

using namespace spec_refusal;

struct Name {
  std::string_view word;
  std::uint16_t value;
};

constexpr Name xbox_buttons[] = {
    {"up", 0x0001},    {"dpad-up", 0x0001}, {"down", 0x0002}, {"dpad-down", 0x0002}, {"left", 0x0004},
    {"dpad-left", 0x0004}, {"right", 0x0008}, {"dpad-right", 0x0008}, {"start", 0x0010}, {"back", 0x0020},
    {"select", 0x0020}, {"ls", 0x0040},     {"l3", 0x0040},   {"rs", 0x0080},        {"r3", 0x0080},
    {"lb", 0x0100},    {"l", 0x0100},       {"rb", 0x0200},   {"r", 0x0200},         {"guide", 0x0400},
    {"home", 0x0400},  {"b", 0x1000},       {"a", 0x2000},    {"y", 0x4000},         {"x", 0x8000},
};
// The name each mask is written back as.
constexpr Name xbox_written[] = {
    {"up", 0x0001}, {"down", 0x0002}, {"left", 0x0004}, {"right", 0x0008}, {"start", 0x0010},
    {"back", 0x0020}, {"ls", 0x0040}, {"rs", 0x0080},   {"lb", 0x0100},    {"rb", 0x0200},
    {"guide", 0x0400}, {"b", 0x1000}, {"a", 0x2000},    {"y", 0x4000},     {"x", 0x8000},
};
constexpr Name nspro_buttons[] = {
    {"y", 0x001},      {"x", 0x002},        {"b", 0x004},      {"a", 0x008},         {"r", 0x040},
    {"zr", 0x080},     {"minus", 0x101},    {"-", 0x101},      {"plus", 0x102},      {"+", 0x102},
    {"r3", 0x104},     {"rs", 0x104},       {"l3", 0x108},     {"ls", 0x108},        {"home", 0x110},
    {"capture", 0x120}, {"down", 0x201},    {"dpad-down", 0x201}, {"up", 0x202},     {"dpad-up", 0x202},
    {"right", 0x204},  {"dpad-right", 0x204}, {"left", 0x208}, {"dpad-left", 0x208}, {"l", 0x240},
    {"zl", 0x280},
};
constexpr Name nspro_written[] = {
    {"y", 0x001},     {"x", 0x002},         {"b", 0x004},         {"a", 0x008},        {"r", 0x040},
    {"zr", 0x080},    {"minus", 0x101},     {"plus", 0x102},      {"r3", 0x104},       {"l3", 0x108},
    {"home", 0x110},  {"capture", 0x120},   {"dpad_down", 0x201}, {"dpad_up", 0x202},  {"dpad_right", 0x204},
    {"dpad_left", 0x208}, {"l", 0x240},     {"zl", 0x280},
};
// JC2 buttons by side; the first name of an index is the written one.
constexpr Name jc2_left[] = {{"down", 0}, {"up", 1}, {"right", 2}, {"left", 3}, {"minus", 4}, {"-", 4},
                             {"l", 5},    {"zl", 6}, {"l3", 7},    {"ls", 7},   {"capture", 8}, {"sl", 9},
                             {"sr", 10}};
constexpr Name jc2_right[] = {{"a", 0}, {"b", 1},  {"x", 2},  {"y", 3},    {"plus", 4}, {"+", 4},  {"r", 5},
                              {"zr", 6}, {"r3", 7}, {"rs", 7}, {"home", 8}, {"chat", 9}, {"sr", 10}, {"sl", 11}};
constexpr std::string_view directions[] = {"up", "down", "left", "right"};

template <std::size_t N>
std::optional<std::uint16_t> find_value(const Name (&table)[N], std::string_view word) {
  for (const auto& n : table)
    if (n.word == word) return n.value;
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::string_view> find_name(const Name (&table)[N], std::uint16_t value) {
  for (const auto& n : table)
    if (n.value == value) return n.word;
  return std::nullopt;
}

std::optional<std::uint8_t> direction_of(std::string_view w) {
  for (std::uint8_t i = 0; i < 4; ++i)
    if (directions[i] == w) return i;
  return std::nullopt;
}

std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto p = s.find('.', start);
    if (p == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, p - start));
    start = p + 1;
  }
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool deadzone_in_range(std::uint8_t d) { return d >= 5 && d <= 90; }

}  // namespace

std::string normalize_macro_word(std::string_view text) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && ws(text.front())) text.remove_prefix(1);
  while (!text.empty() && ws(text.back())) text.remove_suffix(1);
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  return out;
}

TextResult<std::uint16_t> parse_xbox_button(std::string_view name) {
  const std::string w = normalize_macro_word(name);
  if (auto v = find_value(xbox_buttons, w)) return *v;
  return std::unexpected(fmt::format("unknown Xbox button '{}'", w));
}

TextResult<std::uint16_t> parse_nspro_button(std::string_view name) {
  const std::string w = normalize_macro_word(name);
  if (auto v = find_value(nspro_buttons, w)) return *v;
  return std::unexpected(fmt::format("unknown NSPro button '{}'", w));
}

TextResult<std::uint8_t> require_jc2_trigger_side(std::string_view word) {
  if (word == "left") return 0;
  if (word == "right") return 1;
  if (word == "both" || word == "any") return std::unexpected(std::string("JoyCon2 macro triggers require side left or right"));
  return std::unexpected(fmt::format("unknown JoyCon2 side '{}'", word));
}

TextResult<std::uint8_t> parse_jc2_trigger_button(std::uint8_t side, std::string_view word) {
  auto v = side == 0 ? find_value(jc2_left, word) : find_value(jc2_right, word);
  if (v) return static_cast<std::uint8_t>(*v);
  return std::unexpected(fmt::format("button '{}' is not valid for this JoyCon2 side", word));
}

TextResult<std::uint8_t> parse_jc2_trigger_stick(std::string_view word) {
  if (word == "x" || word == "y") return std::unexpected(std::string("JoyCon2 macro triggers support stick directions, not axes"));
  if (auto d = direction_of(word)) return *d;
  return std::unexpected(fmt::format("unknown JoyCon2 stick direction '{}'", word));
}

TextResult<std::pair<std::uint8_t, std::uint8_t>> parse_pad_stick_direction(std::string_view operand,
                                                                             std::string_view label) {
  auto parts = split(operand);
  if (parts.size() != 2)
    return std::unexpected(
        fmt::format("invalid {} stick trigger '{}'; expected <left|right>.<up|down|left|right>", label, operand));
  std::uint8_t side = 0;
  if (parts[0] == "l" || parts[0] == "left") side = 0;
  else if (parts[0] == "r" || parts[0] == "right") side = 1;
  else return std::unexpected(fmt::format("unknown {} stick '{}'", label, parts[0]));
  auto d = direction_of(parts[1]);
  if (!d) return std::unexpected(fmt::format("unknown stick direction '{}'", parts[1]));
  return std::pair{side, *d};
}

SpecResult<std::optional<ParsedTrigger>> parse_jc2_trigger_source(std::string_view text,
                                                                  std::optional<std::uint8_t> deadzone) {
  std::string t = normalize_macro_word(text);
  replace_all(t, "joycon2.", "jc2.");
  replace_all(t, "left.dpad.up", "left.up");
  replace_all(t, "left.dpad.down", "left.down");
  replace_all(t, "left.dpad.left", "left.left");
  replace_all(t, "left.dpad.right", "left.right");
  if (t.size() < 4 || !t.starts_with("jc2.")) return std::optional<ParsedTrigger>{};
  auto parts = split(std::string_view(t).substr(4));
  const bool button_form = parts.size() == 2 || (parts.size() == 3 && parts[1] == "button");
  if (button_form) {
    if (deadzone) return because(K::deadzone_needs_jc2_stick);
    auto side = require_jc2_trigger_side(parts[0]);
    if (!side) return refused(side.error());
    auto index = parse_jc2_trigger_button(*side, parts.back());
    if (!index) return refused(index.error());
    return ParsedTrigger{OndrelMacroTriggerType::jc2_button, static_cast<std::uint16_t>(*side * 256 + *index), 0};
  }
  if (parts.size() == 3 && parts[1] == "stick") {
    auto side = require_jc2_trigger_side(parts[0]);
    if (!side) return refused(side.error());
    auto dir = parse_jc2_trigger_stick(parts[2]);
    if (!dir) return refused(dir.error());
    if (deadzone && !deadzone_in_range(*deadzone)) return because(K::deadzone_out_of_range);
    return ParsedTrigger{OndrelMacroTriggerType::jc2_stick_dir, static_cast<std::uint16_t>(*side * 256 + *dir),
                         deadzone.value_or(0)};
  }
  return refused(fmt::format(
      "invalid JoyCon2 macro trigger '{}'; expected jc2.<side>.<button> or jc2.<side>.stick.<direction>", text));
}

SpecResult<std::optional<ParsedTrigger>> parse_pad_trigger_source(std::string_view text,
                                                                  std::optional<std::uint8_t> deadzone,
                                                                  std::optional<std::uint8_t> threshold) {
  const std::string t = normalize_macro_word(text);
  auto operand_after = [&](std::string_view prefix) -> std::optional<std::string> {
    if (!t.starts_with(prefix)) return std::nullopt;
    return t.substr(prefix.size());
  };
  if (auto op = operand_after("nspro.button:")) {
    if (threshold) return because(K::threshold_needs_xbox_trigger);
    if (deadzone) return because(K::deadzone_needs_stick);
    auto b = parse_nspro_button(*op);
    if (!b) return refused(b.error());
    return ParsedTrigger{OndrelMacroTriggerType::nspro_button, *b, 0};
  }
  auto stick = [&](const std::string& op, std::string_view label,
                   OndrelMacroTriggerType type) -> SpecResult<std::optional<ParsedTrigger>> {
    if (threshold) return because(K::threshold_needs_xbox_trigger);
    auto sd = parse_pad_stick_direction(op, label);
    if (!sd) return refused(sd.error());
    if (deadzone && !deadzone_in_range(*deadzone)) return because(K::deadzone_out_of_range);
    return ParsedTrigger{type, static_cast<std::uint16_t>(sd->first * 256 + sd->second), deadzone.value_or(0)};
  };
  if (auto op = operand_after("nspro.stick:")) return stick(*op, "NSPro", OndrelMacroTriggerType::nspro_stick_dir);
  if (auto op = operand_after("xbox.button:")) {
    if (threshold) return because(K::threshold_needs_xbox_trigger);
    if (deadzone) return because(K::deadzone_needs_stick);
    auto b = parse_xbox_button(*op);
    if (!b) return refused(b.error());
    return ParsedTrigger{OndrelMacroTriggerType::xbox_button, *b, 0};
  }
  if (auto op = operand_after("xbox.trigger:")) {
    if (deadzone) return because(K::deadzone_needs_stick);
    std::uint16_t id = 0;
    if (*op == "lt" || *op == "left" || *op == "left-trigger") id = 0;
    else if (*op == "rt" || *op == "right" || *op == "right-trigger") id = 1;
    else return refused(fmt::format("unknown Xbox analog trigger '{}'", *op));
    return ParsedTrigger{OndrelMacroTriggerType::xbox_trigger, id, threshold.value_or(0)};
  }
  if (auto op = operand_after("xbox.stick:")) return stick(*op, "Xbox", OndrelMacroTriggerType::xbox_stick_dir);
  return std::optional<ParsedTrigger>{};
}

std::optional<TriggerSourceText> format_jc2_trigger_source(const OndrelMacroTriggerV1& t) {
  const std::uint16_t side = t.trigger_id / 256;
  const std::uint16_t index = t.trigger_id % 256;
  if (side > 1) return std::nullopt;
  const char* side_word = side == 0 ? "left" : "right";
  if (t.trigger_type == OndrelMacroTriggerType::jc2_button) {
    auto n = side == 0 ? find_name(jc2_left, index) : find_name(jc2_right, index);
    if (!n) return std::nullopt;
    return TriggerSourceText{.source = fmt::format("jc2.{}.{}", side_word, *n)};
  }
  if (t.trigger_type == OndrelMacroTriggerType::jc2_stick_dir) {
    if (index > 3) return std::nullopt;
    return TriggerSourceText{.source = fmt::format("jc2.{}.stick.{}", side_word, directions[index]),
                             .option = TriggerSourceText::Option::deadzone,
                             .value = t.reserved};
  }
  return std::nullopt;
}

std::optional<TriggerSourceText> format_pad_trigger_source(const OndrelMacroTriggerV1& t) {
  using Option = TriggerSourceText::Option;
  switch (t.trigger_type) {
    case OndrelMacroTriggerType::nspro_button: {
      auto n = find_name(nspro_written, t.trigger_id);
      if (!n) return std::nullopt;
      return TriggerSourceText{.source = fmt::format("nspro.button:{}", *n)};
    }
    case OndrelMacroTriggerType::nspro_stick_dir:
    case OndrelMacroTriggerType::xbox_stick_dir: {
      const std::uint16_t side = t.trigger_id >> 8;
      const std::uint16_t dir = t.trigger_id & 0xFF;
      if (side > 1 || dir > 3) return std::nullopt;
      const std::string prefix = t.trigger_type == OndrelMacroTriggerType::nspro_stick_dir ? "nspro" : "xbox";
      return TriggerSourceText{
          .source = fmt::format("{}.stick:{}.{}", prefix, side == 0 ? "left" : "right", directions[dir]),
          .option = Option::deadzone,
          .value = t.reserved};
    }
    case OndrelMacroTriggerType::xbox_button: {
      const std::uint16_t id = t.trigger_id;
      if (id == 0 || (id & (id - 1)) != 0) return std::nullopt;
      auto n = find_name(xbox_written, id);
      if (!n) return std::nullopt;
      return TriggerSourceText{.source = fmt::format("xbox.button:{}", *n)};
    }
    case OndrelMacroTriggerType::xbox_trigger: {
      if (t.trigger_id > 1) return std::nullopt;
      return TriggerSourceText{.source = fmt::format("xbox.trigger:{}", t.trigger_id == 0 ? "lt" : "rt"),
                               .option = Option::threshold,
                               .value = t.reserved};
    }
    default: return std::nullopt;
  }
}

}  // namespace zv::protocol::ondrel_macro
