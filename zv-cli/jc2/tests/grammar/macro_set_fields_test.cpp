// `ble macro set` and `ondrel macro set` read the macro's own fields with one reader: every option
// must reach its own field in both records, beside each family's link.
#include <gtest/gtest.h>

#include <zv/cli/ble/grammar/macro_tree.hpp>
#include <zv/cli/ondrel/grammar/ondrel_nested.hpp>

#include <zv/cli/testing/row_record.hpp>

namespace macro_set_fields_test {

using zv::cli::testing::RowFamily;

// Every option away from its default, each with a value no other field takes.
const std::vector<std::string> every_option = {
    "macro",     "set",        "jump",        "--trigger", "key.space", "--target",    "xbox360", "--tap",
    "key.a",     "--tap",      "key.b",       "--tap-ms",  "41",        "--gap-ms",    "21",      "--deadzone",
    "7",         "--on",       "hold",        "--hold-ms", "501",       "--threshold", "8",       "--passthrough",
    "--dry-run", "--readback", "--device-id", "D1"};

std::vector<std::string> with(std::vector<std::string> words, std::initializer_list<std::string> more) {
  words.insert(words.end(), more);
  return words;
}

template <class Record>
void expect_every_field(const Record& s) {
  EXPECT_EQ(s.name, "jump");
  EXPECT_EQ(s.trigger, "key.space");
  EXPECT_EQ(s.target, "xbox360");
  EXPECT_EQ(s.tap, (std::vector<std::string>{"key.a", "key.b"}));
  EXPECT_EQ(s.tap_ms, 41);
  EXPECT_EQ(s.gap_ms, 21);
  EXPECT_EQ(s.deadzone, 7);
  EXPECT_EQ(s.threshold, 8);
  EXPECT_EQ(s.on, "hold");
  EXPECT_EQ(s.hold_ms, 501);
  EXPECT_TRUE(s.passthrough);
  EXPECT_TRUE(s.dry_run);
  EXPECT_TRUE(s.readback);
  EXPECT_EQ(s.device_id, "D1");
}

TEST(MacroSetFields, EveryOptionReachesItsFieldOverBle) {
  auto s = RowFamily("ble").get<zv::cli::commands::ble::read_macro_set>(
      with(every_option, {"--session-key", "00112233445566ff", "--wait", "5"}));
  expect_every_field(s);
  EXPECT_EQ(s.session_key, "00112233445566ff");
  EXPECT_EQ(s.wait, 5u);
}

TEST(MacroSetFields, EveryOptionReachesItsFieldOverUsb) {
  auto s = RowFamily("ondrel").get<zv::cli::commands::ondrel::macros::read_macro_set>(with(every_option, {"--json"}));
  expect_every_field(s);
  EXPECT_TRUE(s.json);
}

}  // namespace macro_set_fields_test
