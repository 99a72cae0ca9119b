#include <nlohmann/json.hpp>

#include <zv/cli/ble/bind.hpp>
#include <zv/cli/ble/events.hpp>
#include <zv/cli/ble/log.hpp>
#include <zv/cli/ble/peripheral.hpp>

#include "ble_fixture.hpp"

namespace zv::cli::commands::ble {
namespace helpers_test {

using testing::BleCommandTest;
using testing::bond_json;

TEST(HexBytes, PrefixesBlanksAndFailures) {
  struct Case {
    const char* why;
    const char* text;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"prefix and a blank between pairs", "0x01 02", {1, 2}, nullptr},
      {"a repeated prefix is dropped each time", "0x0x0102", {1, 2}, nullptr},
      {"\"0x\" is only stripped before \"0X\"", "0X0x01", {}, "invalid hex string: 0X0x01"},
      {"odd length names the text as typed", "abc", {}, "invalid hex string (odd length): abc"},
      {"a Unicode blank counts as white space", "01\u300002", {1, 2}, nullptr},
      {"empty gives zero bytes", "", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = link::parse_hex_bytes(c.text);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.bytes);
    }
  }
}

TEST(SessionKeyText, SixteenDigitsExactly) {
  EXPECT_TRUE(link::is_session_key_hex("0a00ff01 02030405"));
  EXPECT_TRUE(link::is_session_key_hex("0X0A00FF0102030405"));
  EXPECT_FALSE(link::is_session_key_hex("0a00ff010203040"));    // fifteen
  EXPECT_FALSE(link::is_session_key_hex("0a00ff01020304zz"));   // not hex
  auto key = link::parse_session_key_hex("0x0a00ff0102030405");
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)[0], 0x0a);
  EXPECT_EQ((*key)[7], 0x05);
  auto bad = link::parse_device_id_arg("0a00ff010203040");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid Device ID: 0a00ff010203040");
  EXPECT_EQ(bad.error().cause, "session key must be exactly 16 hex chars (8 bytes)");
}

TEST(ImageVersion, PiecesOutOfRangeOrUnreadableAreZero) {
  struct Case {
    const char* text;
    int major, minor, patch;
  };
  for (auto c : {Case{"1.2", 1, 2, 0}, Case{"1.x.3", 1, 0, 3}, Case{"300.1.1", 0, 1, 1}, Case{"+4.5.6.7", 4, 5, 6}}) {
    SCOPED_TRACE(c.text);
    auto v = link::parse_image_version(c.text);
    EXPECT_EQ(v.major, c.major);
    EXPECT_EQ(v.minor, c.minor);
    EXPECT_EQ(v.patch, c.patch);
  }
}

TEST(LogLine, HumanForm) {
  struct Case {
    const char* why;
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"time cut from the stamp, level padded to five",
       R"({"ts":"2025-01-02T03:04:05.678Z","level":"warn","category":"scan","summary":"found"})",
       "03:04:05.678 [warn ] [scan] found"},
      {"frame direction upper-cased, detail after an em dash",
       R"({"ts":"x","category":"info","summary":"s","frame":{"direction":"tx","hex":"0102"},"detail":"d"})",
       "x [info ] [info] s  TX 0102  — d"},
      {"a frame of another shape still adds its separators", R"({"summary":"s","frame":3})", " [info ] [?] s   "},
      {"not JSON: unchanged", "plain text", "plain text"},
      {"control characters never reach the terminal", R"({"summary":"a\u001b[2Jb"})", " [info ] [?] a\\u{1b}[2Jb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(log::format_log_line(c.line), c.shown);
  }
}

TEST(LogFollow, PrintableLengthLeavesOnlyAnUnfinishedCharacter) {
  struct Case {
    std::string_view why, bytes;
    std::size_t printable;
  };
  const Case cases[] = {
      {"nothing read", "", 0},
      {"a line without its line feed is printed", "{\"summary\":\"h", 13},
      {"a whole line", "ab\n", 3},
      {"a lone carriage return is no character of its own", "ab\r", 3},
      {"the first byte of a two-byte character waits", "caf\xc3", 3},
      {"a whole two-byte character", "caf\xc3\xa9", 5},
      {"two of three bytes wait", "x\xe2\x82", 1},
      {"a whole three-byte character", "x\xe2\x82\xac", 4},
      {"three of four bytes wait", "x\xf0\x9f\x98", 1},
      {"a whole four-byte character", "x\xf0\x9f\x98\x80", 5},
      {"a stray continuation byte is not held back", "x\xa9", 2},
      {"a byte that opens no sequence is not held back", "x\xff", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(log::printable_length(c.bytes), c.printable);
  }
}

TEST(DaemonEvent, LineFromEvent) {
  using nlohmann::json;
  EXPECT_EQ(daemon::format_daemon_event(json{{"event", "hid"}, {"ts", "t"}, {"data", {{"a", 1}}}}), "t  hid  {\"a\":1}");
  EXPECT_EQ(daemon::format_daemon_event(json{{"event", "x"}, {"ts", "t"}}), "t  x  ");
  EXPECT_EQ(daemon::format_daemon_event(json{{"ts", 3}}), "  ?  ");
}

TEST_F(BleCommandTest, LogTailOfAFile) {
  auto path = home / "tail.log";
  testing::write_text(path, "a\r\nb\n\nc\n");
  EXPECT_EQ(daemon::read_log_tail(path, 2), "\nc") << "blank lines count in the daemon's tail";
  EXPECT_EQ(daemon::read_log_tail(path, 10), "a\nb\n\nc");
  EXPECT_EQ(daemon::read_log_tail(path, 0), "(log " + path.string() + " is empty)");
  EXPECT_EQ(daemon::read_log_tail(home / "none.log", 3), "(could not read " + (home / "none.log").string() + ")");
}

TEST_F(BleCommandTest, TargetFromOptionsBondsOrAccount) {
  // A session key alone: no bond store is read, even a broken one.
  testing::write_text(bonds_path(), "{broken");
  auto s = store();
  auto keyed = link::resolve_target(s, std::nullopt, "0a00ff0102030405", "Zentravoke-CLI");
  ASSERT_TRUE(keyed) << keyed.error().message;
  EXPECT_FALSE(keyed->device_id);
  EXPECT_FALSE(keyed->from_bond);

  write_bonds({bond_json("1111111111111111", "00000000000000aa", 3, "1.2")});
  auto first = link::resolve_target(s, std::nullopt, std::nullopt, "Zentravoke-CLI");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->from_bond);
  EXPECT_EQ(first->session_key[7], 0xaa) << "the bond in the store";
  EXPECT_EQ(first->device_mode, zv::ble::DeviceMode::Xbox360);
  EXPECT_EQ(first->firmware_version.minor, 2);

  auto unknown = link::resolve_target(s, "3333333333333333", std::nullopt, "Zentravoke-CLI");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message,
            "no bond found for Device ID 3333333333333333. Run `ble handshake` first or pass --session-key + "
            "--device-id.");

  // No bonds: the account's default adapter names the id, but gives no key.
  write_bonds({});
  log_in("+100", "4444444444444444");
  auto again = store();
  auto fallback = link::resolve_target(again, std::nullopt, std::nullopt, "Zentravoke-CLI");
  ASSERT_FALSE(fallback);
  EXPECT_EQ(fallback.error().message.rfind("no bond found for Device ID 4444444444444444", 0), 0u);
}

TEST_F(BleCommandTest, AccountChecksComeFirst) {
  auto s = store();
  auto out = link::resolve_device_id(s, std::string("   "));
  ASSERT_FALSE(out) << "a blank id counts as none";
  EXPECT_EQ(out.error().message, "Not logged in. Run: zentravoke login");

  log_in("  ");
  auto blank_phone = store();
  EXPECT_EQ(link::resolve_device_id(blank_phone, std::nullopt).error().message,
            "Logged-in CLI user has no saved phone number. Run: zentravoke login");

  log_in("+100");
  auto no_default = store();
  EXPECT_EQ(link::resolve_device_id(no_default, std::nullopt).error().message,
            "No BLE device bound to this account. Run: zentravoke ble handshake first.");
  ASSERT_TRUE(link::remember_default_device(no_default, "5555555555555555"));
  auto reloaded = store();
  EXPECT_EQ(link::resolve_device_id(reloaded, std::nullopt).value(), "5555555555555555");
  link::forget_default_device_if(reloaded, "6666666666666666");
  EXPECT_EQ(store().default_device(), "5555555555555555") << "another id leaves the default alone";
  ASSERT_TRUE(link::forget_default_device(reloaded));
  EXPECT_EQ(link::forget_default_device(reloaded).error().message,
            "No BLE device bound to this account. Run: zentravoke ble handshake first.");
}

TEST_F(BleCommandTest, PeripheralUuidOfAKey) {
  auto shown = capture([] { return peripheral::print_dynamic_uuid("0x0a00FF01 02030405"); });
  ASSERT_TRUE(shown.ok);
  EXPECT_EQ(shown.out, "ac7fa82c-acc0-4dc1-0a00-ff0102030405\n");
  auto bad = capture([] { return peripheral::print_dynamic_uuid("0a00ff010203040"); });
  EXPECT_EQ(bad.error, "session key must be exactly 16 hex chars (8 bytes)");
  EXPECT_EQ(bad.out, "");
}

TEST(DaemonEvents, NamePrefixFilter) {
  using nlohmann::json;
  struct Case {
    const char* why;
    json event;
    OptText filter;
    bool kept;
  };
  const json info = {{"event", "info_rx"}}, sub = {{"event", "peripheral.subscription"}};
  const Case cases[] = {
      {"a prefix keeps the events it starts", info, "info", true},
      {"and drops the others", sub, "info", false},
      {"letter case counts", info, "Info", false},
      {"the whole name is a prefix of itself", info, "info_rx", true},
      {"a filter longer than the name", info, "info_rx2", false},
      {"no filter keeps an event without a name", json{{"data", 1}}, std::nullopt, true},
      {"an empty filter keeps it too", json{{"event", 5}}, "", true},
      {"a filter drops an event whose name is no text", json{{"event", 5}}, "5", false},
      {"a filter drops a line that is no object", json::array({"info_rx"}), "info", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(daemon::event_passes(c.event, c.filter), c.kept);
  }
}

}  // namespace helpers_test
}  // namespace zv::cli::commands::ble
