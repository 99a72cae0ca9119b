// The pure steps of the `ble ondrel` commands: the restart's argument list, the type byte and
// packet of send-command, and the shallow JSON merge of send-mapping.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/ble/ondrel/commands.hpp>
#include <zv/cli/ble/ondrel/raw_info.hpp>
#include <zv/cli/ble_link/ondrel/bind_flow.hpp>
#include <zv/cli/ble_link/ondrel/dfu_control.hpp>

namespace zv::cli::commands::ble::ondrel {
namespace commands_test {

TEST(RestartArguments, DropEveryDeviceIdAndNewOndrelAndAppendTheNewId) {
  struct Case {
    const char* why;
    std::vector<std::string> current;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"the session's own line",
       {"ble", "session", "--new-ondrel", "--device-id", "old", "--protocol", "latest"},
       {"ble", "session", "--protocol", "latest", "--device-id", "new"}},
      {"the equals form",
       {"--json", "ble", "session", "--device-id=old"},
       {"--json", "ble", "session", "--device-id", "new"}},
      {"a trailing option without its value",
       {"ble", "session", "--device-id"},
       {"ble", "session", "--device-id", "new"}},
      {"look-alikes stay", {"--device-idx", "--new-ondrels"}, {"--device-idx", "--new-ondrels", "--device-id", "new"}},
      {"given twice", {"--device-id", "a", "--device-id", "b", "x"}, {"x", "--device-id", "new"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(link::restart_arguments(c.current, "new"), c.expected);
  }
}

TEST(SendCommandType, PrefixesBlanksAndRange) {
  struct Case {
    const char* text;
    int expected;  // -1: refused
  };
  const Case cases[] = {
      {"85", 0x85},   {"0x85", 0x85},   {"0X85", 0x85},      {"0x0X85", 0x85},
      {" 0x 85", -1}, {"0x 85 ", 0x85}, {"+ff", 0xff},       {"0", 0},
      {"100", -1},    {"-1", -1},       {"0X0x85", -1},      {"", -1},
      {"0x", -1},     {"g1", -1},       {"000000085", 0x85}, {"1000000000000000085", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_type_byte(c.text);
    if (c.expected < 0) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, std::string("--type must be a hex byte (0x00..0xff), got: ") + c.text);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.expected);
    }
  }
}

TEST(SendCommandType, PacketHoldsAtMost255PayloadBytes) {
  EXPECT_EQ(*info_packet(0x85, {}), (core::Bytes{0x85, 0x00}));
  auto full = info_packet(0x01, core::Bytes(255, 0xAB));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 257u);
  EXPECT_EQ((*full)[1], 255);
  auto over = info_packet(0x01, core::Bytes(256, 0));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "payload too long (256 bytes, max 255)");
}

TEST(MergeObjectInto, TopLevelMembersReplaceWhole) {
  using nlohmann::json;
  EXPECT_EQ(zv::cli::commands::ble::ondrel::merge_object_into(json{{"a", {{"x", 1}}}, {"b", 2}}, json{{"a", {{"y", 3}}}}),
            (json{{"a", {{"y", 3}}}, {"b", 2}}));
  EXPECT_EQ(zv::cli::commands::ble::ondrel::merge_object_into(json{{"a", 1}}, json::array({1})), (json{{"a", 1}}));
  EXPECT_EQ(zv::cli::commands::ble::ondrel::merge_object_into(json::array({1}), json{{"a", 1}}), json::array({1}));
}

TEST(DfuEntryMetadata, TwentyNineBytesInWireOrder) {
  const std::array<std::uint8_t, 8> session{1, 2, 3, 4, 5, 6, 7, 8};
  const std::array<std::uint8_t, 4> version{1, 2, 3, 4};
  std::array<std::uint8_t, 16> hash{};
  for (std::size_t i = 0; i < hash.size(); ++i) hash[i] = static_cast<std::uint8_t>(0xA0 + i);
  const auto m = link::dfu_entry_metadata(session, version, hash);
  ASSERT_EQ(m.size(), 29u);
  EXPECT_EQ(m[0], 0x01);
  EXPECT_EQ(core::Bytes(m.begin() + 1, m.begin() + 9), core::Bytes(session.begin(), session.end()));
  EXPECT_EQ(core::Bytes(m.begin() + 9, m.begin() + 13), core::Bytes(version.begin(), version.end()));
  EXPECT_EQ(core::Bytes(m.begin() + 13, m.end()), core::Bytes(hash.begin(), hash.end()));
  // A session id is the start of a version 4 UUID, new each time.
  const auto a = link::new_dfu_session_id();
  EXPECT_EQ(a[6] & 0xF0, 0x40);
  EXPECT_NE(a, link::new_dfu_session_id());
}

}  // namespace commands_test
}  // namespace zv::cli::commands::ble::ondrel
