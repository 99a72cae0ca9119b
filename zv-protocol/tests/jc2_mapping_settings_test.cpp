#include "zv/protocol/jc2_mapping_settings.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zv::protocol::jc2 {
namespace jc2_mapping_settings_test {

template <class T>
std::string error_of(const TextResult<T>& r) {
  return r ? std::string("ok") : r.error();
}

TEST(MappingSettingWords, PriorityMaskAndSwitch) {
  struct Case {
    const char* why;
    std::function<std::string()> read;
    std::string expected;
  };
  auto number = [](auto r) -> std::string { return r ? std::to_string(*r) : r.error(); };
  const Case cases[] = {
      {"priority in capitals", [&] { return number(parse_imu_priority("FIRST_ACTIVE")); }, "2"},
      {"off is none", [&] { return number(parse_imu_priority("off")); }, "3"},
      {"an unknown priority shows the lower-cased word", [&] { return number(parse_imu_priority("Both")); },
       "invalid IMU priority 'both'. Use right, left, first-active, or none."},
      {"hex and decimal are one mask", [&] { return number(parse_button_mask("0x0000FFFF")); }, "65535"},
      {"a plus after the prefix", [&] { return number(parse_button_mask("0X+1f")); }, "31"},
      {"a plus in decimal", [&] { return number(parse_button_mask("+7")); }, "7"},
      {"0x alone is an empty number", [&] { return number(parse_button_mask("0x")); },
       "invalid mask '0x': cannot parse integer from empty string"},
      {"a plus alone is an invalid digit, as the integer parse reads it",
       [&] { return number(parse_button_mask("0x+")); }, "invalid mask '0x+': invalid digit found in string"},
      {"33 bits", [&] { return number(parse_button_mask("0x1FFFFFFFF")); },
       "invalid mask '0x1FFFFFFFF': number too large to fit in target type"},
      {"a negative mask", [&] { return number(parse_button_mask("-1")); },
       "invalid mask '-1': invalid digit found in string"},
      {"switch in capitals", [&] { return number(parse_enable_switch("Enabled", "left-stick")); }, "1"},
      {"yes only when asked", [&] { return number(parse_enable_switch("YES", "left-imu")); },
       "invalid left-imu value 'yes'. Use on or off."},
      {"yes when asked", [&] { return number(parse_enable_switch("YES", "left-imu", true)); }, "1"},
      {"no when asked", [&] { return number(parse_enable_switch("no", "left-imu", true)); }, "0"},
      {"an empty word", [&] { return number(parse_enable_switch("", "right-stick", true)); },
       "invalid right-stick value ''. Use on or off."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.read(), c.expected);
  }
}

TEST(MappingSettings, AppliedInOrderThenFinalized) {
  MappingSettings all{.imu_priority = "left",
                      .left_buttons = "0x1F",
                      .right_buttons = "7",
                      .left_stick = "off",
                      .right_stick = "no",
                      .left_imu = "on",
                      .right_imu = "0",
                      .stick_deadzone = 3,
                      .stab_sensitivity = 10,
                      .imu_mouse_sensitivity = 0,
                      .punch_combo_window_level = 5,
                      .punch_haptic = "short"};
  auto t = Jc2MappingV7Config::default_template();
  const auto entries = t.entries;
  t.crc16 ^= 0xFFFF;
  ASSERT_EQ(error_of(apply_mapping_settings(t, all, yes_no_setting_words)), "ok");
  EXPECT_EQ(t.imu_priority, 1);
  EXPECT_EQ(t.left_button_enable_mask, 31u);
  EXPECT_EQ(t.right_button_enable_mask, 7u);
  EXPECT_EQ(t.left_stick_enabled, 0);
  EXPECT_EQ(t.right_stick_enabled, 0);
  EXPECT_EQ(t.left_imu_enabled, 1);
  EXPECT_EQ(t.right_imu_enabled, 0);
  EXPECT_EQ(t.stick_deadzone_pct, 5) << "a dead zone below 5 is clamped";
  EXPECT_EQ(t.reserved, (std::array<std::uint8_t, 4>{11, 1, 6, 2}));
  EXPECT_EQ(t.entries, entries) << "the entries are not touched";
  EXPECT_TRUE(t.crc_matches()) << "the table is finalized";

  MappingSettings high{.stick_deadzone = 200};
  ASSERT_TRUE(apply_mapping_settings(t, high));
  EXPECT_EQ(t.stick_deadzone_pct, 90);
}

TEST(MappingSettings, EachRefusalEndsTheEditUnfinalized) {
  struct Case {
    const char* why;
    MappingSettings settings;
    std::string expected;
  };
  const Case cases[] = {
      {"a priority word", {.imu_priority = "up", .left_stick = "maybe"},
       "invalid IMU priority 'up'. Use right, left, first-active, or none."},
      {"a left mask", {.left_buttons = "0xZZ"}, "invalid mask '0xZZ': invalid digit found in string"},
      {"a right mask", {.right_buttons = "4294967296"},
       "invalid mask '4294967296': number too large to fit in target type"},
      {"a stick word", {.right_stick = "maybe"}, "invalid right-stick value 'maybe'. Use on or off."},
      {"an IMU word", {.left_imu = "Maybe"}, "invalid left-imu value 'maybe'. Use on or off."},
      {"yes without the session's words", {.right_imu = "yes"}, "invalid right-imu value 'yes'. Use on or off."},
      {"stab sensitivity past 10", {.stab_sensitivity = 11},
       "invalid IMU stab sensitivity: JC2 mapping v7 invalid named mapping: IMU stab sensitivity must be in the "
       "range 0..10"},
      {"mouse sensitivity past 10", {.imu_mouse_sensitivity = 12},
       "invalid IMU mouse sensitivity: JC2 mapping v7 invalid named mapping: IMU mouse sensitivity must be in the "
       "range 0..10"},
      {"combo level 0", {.punch_combo_window_level = 0},
       "invalid IMU punch combo window level: JC2 mapping v7 invalid named mapping: IMU punch combo window level "
       "must be in the range 1..5"},
      {"a haptic word", {.punch_haptic = "buzz"},
       "invalid punch haptic mode: JC2 mapping v7 invalid named mapping: unknown punch haptic mode 'buzz' (use off, "
       "short, or long)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto t = Jc2MappingV7Config::default_template();
    t.crc16 ^= 1;
    EXPECT_EQ(error_of(apply_mapping_settings(t, c.settings)), c.expected);
    EXPECT_FALSE(t.crc_matches()) << "a refused edit is never finalized";
  }
}

TEST(MappingSettings, FrontEndsGiveTheirOwnWords) {
  const SettingWords shouting{
      .imu_priority = [](std::string_view) -> TextResult<std::uint8_t> { return std::unexpected("PRIORITY"); },
      .button_mask = [](std::string_view) -> TextResult<std::uint32_t> { return 0xABCu; },
      .enable_switch = [](std::string_view, std::string_view name) -> TextResult<bool> {
        return std::unexpected("SWITCH " + std::string(name));
      },
      .option_refused = [](std::string_view option, std::string_view) { return "REFUSED " + std::string(option); }};
  auto t = Jc2MappingV7Config::default_template();
  EXPECT_EQ(error_of(apply_mapping_settings(t, {.imu_priority = "left"}, shouting)), "PRIORITY");
  EXPECT_EQ(error_of(apply_mapping_settings(t, {.left_buttons = "x", .left_imu = "on"}, shouting)), "SWITCH left-imu");
  EXPECT_EQ(t.left_button_enable_mask, 0xABCu);
  EXPECT_EQ(error_of(apply_mapping_settings(t, {.punch_haptic = "loud"}, shouting)), "REFUSED punch haptic mode");
}

TEST(SourceSwitch, WordsAreExact) {
  EXPECT_EQ(parse_source_switch("left-imu"), SourceSwitch::left_imu);
  EXPECT_EQ(parse_source_switch("button"), SourceSwitch::button);
  EXPECT_EQ(parse_source_switch("Left-IMU"), std::nullopt);
  EXPECT_EQ(parse_source_switch("left_stick"), std::nullopt);
}

TEST(SourceSwitch, ButtonBitsAndRefusals) {
  using Kind = SwitchRefusal::Kind;
  auto t = Jc2MappingV7Config::default_template();
  t.left_button_enable_mask = 0;
  t.right_button_enable_mask = 0xFFFFFFFF;
  const auto entries = t.entries;
  ASSERT_TRUE(set_source_switch(t, SourceSwitch::button, "right.a", false));
  EXPECT_EQ(t.right_button_enable_mask, 0xFFFFFFFEu) << "right.a is bit 0";
  ASSERT_TRUE(set_source_switch(t, SourceSwitch::button, "up", true));
  EXPECT_EQ(t.left_button_enable_mask, 0x2u) << "a bare left button gets its side";
  EXPECT_EQ(t.entries, entries);
  EXPECT_TRUE(t.crc_matches());
  ASSERT_TRUE(set_source_switch(t, SourceSwitch::right_imu, std::nullopt, false));
  EXPECT_EQ(t.right_imu_enabled, 0);
  ASSERT_TRUE(set_source_switch(t, SourceSwitch::left_stick, "ignored", true));
  EXPECT_EQ(t.left_stick_enabled, 1);

  struct Case {
    const char* why;
    std::optional<std::string_view> source;
    SwitchRefusal refusal;
  };
  const Case cases[] = {
      {"no source", std::nullopt, {Kind::missing_source, ""}},
      {"a stick is no button", "left.stick.up", {Kind::bad_source, "'left.stick.up' is not a JoyCon2 button source"}},
      {"an unknown name", "nope", {Kind::bad_source, "unknown JoyCon2 button source 'nope'"}},
      {"side both", "both.a", {Kind::bad_source, "button sources cannot use side 'both'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto u = t;
    EXPECT_EQ(set_source_switch(u, SourceSwitch::button, c.source, true).error(), c.refusal);
    EXPECT_EQ(u, t) << "a refusal leaves the table as it was";
  }
}

TEST(SourceSwitch, AnIdWithoutABitNeverSwitchesAnother) {
  using Kind = SwitchRefusal::Kind;
  struct Case {
    const char* why;
    MappingSource source;
    std::optional<Kind> refusal;
  };
  const Case cases[] = {
      {"the highest bit", {1, 1, 31, 0}, std::nullopt},
      {"id 32 would be bit 0 modulo the width", {1, 1, 32, 0}, Kind::not_a_button},
      {"id 40 would be bit 8", {0, 1, 40, 0}, Kind::not_a_button},
      {"a stick direction of id 1 is not the button of id 1", {0, 2, 1, 0}, Kind::not_a_button},
      {"an IMU axis", {1, 4, 0, 2}, Kind::not_a_button},
      {"a button of side both", {255, 1, 3, 0}, Kind::both_sides},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Jc2MappingV7Config t;
    auto set = set_button_enabled(t, c.source, true);
    if (c.refusal) {
      EXPECT_EQ(set.error(), *c.refusal);
      EXPECT_EQ(t.left_button_enable_mask | t.right_button_enable_mask, 0u) << "no bit changed";
    } else {
      EXPECT_TRUE(set);
      EXPECT_EQ(t.right_button_enable_mask, 0x80000000u);
    }
  }
}

}  // namespace jc2_mapping_settings_test
}  // namespace zv::protocol::jc2
