// The words and versions `ondrel jc2` reads before it sends anything.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/ondrel/jc2.hpp>

namespace zv::cli::commands::ondrel::jc2 {
namespace jc2_words_test {

TEST(Jc2Firmware, VersionsFromZeroTenOnAreSupported) {
  struct Case {
    const char* version;
    bool supported;
    const char* why;
  };
  const Case cases[] = {
      {"0.10.0", true, "the first release with JC2"},
      {"0.12", true, "two pieces are enough"},
      {"1.0", true, "a major release passes whatever its minor"},
      {"10.0", true, "major compared as a number, not text"},
      {"0.9.9", false, "older minor"},
      {"1", false, "a single piece is refused"},
      {"+0.+10", true, "one leading plus sign is allowed"},
      {"0.++10", false, "two plus signs make the piece unparsable"},
      {"x.10", true, "an unparsable major leaves the minor to decide"},
      {".10", true, "an empty major is unparsable, the minor decides"},
      {"0.10-rc1", false, "trailing text makes the minor unparsable"},
      {"0.4294967296", false, "a minor that overflows 32 bits is unparsable"},
      {"", false, "no version at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + ": " + c.why);
    EXPECT_EQ(firmware_supports_jc2(c.version), c.supported);
  }
}

TEST(Jc2Words, TargetAndSideUseTheirOwnEncodings) {
  struct Target {
    const char* text;
    int byte;  // -1: refused
  };
  const Target targets[] = {{"both", 0}, {"LEFT", 1}, {"Right", 2}, {"l", -1}, {"up", -1}};
  for (const auto& t : targets) {
    SCOPED_TRACE(std::string("target ") + t.text);
    auto r = parse_target(t.text);
    if (t.byte < 0) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, t.byte);
  }
  EXPECT_EQ(parse_target("UP").error(), "Invalid JC2 target 'up'. Use one of: both, left, right.")
      << "the message shows the lower-cased text";

  struct Side {
    const char* text;
    const char* word;  // nullptr: refused
    std::uint8_t byte;
  };
  const Side sides[] = {{"left", "left", 0},   {"L", "left", 0},       {"R", "right", 1},  {"right", "right", 1},
                        {"ALL", "both", 0xFF}, {"both", "both", 0xFF}, {"lr", nullptr, 0}, {"", nullptr, 0}};
  for (const auto& s : sides) {
    SCOPED_TRACE(std::string("side '") + s.text + "': both is 0xFF here but 0 for activate");
    auto r = parse_side(s.text);
    if (!s.word) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->word, s.word);
    EXPECT_EQ(r->byte, s.byte);
  }
}

TEST(Jc2Words, UsbWordingsOfTheSettingWords) {
  struct Case {
    const char* why;
    std::function<std::expected<long long, std::string>()> parse;
    long long value;  // -1: refused with `text`
    std::string text;
  };
  auto num = [](auto r) -> std::expected<long long, std::string> {
    if (!r) return std::unexpected(r.error());
    return static_cast<long long>(*r);
  };
  const Case cases[] = {
      {"mask in hex", [&] { return num(parse_u32_auto_radix("0x1F")); }, 31, ""},
      {"mask with a plus", [&] { return num(parse_u32_auto_radix("+7")); }, 7, ""},
      {"0x alone", [&] { return num(parse_u32_auto_radix("0x")); }, -1,
       "Invalid mask '0x': cannot parse integer from empty string"},
      {"a bad hex digit", [&] { return num(parse_u32_auto_radix("0x1G")); }, -1,
       "Invalid mask '0x1G': invalid digit found in string"},
      {"a negative mask", [&] { return num(parse_u32_auto_radix("-1")); }, -1,
       "Invalid mask '-1': invalid digit found in string"},
      {"33 bits", [&] { return num(parse_u32_auto_radix("4294967296")); }, -1,
       "Invalid mask '4294967296': number too large to fit in target type"},
      {"priority with underscore", [&] { return num(parse_imu_priority("First_Active")); }, 2, ""},
      {"priority off is none", [&] { return num(parse_imu_priority("off")); }, 3, ""},
      {"priority refused lower-cased", [&] { return num(parse_imu_priority("Up")); }, -1,
       "Invalid IMU priority 'up'. Use right, left, first-active, or none."},
      {"switch in capitals", [&] { return num(parse_switch_action("ON", "IMU")); }, 1, ""},
      {"yes is not a switch word here", [&] { return num(parse_switch_action("yes", "IMU")); }, -1,
       "Invalid IMU action 'yes'. Use one of: on, off."},
      {"enabled is not either", [&] { return num(parse_switch_action("Enabled", "left-stick")); }, -1,
       "Invalid left-stick action 'enabled'. Use one of: on, off."},
      {"short is 3, not 2", [&] { return num(parse_rumble_effect("Short")); }, 3, ""},
      {"stop", [&] { return num(parse_rumble_effect("stop")); }, 0, ""},
      {"an unknown effect", [&] { return num(parse_rumble_effect("Buzz")); }, -1,
       "Invalid JC2 rumble effect 'buzz'. Use one of: short, long, stop."},
      {"rumble side both", [&] { return num(parse_rumble_side("BOTH")); }, 255, ""},
      {"rumble takes no l or r", [&] { return num(parse_rumble_side("r")); }, -1,
       "Invalid JC2 side 'r'. Use one of: left, right, both."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = c.parse();
    if (c.value < 0) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.text);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(*r, c.value);
    }
  }
}

TEST(Jc2Fields, ValuesAreTypedAndCheckedAgainstTheirField) {
  struct Case {
    const char* field;
    nlohmann::json value;  // null: refused
  };
  const Case cases[] = {
      {"km_lstick_up=26", 26},
      {"km_lstick_up=+26", 26},
      {"xbox_a=65535", 65535},  // the four xbox fields are 16 bits wide
      {"foo=bar", "bar"},       // a name the record lacks is kept as it is
      {"=5", 5},
      {"km_lstick_up=256", nullptr},
      {"km_lstick_up=-1", nullptr},
      {"km_lstick_up=", nullptr},
      {"km_lstick_up=26.0", nullptr},
      {"km_lstick_up=true", nullptr},
      {"xbox_a=65536", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto r = check_mapping_fields({c.field});
    if (c.value.is_null()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(r.error().starts_with("Invalid --field value for '")) << r.error();
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::string text = c.field;
    EXPECT_EQ((*r)[text.substr(0, text.find('='))], c.value);
  }
}

TEST(Jc2Stream, LinesInHexAndJson) {
  const std::vector<std::uint8_t> bytes{0x0A, 0x1B, 0xFF};
  EXPECT_EQ(format_stream_line(1, bytes, false), "[     1] (3 bytes) 0A 1B FF");
  EXPECT_EQ(format_stream_line(1234567, bytes, false), "[1234567] (3 bytes) 0A 1B FF");
  EXPECT_EQ(format_stream_line(2, bytes, true), R"({"len":3,"raw_hex":"0a1bff","seq":2})");
  EXPECT_EQ(format_stream_line(3, {}, false), "[     3] (0 bytes) ");
}

}  // namespace jc2_words_test
}  // namespace zv::cli::commands::ondrel::jc2
