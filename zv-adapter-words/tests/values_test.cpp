// The value words every front end reads alike: what each word gives after normalising, and the
// exact text of each refusal (which shows the normalised word, or the number's own reason).
#include <zv/adapter_words/values.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace words_values_test {

namespace w = zv::adapter_words;

struct Case {
  std::string_view why;
  std::string_view text;
  std::optional<long> value;  // nothing: refused with `message`
  std::string_view message = {};
};

template <class T>
void check(const std::function<w::WordResult<T>(std::string_view)>& parse, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse(c.text);
    if (c.value) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(static_cast<long>(*r), *c.value);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

TEST(ImuValueWords, WordsNormaliseAndRefusalsShowTheNormalisedWord) {
  check<std::uint8_t>(
      w::parse_imu_aim_mode,
      {{"capitals", "TOGGLE", 1},
       {"switch means toggle", "Switch", 1},
       {"pressed means hold", "pressed", 0},
       {"refusal shows the word lower-cased", "Tap", {}, "unknown IMU aim mode 'tap' (use hold or toggle)"},
       {"empty word", "", {}, "unknown IMU aim mode '' (use hold or toggle)"}});
  check<std::uint8_t>(w::parse_imu_aim_side,
                      {{"_ read as -", "first_active", 2},
                       {"one letter", "L", 1},
                       {"auto is first-active", "auto", 2},
                       {"not a side", "up", {}, "unknown IMU aim side 'up' (use right, left, or first-active)"}});
  check<std::uint8_t>(
      w::parse_imu_aim_target,
      {{"_ read as -", "Nintendo_Switch", 2},
       {"all is both", "ALL", 255},
       {"xinput is xbox360", "xinput", 3},
       {"no such target", "ps5", {}, "unknown IMU aim target 'ps5' (use both, nspro, or xbox360)"},
       {"the word after _ to -", "XBOX_360", {}, "unknown IMU aim target 'xbox-360' (use both, nspro, or xbox360)"}});
  check<std::uint8_t>(
      w::parse_imu_gesture_channel,
      {{"_ read as -", "Legacy_Punch", 1},
       {"capitals and _", "CHANNEL_2", 2},
       {"stab is directional", "stab", 2},
       {"no third channel", "3", {}, "unknown IMU gesture channel '3' (use 1/legacy-punch or 2/directional)"},
       {"empty word: empty quotes", "", {}, "unknown IMU gesture channel '' (use 1/legacy-punch or 2/directional)"},
       {"a trailing blank is kept in the message",
        "Stab ",
        {},
        "unknown IMU gesture channel 'stab ' (use 1/legacy-punch or 2/directional)"}});
  check<bool>([](std::string_view t) { return w::parse_switch("invert-x", t); },
              {{"capitals", "Enabled", 1},
               {"no is off", "no", 0},
               {"refusal names the label", "maybe", {}, "unknown invert-x value 'maybe' (use on or off)"}});
}

TEST(ImuValueWords, NumbersFailWithTheStandardReasons) {
  const std::string_view range = "sensitivity must be in the range 1..5 (default level 3 maps to scale 3000)";
  check<std::int16_t>(w::parse_imu_aim_sensitivity,
                      {{"a plus sign", "+3", 3000},
                       {"the lowest level", "1", 2000},
                       {"the highest level", "5", 4000},
                       {"no level 0", "0", {}, range},
                       {"no level 6", "6", {}, range},
                       {"no minus sign", "-3", {}, "invalid digit found in string"},
                       {"empty", "", {}, "cannot parse integer from empty string"},
                       {"past a byte", "300", {}, "number too large to fit in target type"}});
  check<std::int16_t>(w::parse_i16, {{"below the type", "-40000", {}, "number too small to fit in target type"},
                                     {"a minus sign", "-2000", -2000}});

  struct Mouse {
    std::string_view why;
    std::string_view text;
    std::optional<std::uint8_t> level;  // nothing with no message: inherit
    std::string_view message;
  };
  const Mouse mouse[] = {
      {"inherit in capitals", "INHERIT", std::nullopt, {}},
      {"mapping means inherit", "Mapping", std::nullopt, {}},
      {"a plus sign", "+7", 7, {}},
      {"leading zero", "010", 10, {}},
      {"past ten", "11", {}, "IMU mouse sensitivity must be in the range 0..10 or inherit"},
      {"past a byte", "300", {}, "number too large to fit in target type"},
      {"no minus sign", "-1", {}, "invalid digit found in string"},
      {"the text itself is read, not the normalised one", " 5", {}, "invalid digit found in string"},
      {"empty", "", {}, "cannot parse integer from empty string"},
  };
  for (const auto& c : mouse) {
    SCOPED_TRACE(c.why);
    auto r = w::parse_imu_mouse_sensitivity(c.text);
    if (!c.message.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.message);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, c.level);
    }
  }
  // The USB commands word a refusal by its kind.
  EXPECT_EQ(w::imu_mouse_sensitivity_of("x").error().kind, w::SensitivityRefusal::Kind::NotANumber);
  EXPECT_EQ(w::imu_mouse_sensitivity_of("11").error().kind, w::SensitivityRefusal::Kind::OutOfRange);
}

// The numbers of the mapping and macro options name the option and show the value.
TEST(OptionValueWords, NumbersNameTheirOption) {
  const auto threshold = [](std::string_view t) { return w::parse_u8_option(t, "threshold"); };
  check<std::uint8_t>(threshold,
                      {{"a plus sign", "+7", 7},
                       {"past a byte", "256", {}, "invalid threshold '256': number too large to fit in target type"},
                       {"empty", "", {}, "invalid threshold '': cannot parse integer from empty string"},
                       {"no minus sign", "-1", {}, "invalid threshold '-1': invalid digit found in string"}});
  const auto x = [](std::string_view t) { return w::parse_i16_option(t, "x"); };
  check<std::int16_t>(x, {{"the lowest", "-32768", -32768},
                          {"below the type", "-32769", {}, "invalid x '-32769': number too small to fit in target type"},
                          {"a sign alone", "-", {}, "invalid x '-': invalid digit found in string"}});
}

// The bounds the session's words and the one-shot grammar's numbers share.
TEST(ImuValueWords, BoundsOfTheSettings) {
  check<std::uint8_t>(
      [](std::string_view t) { return w::imu_aim_deadzone_of(*w::parse_u8(t)); },
      {{"90 is the top", "90", 90}, {"91 is past it", "91", {}, "deadzone must be in the range 0..90"}});
  check<std::uint16_t>(
      [](std::string_view t) { return w::imu_aim_anti_deadzone_of(*w::parse_u16(t)); },
      {{"zero", "0", 0},
       {"the top", "32767", 32767},
       {"the codec's setter refuses past it", "32768", {}, "anti-deadzone must be in the range 0..32767"}});
  check<std::uint8_t>([](std::string_view t) { return w::imu_gesture_level_of(*w::parse_u8(t), "stab sensitivity"); },
                      {{"ten is the top", "10", 10},
                       {"the message names the setting", "11", {}, "stab sensitivity must be in the range 0..10"}});
}

}  // namespace words_values_test
