#include "zv/gamepad/macro_plan.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace zv::gamepad {
namespace macro_plan_render_test {

using nlohmann::json;

constexpr std::string_view xbox_neutral = "000000000000000000";
constexpr std::string_view nspro_neutral = "0000088080808000";
constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

struct Frame {
  std::string hex;
  std::uint64_t delay;
  bool release;
  bool operator==(const Frame&) const = default;
};

void PrintTo(const Frame& f, std::ostream* os) { *os << "{" << f.hex << ", " << f.delay << ", " << f.release << "}"; }

GamepadMacroPlan plan_of(std::string_view steps_json) {
  auto plan = GamepadMacroPlan::from_json_value(json::parse(R"({"steps":)" + std::string(steps_json) + "}"));
  if (!plan) ADD_FAILURE() << plan.error().message;
  return plan.value_or(GamepadMacroPlan{});
}

TEST(GamepadPlanRender, FramesTable) {
  const std::string xn(xbox_neutral), nn(nspro_neutral);
  struct Case {
    std::string_view why;
    GamepadMode mode;
    std::string_view steps;
    std::vector<Frame> frames;
  };
  const Case cases[] = {
      {"a lone wait is a neutral frame that waits", GamepadMode::Xbox360, R"([{"type":"wait","ms":250}])",
       {{xn, 250, true}}},
      {"press A for Xbox 360", GamepadMode::Xbox360, R"([{"type":"press","buttons":["A"]}])",
       {{"010000000000000000", 90, false}, {xn, 0, true}}},
      {"a wait lengthens the pause after the neutral frame", GamepadMode::Xbox360,
       R"([{"type":"press","buttons":["A"]},{"type":"wait","ms":200}])",
       {{"010000000000000000", 90, false}, {xn, 200, true}}},
      {"two waits add up", GamepadMode::NsPro, R"([{"type":"wait","ms":200},{"type":"wait","ms":50}])",
       {{nn, 250, true}}},
      {"a wait saturates instead of wrapping", GamepadMode::NsPro,
       R"([{"type":"wait","ms":1},{"type":"wait","ms":18446744073709551615}])", {{nn, u64_max, true}}},
      {"press with hold 0", GamepadMode::NsPro, R"([{"type":"press","buttons":["B"],"hold_ms":0}])",
       {{"0200088080808000", 0, false}, {nn, 0, true}}},
      {"hold keeps its time", GamepadMode::NsPro, R"([{"type":"hold","buttons":["ZR","Home"],"hold_ms":300}])",
       {{"8010088080808000", 300, false}, {nn, 0, true}}},
      {"combo defaults to 90 like press", GamepadMode::Xbox360,
       R"([{"type":"combo","buttons":["LB","RB","Guide"]}])", {{"300400000000000000", 90, false}, {xn, 0, true}}},
      {"an empty nested sequence adds nothing", GamepadMode::Xbox360, R"([{"type":"sequence","steps":[]}])", {}},
      {"nested sequences render in order", GamepadMode::Xbox360,
       R"([{"type":"sequence","steps":[{"type":"release_all"},{"type":"sequence","steps":[{"type":"wait","ms":5}]}]},
           {"type":"press","buttons":["Y"],"hold_ms":7}])",
       {{xn, 5, true}, {"080000000000000000", 7, false}, {xn, 0, true}}},
      {"release_all after a wait opener", GamepadMode::NsPro, R"([{"type":"wait","ms":3},{"type":"release_all"}])",
       {{nn, 3, true}, {nn, 0, true}}},
      {"up_right on Xbox 360 is hat 2", GamepadMode::Xbox360, R"([{"type":"press","dpad":"up_right"}])",
       {{"000002000000000000", 90, false}, {xn, 0, true}}},
      {"up_right on NS Pro is hat 1", GamepadMode::NsPro, R"([{"type":"press","dpad":"up_right"}])",
       {{"0000018080808000", 90, false}, {nn, 0, true}}},
      {"none on Xbox 360 is hat 0", GamepadMode::Xbox360, R"([{"type":"press","dpad":"none"}])",
       {{xn, 90, false}, {xn, 0, true}}},
      {"none on NS Pro is hat 8", GamepadMode::NsPro, R"([{"type":"press","dpad":"none"}])",
       {{nn, 90, false}, {nn, 0, true}}},
      {"up_left with a button on Xbox 360", GamepadMode::Xbox360,
       R"([{"type":"hold","buttons":["X"],"dpad":"up_left","hold_ms":1}])",
       {{"040008000000000000", 1, false}, {xn, 0, true}}},
      {"down_left with a button on NS Pro", GamepadMode::NsPro,
       R"([{"type":"press","buttons":["A"],"dpad":"down_left"}])", {{"0400058080808000", 90, false}, {nn, 0, true}}},
      {"right stick at the ends on Xbox 360", GamepadMode::Xbox360,
       R"([{"type":"stick","stick":"right","x":32767,"y":-32768}])",
       {{"00000000007f810000", 90, false}, {xn, 0, true}}},
      {"right stick at the ends on NS Pro", GamepadMode::NsPro,
       R"([{"type":"stick","stick":"right","x":32767,"y":-32768,"hold_ms":40}])",
       {{"0000088080ff0000", 40, false}, {nn, 0, true}}},
      {"left stick is the default", GamepadMode::NsPro, R"([{"type":"stick","x":0,"y":255}])",
       {{"00000800ff808000", 90, false}, {nn, 0, true}}},
      {"left stick on Xbox 360 in 16-bit units", GamepadMode::Xbox360, R"([{"type":"stick","x":-256,"y":512}])",
       {{"000000ff0200000000", 90, false}, {xn, 0, true}}},
      {"trigger 0 on NS Pro presses nothing", GamepadMode::NsPro, R"([{"type":"trigger","left":0}])",
       {{nn, 90, false}, {nn, 0, true}}},
      {"left trigger on NS Pro presses ZL", GamepadMode::NsPro, R"([{"type":"trigger","left":10}])",
       {{"4000088080808000", 90, false}, {nn, 0, true}}},
      {"both triggers on NS Pro", GamepadMode::NsPro, R"([{"type":"trigger","left":1,"right":255,"hold_ms":5}])",
       {{"c000088080808000", 5, false}, {nn, 0, true}}},
      {"right trigger alone on Xbox 360", GamepadMode::Xbox360, R"([{"type":"trigger","right":255}])",
       {{"0000000000000000ff", 90, false}, {xn, 0, true}}},
      {"both triggers on Xbox 360", GamepadMode::Xbox360, R"([{"type":"trigger","left":16,"right":null}])",
       {{"000000000000001000", 90, false}, {xn, 0, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto frames = plan_of(c.steps).render(c.mode);
    ASSERT_TRUE(frames) << frames.error().message();
    std::vector<Frame> got;
    for (const auto& f : *frames) {
      EXPECT_EQ(f.mode, c.mode);
      got.push_back({f.report_hex, f.delay_after_ms, f.release});
    }
    EXPECT_EQ(got, c.frames);
  }
}

TEST(GamepadPlanRender, Errors) {
  struct Case {
    std::string_view why;
    GamepadMode mode;
    std::string_view steps;
    std::string message;
  };
  const Case cases[] = {
      {"no steps", GamepadMode::Xbox360, "[]", "macro plan has no steps"},
      {"lower-case a is no Xbox button, after a step that rendered", GamepadMode::Xbox360,
       R"([{"type":"press","buttons":["A"]},{"type":"press","buttons":["a"]}])",
       "report build failed: invalid frame: unknown Xbox button: a"},
      {"Xbox names on NS Pro", GamepadMode::NsPro, R"([{"type":"hold","buttons":["LB"],"hold_ms":1}])",
       "report build failed: invalid frame: unknown NSPro button: LB"},
      {"a failure inside a nested sequence", GamepadMode::NsPro,
       R"([{"type":"wait","ms":1},{"type":"sequence","steps":[{"type":"combo","buttons":["Start"]},{"type":"wait","ms":2}]}])",
       "report build failed: invalid frame: unknown NSPro button: Start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto frames = plan_of(c.steps).render(c.mode);
    ASSERT_FALSE(frames);
    EXPECT_EQ(frames.error().message(), c.message);
  }
}

TEST(GamepadPlanRender, OtherFieldsDoNotChangeTheFrames) {
  auto bare = plan_of(R"([{"type":"press","buttons":["A"]}])");
  auto full = GamepadMacroPlan::from_json_value(json::parse(
      R"({"id":"jump","cooldown_ms":500,"interrupt_policy":"queue","steps":[{"type":"press","buttons":["A"]}]})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->render(GamepadMode::NsPro), bare.render(GamepadMode::NsPro));
  EXPECT_EQ(full->id, "jump");
}

TEST(GamepadPlanRender, NeutralFrames) {
  struct Case {
    GamepadMode mode;
    std::string_view hex;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {GamepadMode::NsPro, nspro_neutral, {0x00, 0x00, 0x08, 0x80, 0x80, 0x80, 0x80, 0x00}},
      {GamepadMode::Xbox360, xbox_neutral, std::vector<std::uint8_t>(9, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.mode));
    const auto n = neutral_report(c.mode);
    EXPECT_EQ(n, (RawReportStep{c.mode, std::string(c.hex), 0, true}));
    EXPECT_EQ(decode_hex_report(n.report_hex), c.bytes);
  }
}

TEST(GamepadPlanRender, HexDecoding) {
  struct Case {
    std::string_view why;
    std::string text;
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty: decodes to `bytes`
  };
  const Case cases[] = {
      {"pairs separated by blanks", "01 a0 FF 7f", {0x01, 0xA0, 0xFF, 0x7F}, ""},
      {"whitespace anywhere, including inside a pair", "\t0\n1\r\v\f2 3 ", {0x01, 0x23}, ""},
      {"Unicode White_Space", "00\xC2\xA0" "ff\xE3\x80\x80" "10", {0x00, 0xFF, 0x10}, ""},
      {"empty text", "", {}, ""},
      {"only blanks", "  \n", {}, ""},
      {"0x prefix fails at its x", "0x00", {}, "invalid report hex: invalid char 'x'"},
      {"odd count", "abc", {}, "invalid report hex: odd length"},
      {"odd count wins over a bad digit", "zzz", {}, "invalid report hex: odd length"},
      {"bad low digit", "0g", {}, "invalid report hex: invalid char 'g'"},
      {"first bad character in order", "00zy", {}, "invalid report hex: invalid char 'z'"},
      {"a non-ASCII character counts once and is named whole", "\xC3\xA9" "0", {},
       "invalid report hex: invalid char '\xC3\xA9'"},
      {"a control character is escaped", "\x01" "0", {}, "invalid report hex: invalid char '\\u{1}'"},
      {"zero-width space is no White_Space", "\xE2\x80\x8B" "0", {}, "invalid report hex: invalid char '\xE2\x80\x8B'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = decode_hex_report(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.bytes);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, GamepadError::Kind::InvalidHex);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(GamepadPlanRender, ModeWords) {
  struct Case {
    std::string_view text;
    std::optional<GamepadMode> mode;  // none: refused with the lower-cased text
  };
  const Case cases[] = {
      {"nspro", GamepadMode::NsPro},     {"Switch", GamepadMode::NsPro},    {"sWiTcH-PrO", GamepadMode::NsPro},
      {"XBOX", GamepadMode::Xbox360},    {"xinput", GamepadMode::Xbox360},  {"Xbox360", GamepadMode::Xbox360},
      {"kbm", std::nullopt},             {"GamePad", std::nullopt},         {"", std::nullopt},
      {" xbox", std::nullopt},           {"switch_pro", std::nullopt},      {"XBOX-360", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_gamepad_mode(c.text);
    if (c.mode) {
      EXPECT_EQ(r, *c.mode);
    } else {
      ASSERT_FALSE(r);
      std::string lower(c.text);
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(r.error(), GamepadError::invalid_mode(lower));
      EXPECT_EQ(r.error().message(), "invalid gamepad mode: " + lower);
    }
  }
  EXPECT_EQ(parse_gamepad_mode("GamePad").error().message(), "invalid gamepad mode: gamepad");
}

TEST(GamepadPlanRender, ErrorTexts) {
  EXPECT_EQ(GamepadError::empty_plan().message(), "macro plan has no steps");
  EXPECT_EQ(GamepadError::kbm_mode().message(), "unsupported KBM mode for gamepad macro");
  EXPECT_EQ(GamepadError::report("x").message(), "report build failed: x");
  EXPECT_EQ(GamepadError::invalid_hex("odd length").message(), "invalid report hex: odd length");
  EXPECT_EQ(GamepadError::invalid_mode("kbm").message(), "invalid gamepad mode: kbm");
}

}  // namespace macro_plan_render_test
}  // namespace zv::gamepad
