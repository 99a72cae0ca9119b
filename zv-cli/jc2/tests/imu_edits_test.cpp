// The IMU settings edits: which bytes each option changes, and the first refusal's text.
#include <gtest/gtest.h>

#include <functional>

#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/protocol/jc2.hpp>

namespace imu_edits_test {

namespace {

namespace cj = zv::cli::commands::jc2;
namespace pj = zv::protocol::jc2;

// The options of the records both families' `imu-aim set` and `imu-mouse set` read.
using AimOptions = cj::Jc2ImuAimSetArgs;
using MouseOptions = cj::Jc2ImuMouseSetArgs;

// The record the adapter reports: both inversions on, so a kept bit shows.
pj::ImuAimConfig queried_aim() {
  // Bit 0 of flags is invert-x and bit 1 is invert-y. Bit 2 belongs to no option tested here, so
  // it shows whether an edit keeps bits it does not own.
  pj::ImuAimConfig r{};
  r.target_device = 0xFF;
  r.scale_x = r.scale_y = 3000;
  r.flags = 0x07;
  return r;
}

// The whole record is compared, so a byte changed by an option that should not touch it fails the
// case.
TEST(ImuAimEdits, OptionsChangeTheirBytesOnly) {
  struct Case {
    const char* why;
    AimOptions options;
    // The changes from the queried record, once enabled and with both inversions off.
    std::function<void(pj::ImuAimConfig&)> expect;
  };
  const Case cases[] = {
      {"no option: enabled, inversions off, every other byte and flag bit as queried", {}, [](auto&) {}},
      {"levels, then the per-axis level, then the raw scale win",
       {.sensitivity = 4, .sensitivity_y = 1, .scale_x = 1234},
       [](auto& r) {
         // Level 4 applies to both axes, then level 1 replaces the y scale with 2000, and the raw
         // 1234 replaces the x scale. The order of the options' fields does not decide this; the
         // more specific option wins.
         r.scale_x = 1234;
         r.scale_y = 2000;
       }},
      {"target words after lower-casing and _ as -",
       {.target = "Nintendo_Switch"},
       [](auto& r) { r.target_device = 2; }},
      {"source: a right button",
       {.source = "right.chat"},
       [](auto& r) {
         // Side 1 is right and type 1 is a button; the next case has side 0 for left and type 2
         // for a stick direction.
         r.source_side = 1;
         r.source_type = 1;
         r.source_id = 9;
       }},
      {"source: a stick direction, any case",
       {.source = "LEFT.STICK.DOWN"},
       [](auto& r) {
         r.source_side = 0;
         r.source_type = 2;
         r.source_id = 0;
       }},
      {"anti-deadzone stored plus one", {.anti_deadzone = 32767}, [](auto& r) { r.anti_deadzone = 32768; }},
      {"deadzone 90 is the top", {.deadzone = 90}, [](auto& r) { r.deadzone_pct = 90; }},
      {"invert-x on: the inversion not named is turned off", {.invert_x = "on"}, [](auto& r) { r.flags = 0x05; }},
      {"invert-y on", {.invert_y = "YES"}, [](auto& r) { r.flags = 0x06; }},
      {"both named", {.invert_x = "1", .invert_y = "enabled"}, [](auto& r) { r.flags = 0x07; }},
      {"invert-x off", {.invert_x = "off"}, [](auto&) {}},
      {"mode and side words",
       {.mode = "Press", .imu_side = "first_active"},
       [](auto& r) {
         r.activation_mode = 0;
         r.imu_side = 2;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = queried_aim();
    auto expected = queried_aim();
    // Every accepted edit enables the record and clears the inversions that are not named, so
    // flags go from 0x07 to 0x04 with bit 2 kept. The case's own changes are applied after this
    // baseline and may overwrite it, as invert-x does with 0x05.
    expected.enabled = 1;
    expected.flags = 0x04;
    c.expect(expected);
    ASSERT_TRUE(cj::apply_aim_options(r, c.options).has_value());
    EXPECT_EQ(r, expected);
  }
}

TEST(ImuAimEdits, RefusalsNameTheOption) {
  struct Case {
    AimOptions options;
    std::string text;
  };
  // The numbers lie one step outside their ranges: 0 and 6 for levels 1..5, 91 for the deadzone
  // and 32768 for the anti-deadzone. The source "right.stick.x" names an axis, not a direction,
  // and is refused with the whole word quoted.
  const Case cases[] = {
      {{.target = "ps5"}, "unknown IMU aim target 'ps5' (use both, nspro, or xbox360)"},
      {{.sensitivity = 0}, "sensitivity must be in the range 1..5 (default level 3 maps to scale 3000)"},
      {{.sensitivity_x = 6}, "sensitivity must be in the range 1..5 (default level 3 maps to scale 3000)"},
      {{.deadzone = 91}, "deadzone must be in the range 0..90"},
      {{.anti_deadzone = 32768}, "anti-deadzone must be in the range 0..32767"},
      {{.invert_x = "maybe"}, "unknown invert-x value 'maybe' (use on or off)"},
      {{.source = "right.stick.x"},
       "IMU activation source 'right.stick.x' must be a single JoyCon2 button or stick direction, e.g. right.zr or "
       "right.stick.up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = queried_aim();
    auto e = cj::apply_aim_options(r, c.options);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), c.text);
  }
}

// Unlike the aim edit, the mouse edit keeps an inversion that is not named: from 0x05, invert-y on
// sets bit 1 and gives 0x07.
TEST(ImuMouseEdits, SensitivityWordsAndKeptInversions) {
  struct Case {
    const char* why;
    MouseOptions options;
    std::optional<std::uint8_t> sensitivity;  // nothing: refused with `text`
    // The default equals the starting flags, so a row that gives no value expects them unchanged.
    // In refused rows the 0 only fills the place before the text and is not compared.
    std::uint8_t flags = 0x05;
    std::string text;
  };
  const Case cases[] = {
      {"inherit in any case", {.sensitivity = "INHERIT"}, 255},
      {"mapping means inherit", {.sensitivity = "mapping"}, 255},
      {"a plus sign", {.sensitivity = "+7"}, 7},
      {"zero", {.sensitivity = "0"}, 0},
      {"invert-y alone leaves bit 0", {.invert_y = "on"}, 3, 0x07},
      {"above ten", {.sensitivity = "11"}, {}, 0, "IMU mouse sensitivity must be in the range 0..10 or inherit"},
      {"not a number", {.sensitivity = "1.5"}, {}, 0, "invalid IMU mouse sensitivity '1.5'"},
      {"a mode the aim command names", {.mode = "tap"}, {}, 0, "unknown IMU aim mode 'tap' (use hold or toggle)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    pj::ImuMouseConfig r{};
    // Starting from 3 shows that a missing sensitivity option keeps the old level, as the invert-y
    // row expects.
    r.sensitivity = 3;
    r.flags = 0x05;
    auto e = cj::apply_mouse_options(r, c.options, true);
    if (!c.sensitivity) {
      ASSERT_FALSE(e.has_value());
      EXPECT_EQ(e.error(), c.text);
      // A refused row has no expected sensitivity, so it must not reach the dereference below.
      continue;
    }
    ASSERT_TRUE(e.has_value()) << e.error();
    EXPECT_EQ(r.enabled, 1);
    EXPECT_EQ(r.sensitivity, *c.sensitivity);
    EXPECT_EQ(r.flags, c.flags);
  }
}

}  // namespace

}  // namespace imu_edits_test
