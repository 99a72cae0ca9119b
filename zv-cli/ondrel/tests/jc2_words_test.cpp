// The words and versions `ondrel jc2` reads before it sends anything.
#include <gtest/gtest.h>

#include <zv/cli/ondrel/jc2.hpp>

namespace zv::cli::commands::ondrel::jc2 {
namespace {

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
  const Side sides[] = {{"left", "left", 0},  {"L", "left", 0},   {"R", "right", 1}, {"right", "right", 1},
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

}  // namespace
}  // namespace zv::cli::commands::ondrel::jc2
