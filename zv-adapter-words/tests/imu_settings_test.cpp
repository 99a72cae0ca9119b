// The IMU settings words: which edit the session's words make, the exact text of the first word
// a reader refuses, and which bytes of the queried record an edit changes.
#include <zv/adapter_words/imu_settings.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <zv/protocol/jc2.hpp>

namespace words_imu_settings_test {

namespace w = zv::adapter_words;
namespace pj = zv::protocol::jc2;
using V = std::vector<std::string>;

template <class Edit>
struct Valid {
  const char* why;
  V words;
  Edit edit;
};
struct Refused {
  const char* why;
  V words;
  std::string message;
};

template <class Edit>
void check(w::WordResult<Edit> (*read)(std::span<const std::string>), std::initializer_list<Valid<Edit>> valid,
           std::initializer_list<Refused> refused) {
  for (const auto& c : valid) {
    SCOPED_TRACE(c.why);
    auto r = read(c.words);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, c.edit);
  }
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    auto r = read(c.words);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(ImuAimSetWords, WordsBecomeTheEditAndTheFirstRefusalEndsTheRead) {
  const std::string level_range = "sensitivity must be in the range 1..5 (default level 3 maps to scale 3000)";
  check<w::ImuAimEdit>(
      &w::read_imu_aim_set,
      {
          {"no words: nothing named, no readback", {}, {}},
          {"a level sets both scales, a later raw scale one of them; inline values after =",
           {"--sensitivity", "2", "--scale-x=1234", "--invert-y", "on", "--deadzone", "90", "--anti-deadzone", "0",
            "--imu=first_active", "--readback"},
           {.imu_side = 2,
            .scale_x = 1234,
            .scale_y = 2500,
            .deadzone_pct = 90,
            .anti_deadzone = 0,
            .invert_y = true,
            .readback = true}},
          {"a later level overrides an earlier raw scale",
           {"--scale-x", "1234", "--sensitivity", "+3"},
           {.scale_x = 3000, .scale_y = 3000}},
          {"a later occurrence overrides an earlier one",
           {"--invert-x", "on", "--invert-x", "off", "--invert-y", "on"},
           {.invert_x = false, .invert_y = true}},
          {"the top anti-deadzone and a negative raw scale",
           {"--anti-deadzone", "32767", "--scale-y", "-2000"},
           {.scale_y = -2000, .anti_deadzone = 32767}},
          {"target, mode and source words",
           {"--target", "Nintendo_Switch", "--mode=TOGGLE", "--source", "right.chat"},
           {.target_device = 2, .source = w::ActivationSource{.side = 1, .type = 1, .id = 9}, .activation_mode = 1}},
          {"--readback takes no value and ignores an inline one", {"--readback=no"}, {.readback = true}},
          {"a deadzone with a plus sign", {"--deadzone", "+5"}, {.deadzone_pct = 5}},
      },
      {
          {"deadzone past 90", {"--deadzone", "91"}, "deadzone must be in the range 0..90"},
          {"deadzone past a byte", {"--deadzone", "300"}, "number too large to fit in target type"},
          {"anti-deadzone past the codec's range",
           {"--anti-deadzone", "32768"},
           "anti-deadzone must be in the range 0..32767"},
          {"an empty inline value is the value, not a missing one",
           {"--mode="},
           "unknown IMU aim mode '' (use hold or toggle)"},
          {"the last word wants a value", {"--mode"}, "--mode requires a value"},
          {"the next word is the value whatever it looks like",
           {"--target", "--mode", "hold"},
           "unknown IMU aim target '--mode' (use both, nspro, or xbox360)"},
          {"a word without dashes is an option name", {"toggle"}, "unknown imu-aim option 'toggle'"},
          {"names are case-sensitive", {"--Mode", "hold"}, "unknown imu-aim option '--Mode'"},
          {"the name before = is shown", {"--colour=red"}, "unknown imu-aim option '--colour'"},
          {"a per-axis level past 5", {"--sensitivity-y", "6"}, level_range},
          {"a raw scale below the type", {"--scale-x", "-40000"}, "number too small to fit in target type"},
          {"a source of two sides",
           {"--source", "right.stick.x"},
           "IMU activation source 'right.stick.x' must be a single JoyCon2 button or stick direction, e.g. "
           "right.zr or right.stick.up"},
          {"the invert label", {"--invert-x", "maybe"}, "unknown invert-x value 'maybe' (use on or off)"},
          {"the first refusal in word order wins",
           {"--mode", "tap", "--target", "ps5"},
           "unknown IMU aim mode 'tap' (use hold or toggle)"},
          {"a target the session shows as typed after _ to -",
           {"--target", "XBOX_360"},
           "unknown IMU aim target 'xbox-360' (use both, nspro, or xbox360)"},
      });
}

TEST(ImuMouseSetWords, WordsBecomeTheEditAndTheFirstRefusalEndsTheRead) {
  check<w::ImuMouseEdit>(
      &w::read_imu_mouse_set,
      {
          {"no words", {}, {}},
          {"inherit words",
           {"--invert-y", "on", "--sensitivity", "default"},
           {.sensitivity = std::optional<std::uint8_t>{}, .invert_y = true}},
          {"the top level, inline", {"--sensitivity=10"}, {.sensitivity = std::optional<std::uint8_t>{10}}},
          {"--imu is --imu-side; mode words as for aim",
           {"--imu", "L", "--mode", "press", "--source", "left.stick.up", "--readback"},
           {.source = w::ActivationSource{.side = 0, .type = 2, .id = 1},
            .activation_mode = 0,
            .imu_side = 1,
            .readback = true}},
      },
      {
          {"past ten", {"--sensitivity", "11"}, "IMU mouse sensitivity must be in the range 0..10 or inherit"},
          {"no target for the mouse", {"--target", "both"}, "unknown imu-mouse option '--target'"},
          {"no scales for the mouse", {"--scale-x", "1"}, "unknown imu-mouse option '--scale-x'"},
          {"the last word wants a value", {"--sensitivity"}, "--sensitivity requires a value"},
          {"not a number", {"--sensitivity", "-1"}, "invalid digit found in string"},
      });
}

TEST(ImuChannelSetWords, WordsBecomeTheEditAndTheFirstRefusalEndsTheRead) {
  check<w::ImuGestureEdit>(
      &w::read_imu_channel_set,
      {
          {"no words", {}, {}},
          {"a channel word and a level", {"2", "--stab-sensitivity", "7"}, {.channel = 2, .stab_sensitivity = 7}},
          {"inline levels; flags anywhere",
           {"--json", "--legacy-punch-sensitivity=10", "Legacy_Punch", "--readback"},
           {.channel = 1, .legacy_punch_sensitivity = 10, .readback = true, .json = true}},
          {"a later channel word wins", {"1", "directional"}, {.channel = 2}},
      },
      {
          {"no minus sign", {"--stab-sensitivity", "-1"}, "invalid digit found in string"},
          {"past ten", {"--stab-sensitivity=11"}, "stab sensitivity must be in the range 0..10"},
          {"past ten, legacy",
           {"--legacy-punch-sensitivity", "20"},
           "legacy punch sensitivity must be in the range 0..10"},
          {"the last word wants a value",
           {"--legacy-punch-sensitivity"},
           "missing value for --legacy-punch-sensitivity"},
          {"the next word is the value", {"--stab-sensitivity", "--json"}, "invalid digit found in string"},
          {"an empty inline value", {"--stab-sensitivity="}, "cannot parse integer from empty string"},
          {"another dashed word", {"--stab-sensitivityX"}, "unknown jc2 imu-channel set option: --stab-sensitivityX"},
          {"one dash is an option too", {"-2"}, "unknown jc2 imu-channel set option: -2"},
          {"no third channel", {"3"}, "unknown IMU gesture channel '3' (use 1/legacy-punch or 2/directional)"},
      });
  EXPECT_TRUE(w::read_imu_channel_get(V{"x", "--json"}).json) << "any word that is exactly --json";
  EXPECT_FALSE(w::read_imu_channel_get(V{"--JSON", "json"}).json);
}

// The record the adapter reports: every field set, both inversions on and a third flag bit, so
// that a byte the edit should keep shows.
pj::ImuAimConfig queried_aim() {
  pj::ImuAimConfig r{};
  r.first_byte = 0x5A;
  r.target_device = 0xFF;
  r.activation_mode = 1;
  r.source_side = 1;
  r.source_type = 1;
  r.source_id = 4;
  r.imu_side = 1;
  r.scale_x = r.scale_y = 3000;
  r.deadzone_pct = 10;
  r.flags = 0x07;
  r.anti_deadzone = 100;
  return r;
}

TEST(ImuSettingsApply, EditsChangeTheirBytesOnly) {
  struct Case {
    const char* why;
    w::ImuAimEdit edit;
    std::function<void(pj::ImuAimConfig&)> expect;  // the changes after enabled = 1, inversions off
  };
  const Case cases[] = {
      {"nothing named: enabled, both inversions off, the third flag bit kept", {}, [](auto&) {}},
      {"an inversion named on stays on", {.invert_y = true}, [](auto& r) { r.flags = 0x06; }},
      {"the anti-deadzone is stored as the codec stores it",
       {.anti_deadzone = 0},
       [](auto& r) { r.anti_deadzone = 1; }},
      {"the source's three bytes",
       {.source = w::ActivationSource{.side = 0, .type = 2, .id = 3}},
       [](auto& r) {
         r.source_side = 0;
         r.source_type = 2;
         r.source_id = 3;
       }},
      {"scales, deadzone, target, mode, side",
       {.target_device = 3, .activation_mode = 0, .imu_side = 2, .scale_x = -5, .scale_y = 2500, .deadzone_pct = 0},
       [](auto& r) {
         r.target_device = 3;
         r.activation_mode = 0;
         r.imu_side = 2;
         r.scale_x = -5;
         r.scale_y = 2500;
         r.deadzone_pct = 0;
       }},
      {"the rule kept: unnamed inversions as queried",
       {.invert_x = false, .unnamed_inverts = w::UnnamedInverts::kept},
       [](auto& r) { r.flags = 0x06; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = queried_aim();
    auto expected = queried_aim();
    expected.enabled = 1;
    expected.flags = 0x04;
    c.expect(expected);
    w::apply(r, c.edit);
    EXPECT_EQ(r, expected);
  }
}

TEST(ImuSettingsApply, MouseKeepsUnnamedInversionsAndStoresInherit) {
  pj::ImuMouseConfig queried{};
  queried.flags = 0x05;
  queried.sensitivity = 4;
  queried.last_bytes = {7, 8, 9};

  auto r = queried;
  w::apply(r, w::ImuMouseEdit{.sensitivity = std::optional<std::uint8_t>{}, .invert_y = true});
  auto expected = queried;
  expected.enabled = 1;
  expected.sensitivity = 255;
  expected.flags = 0x07;
  EXPECT_EQ(r, expected) << "bit 0 as queried, bit 1 named on, inherit stored as 255";

  r = queried;
  w::apply(r, w::ImuMouseEdit{.sensitivity = std::optional<std::uint8_t>{0}, .invert_x = false});
  expected = queried;
  expected.enabled = 1;
  expected.sensitivity = 0;
  expected.flags = 0x04;
  EXPECT_EQ(r, expected);

  pj::ImuGestureConfig gesture{.channel = 1, .legacy_punch_sensitivity = 5, .stab_sensitivity = 3};
  w::apply(gesture, w::ImuGestureEdit{.channel = 2, .stab_sensitivity = 7});
  EXPECT_EQ(gesture, (pj::ImuGestureConfig{.channel = 2, .legacy_punch_sensitivity = 5, .stab_sensitivity = 7}))
      << "the legacy level not named stays as queried";
}

}  // namespace words_imu_settings_test
