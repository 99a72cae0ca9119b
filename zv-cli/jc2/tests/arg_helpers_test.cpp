/*
 * Pins the edge cases of the small JC2 argument helpers: splitting a line, reading optional
 * numbers and device modes, matching words and flags, and applying a sensitivity override. The
 * number and mode parsers run from tables in which an absent word is a case of its own, and the
 * traced word tells which row failed. The tests share no state, but the last one carries a single
 * config from step to step.
 */
#include <gtest/gtest.h>

#include <zv/cli/jc2/arg_helpers.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::jc2 {
namespace arg_helpers_test {

// Only one whitespace character is consumed, so two spaces leave one in the rest. Without
// whitespace the result is nullopt, while a trailing space gives an empty rest; a caller can tell
// the two apart.
TEST(ArgHelpers, RestOfLine) {
  EXPECT_EQ(rest_of_line("text  hi"), " hi");
  EXPECT_EQ(rest_of_line("text"), std::nullopt);
  EXPECT_EQ(rest_of_line("text "), "");
  EXPECT_EQ(rest_of_line("say\u3000こんにちは"), "こんにちは");  // ideographic space
}

TEST(ArgHelpers, Numbers) {
  struct Case {
    std::optional<std::string_view> word;
    std::optional<std::uint64_t> u64;
    std::optional<std::uint8_t> u8;
  };
  // Both widths are checked on each row: 256 fits u64 but not u8, and 18446744073709551616 is
  // 2^64, one past the top of u64. A single leading plus is accepted, but not a lone or doubled
  // one.
  const Case cases[] = {
      {"+12", 12, 12},
      {"-1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"++1", std::nullopt, std::nullopt},
      {"1a", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"255", 255, 255},
      {"256", 256, std::nullopt},
      {"18446744073709551615", 18446744073709551615ull, std::nullopt},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word ? std::string(*c.word) : "absent");
    EXPECT_EQ(parse_optional_u64(c.word), c.u64);
    EXPECT_EQ(parse_optional_u8(c.word), c.u8);
  }
}

TEST(ArgHelpers, DeviceMode) {
  using zv::ble::DeviceMode;
  struct Case {
    std::optional<std::string_view> word;
    std::optional<DeviceMode> mode;
  };
  const Case cases[] = {
      {"kbm", DeviceMode::Kbm},
      {"KBM", DeviceMode::Kbm},
      {"NsPro", DeviceMode::NsPro},
      {"xbox360", DeviceMode::Xbox360},
      {"keyboard", std::nullopt},
      {" kbm", std::nullopt},  // nothing is trimmed
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word ? std::string(*c.word) : "absent");
    auto got = parse_optional_device_mode(c.word);
    // This stops the test when only one side holds a mode, so *c.mode below is not read while
    // empty.
    ASSERT_EQ(got.has_value(), c.mode.has_value());
    if (got) {
      EXPECT_EQ(zv::ble::device_mode_name(*got), zv::ble::device_mode_name(*c.mode));
    }
  }
}

TEST(ArgHelpers, WordsAndFlags) {
  // Only the ASCII letters are lowered; É keeps its case.
  EXPECT_EQ(optional_lowercase("KbM-É"), "kbm-É");
  EXPECT_EQ(text_or_never(std::nullopt), "never");
  EXPECT_EQ(optional_number_text(42), "42");
  EXPECT_EQ(joycon_name(std::nullopt, JoyconSide::left), "Joy-Con (L)");
  EXPECT_EQ(joycon_name(std::nullopt, JoyconSide::right), "Joy-Con (R)");
  EXPECT_EQ(joycon_name("Mine", JoyconSide::right), "Mine");
  EXPECT_EQ(stab_sensitivity_value("--stab-sensitivity=3"), "3");
  EXPECT_EQ(stab_sensitivity_value("--stab-sensitivity"), std::nullopt);
  EXPECT_TRUE(is_kws_backend("sherpa_kws"));
  EXPECT_FALSE(is_kws_backend("Sherpa-KWS"));
  EXPECT_TRUE(is_prepare_word("prepare"));
  EXPECT_FALSE(is_prepare_word("Prepare"));
  std::vector<std::string> words{"set", "--readback=1", "--READBACK", "--merge"};
  // A flag must match the whole word in its exact case, so neither "--readback=1" nor "--READBACK"
  // counts.
  EXPECT_FALSE(has_readback_flag(words));
  EXPECT_TRUE(has_merge_flag(words));
  EXPECT_FALSE(has_dry_run_flag(words));
  struct Binding {
    std::string device_id;
  };
  std::vector<Binding> bound{{"AA"}, {"BB"}, {"BB"}};
  // With duplicate ids the first index wins: "BB" is at 1 and 2, and 1 is returned. Case matters.
  EXPECT_EQ(find_bound_by_id(bound, "BB"), 1u);
  EXPECT_EQ(find_bound_by_id(bound, "bb"), std::nullopt);
}

TEST(ArgHelpers, ByteOrReport) {
  EXPECT_EQ(byte_or_report(std::uint8_t{7}), 7);
  ::testing::internal::CaptureStderr();
  // An error yields 255 and its text goes to stderr in red, followed by the code that resets the
  // colour.
  EXPECT_EQ(byte_or_report(std::unexpected(std::string("bad priority"))), 255);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\x1b[31mbad priority\x1b[39m\n");
}

TEST(ArgHelpers, ImuMouseSensitivityOverride) {
  zv::protocol::jc2::ImuMouseConfig cfg{};
  // An absent option is written as 255 over the zeroed field; it does not leave the field alone.
  ASSERT_TRUE(apply_imu_mouse_sensitivity(std::optional<std::uint8_t>{}, cfg));
  EXPECT_EQ(cfg.sensitivity, 255);
  ASSERT_TRUE(apply_imu_mouse_sensitivity(std::optional<std::uint8_t>{10}, cfg));
  EXPECT_EQ(cfg.sensitivity, 10);
  auto too_high = apply_imu_mouse_sensitivity(std::optional<std::uint8_t>{11}, cfg);
  ASSERT_FALSE(too_high);
  EXPECT_TRUE(too_high.error().ends_with("0..10")) << too_high.error();
  EXPECT_EQ(cfg.sensitivity, 10);  // unchanged by the refused level
  // An error that arrives in place of the option is handed on with its own text.
  auto passthrough = apply_imu_mouse_sensitivity(std::unexpected(std::string("bad value")), cfg);
  EXPECT_EQ(passthrough.error(), "bad value");
}

}  // namespace arg_helpers_test
}  // namespace zv::cli::commands::jc2
