#include <zv/device_joycon/sim.hpp>

#include <fmt/format.h>

#include <zv/core/unicode.hpp>

namespace zv::device_joycon::sim {

namespace {

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim(std::string_view s) { return core::trim(s); }

struct Named {
  std::string_view name;
  Jc2SimButton button;
};

constexpr Named buttons[] = {
    {"up", Jc2SimButton::Up},           {"dpadup", Jc2SimButton::Up},        {"down", Jc2SimButton::Down},
    {"dpaddown", Jc2SimButton::Down},   {"left", Jc2SimButton::Left},        {"dpadleft", Jc2SimButton::Left},
    {"right", Jc2SimButton::Right},     {"dpadright", Jc2SimButton::Right},  {"minus", Jc2SimButton::Minus},
    {"l", Jc2SimButton::L},             {"zl", Jc2SimButton::Zl},            {"ls", Jc2SimButton::LClick},
    {"lclick", Jc2SimButton::LClick},   {"leftstick", Jc2SimButton::LClick}, {"cap", Jc2SimButton::Capture},
    {"capture", Jc2SimButton::Capture}, {"sl", Jc2SimButton::Sl},            {"sr", Jc2SimButton::Sr},
    {"a", Jc2SimButton::A},             {"b", Jc2SimButton::B},              {"x", Jc2SimButton::X},
    {"y", Jc2SimButton::Y},             {"plus", Jc2SimButton::Plus},        {"r", Jc2SimButton::R},
    {"zr", Jc2SimButton::Zr},           {"rs", Jc2SimButton::RClick},        {"rclick", Jc2SimButton::RClick},
    {"rightstick", Jc2SimButton::RClick}, {"home", Jc2SimButton::Home},      {"chat", Jc2SimButton::Chat},
};

}  // namespace

std::string normalize_token(std::string_view text) {
  std::string out;
  for (char c : trim(text)) {
    if (space(c) || c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::expected<Jc2SimSide, std::string> parse_side(std::string_view text) {
  const auto t = normalize_token(text);
  if (t == "l" || t == "left") return Jc2SimSide::Left;
  if (t == "r" || t == "right") return Jc2SimSide::Right;
  return std::unexpected(fmt::format("invalid Joy-Con 2 side: {}", text));
}

std::expected<Jc2SimScenario, std::string> parse_scenario(std::string_view text) {
  const auto t = normalize_token(text);
  if (t == "neutral") return Jc2SimScenario::Neutral;
  if (t == "buttons" || t == "buttonpulse") return Jc2SimScenario::ButtonPulse;
  if (t == "sticksweep") return Jc2SimScenario::StickSweep;
  if (t == "imudemo") return Jc2SimScenario::ImuDemo;
  return std::unexpected(fmt::format("invalid Joy-Con 2 sim scenario: {}", text));
}

std::expected<Jc2SimButton, std::string> parse_button(std::string_view text) {
  const auto trimmed = trim(text);
  if (trimmed == "-") return Jc2SimButton::Minus;
  if (trimmed == "+") return Jc2SimButton::Plus;
  const auto t = normalize_token(text);
  for (const auto& b : buttons)
    if (b.name == t) return b.button;
  return std::unexpected(fmt::format("invalid Joy-Con 2 button: {}", text));
}

}  // namespace zv::device_joycon::sim
