#include <zv/ble/device_mode.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zv::ble {
namespace device_mode_test {

TEST(DeviceMode, ParseTable) {
  struct Case {
    std::string_view why;
    std::string text;
    std::optional<DeviceMode> mode;  // none: refused with the text repeated as given
  };
  const Case cases[] = {
      {"lower case", "kbm", DeviceMode::Kbm},
      {"capitals", "NSPRO", DeviceMode::NsPro},
      {"mixed case", "XBox360", DeviceMode::Xbox360},
      {"a leading space is not trimmed", " kbm", std::nullopt},
      {"a trailing line feed is not trimmed", "kbm\n", std::nullopt},
      {"no alias for xbox", "xbox", std::nullopt},
      {"no alias for switch", "switch", std::nullopt},
      {"empty", "", std::nullopt},
      {"non-ASCII letters are not folded", "\xC3\x84kbm", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = DeviceMode::parse(c.text);
    if (c.mode) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.mode);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "unknown device mode: " + c.text);
    }
    EXPECT_EQ(parse_device_mode(c.text), r);
  }
}

TEST(DeviceMode, NamesAndWireBytes) {
  struct Case {
    DeviceMode mode;
    std::string_view name;
    std::uint8_t wire;
  };
  const Case cases[] = {
      {DeviceMode::Kbm, "kbm", 1},
      {DeviceMode::NsPro, "nspro", 2},
      {DeviceMode::Xbox360, "xbox360", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(device_mode_name(c.mode), c.name);
    EXPECT_EQ(device_mode_wire(c.mode), c.wire);
    EXPECT_EQ(device_mode_from_wire(c.wire), c.mode);
    EXPECT_EQ(DeviceMode::parse(c.name), c.mode);
  }
  for (int outside : {0, 4, 0xFF}) EXPECT_FALSE(device_mode_from_wire(static_cast<std::uint8_t>(outside))) << outside;
  EXPECT_EQ(DeviceMode{}, DeviceMode::Kbm);
}

}  // namespace device_mode_test
}  // namespace zv::ble
