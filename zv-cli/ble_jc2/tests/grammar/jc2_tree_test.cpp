#include <gtest/gtest.h>

#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/jc2/rows.hpp>

#include <zv/cli/testing/family_harness.hpp>
#include <zv/cli/testing/row_record.hpp>

namespace jc2_tree_test {

namespace ble = zv::cli::commands::ble;
namespace j = zv::cli::commands::jc2;
namespace cj = zv::cli::commands::jc2;
using zv::cli::testing::contains;
using Refusal = zv::cli::testing::LineRefusal;

const zv::cli::testing::RowFamily family("ble");

// The line's record below `jc2`: the link and the record that `Read` reads beside it.
template <auto Read>
auto jc2(std::vector<std::string> words) {
  words.insert(words.begin(), "jc2");
  return family.get<cj::read_linked<j::Link, Read>>(words);
}

// The record of a word of the link alone.
j::Jc2CommonArgs jc2_link(std::vector<std::string> words) {
  words.insert(words.begin(), "jc2");
  return family.get<j::Link::read>(words);
}

TEST(BleJc2, TopLevelRecords) {
  auto [link, a] = jc2<j::read_activate>({"activate"});
  EXPECT_EQ(a.side, "both");
  EXPECT_EQ(link.wait, 30u);
  EXPECT_FALSE(link.device_id || link.session_key);
  EXPECT_EQ(jc2<j::read_activate>({"activate", "--side", "LEFT"}).second.side, "LEFT");
  auto d = jc2<cj::read_disconnect>({"disconnect", "--side", "left", "--wait", "10"});
  EXPECT_EQ(d.second.side, "left");
  EXPECT_EQ(d.first.wait, 10u);
  EXPECT_EQ(jc2_link({"status", "--device-id", "5c49f7fee1ccb533"}).device_id, "5c49f7fee1ccb533");
  auto sm = jc2<j::read_set_mapping>({"set-mapping"}).second;
  EXPECT_TRUE(sm.fields.empty());
  EXPECT_FALSE(sm.file);
  sm = jc2<j::read_set_mapping>({"set-mapping", "--field", "a=1,b", "--field", "b=2", "--file", "p.json"}).second;
  EXPECT_EQ(sm.fields, (std::vector<std::string>{"a=1,b", "b=2"}));
  EXPECT_EQ(sm.file, "p.json");
  auto p = jc2<j::read_passthrough>({"passthrough", "yes"});
  EXPECT_EQ(p.second.enable, "yes");
  EXPECT_EQ(p.first.wait, 30u);
  auto imu = jc2<j::read_imu>({"imu", "--both", "on"}).second;
  EXPECT_TRUE(imu.both);
  EXPECT_EQ(imu.enable, "on");
  auto ru = jc2<cj::read_rumble>({"rumble"}).second;
  EXPECT_EQ(ru.effect, "short");
  EXPECT_EQ(ru.side, "both");

  auto cs = jc2<cj::read_imu_channel_set>({"imu-channel", "set"});
  EXPECT_FALSE(cs.second.channel || cs.second.legacy_punch_sensitivity || cs.second.stab_sensitivity ||
               cs.second.readback);
  EXPECT_EQ(cs.first.wait, 30u);
  EXPECT_EQ(jc2_link({"imu-aim", "off", "--wait", "7"}).wait, 7u);
  EXPECT_EQ(jc2<cj::read_imu_mouse_set>({"imu-mouse", "set", "--sensitivity", "inherit"}).second.sensitivity,
            "inherit");

  auto v = jc2<cj::read_mapping_vector>({"mapping", "vector", "--source", "left.stick.up", "--x=-40"}).second;
  EXPECT_EQ(v.target, "kbm");
  EXPECT_EQ(v.x, -40);
  EXPECT_EQ(jc2<cj::read_mapping_set>({"mapping", "set", "--imu-punch-sensitivity", "3"}).second.stab_sensitivity, 3);
  EXPECT_EQ(family.get<j::read_mapping_validate>({"jc2", "mapping", "validate", "--file", "m.json"}).file, "m.json");
  auto [preset_link, preset] =
      jc2<cj::read_mapping_preset>({"mapping", "preset", "default", "--session-key", "00112233445566ff"});
  EXPECT_EQ(preset.name, "default");
  EXPECT_EQ(preset_link.session_key, "00112233445566ff");

  const Refusal refused[] = {
      {"deactivate has no side", {"jc2", "deactivate", "--side", "left"}, "unexpected argument '--side'"},
      {"write-mapping without file", {"jc2", "write-mapping"}, "--file <FILE>"},
      {"passthrough without value", {"jc2", "passthrough"}, "<ENABLE>"},
      {"two sides", {"jc2", "imu", "on", "--left", "--right"}, "cannot be used with"},
      {"wait above 64 bits", {"jc2", "status", "--wait", "18446744073709551616"}, "invalid value"},
      {"negative wait", {"jc2", "status", "--wait", "-1"}, "a value is required for"},
      {"unknown option", {"jc2", "set-mapping", "--fields", "a=1"}, "unexpected argument '--fields'"},
      {"mapping alone", {"jc2", "mapping"}, "Usage:"},
      {"imu-aim alone", {"jc2", "imu-aim"}, "Usage:"},
      {"validate has no wait", {"jc2", "mapping", "validate", "--file", "f", "--wait", "3"}, "unexpected argument"},
      {"bind without to", {"jc2", "mapping", "bind", "--target", "kbm", "--source", "right.a"}, "--to <TO>"},
      {"side twice", {"jc2", "activate", "--side", "a", "--side", "b"}, "cannot be used multiple times"},
      {"imu-channel has no off", {"jc2", "imu-channel", "off"}, "'off'"},
  };
  for (const auto& c : refused) family.refused(c);
}

// Each word's grammar and reader are paired by hand in its row: a reader that asks for an
// argument its grammar lacks refuses every line. The shortest line of each word reads, and every
// word has one here; `ble jc2` and `ondrel jc2` have the same words and need the same arguments.
TEST(Jc2Trees, EveryWordReadsItsShortestLine) {
  const zv::cli::testing::ShortestLine lines[] = {
      {{"jc2", "activate"}, {}},
      {{"jc2", "deactivate"}, {}},
      {{"jc2", "status"}, {}},
      {{"jc2", "detail"}, {}},
      {{"jc2", "family"}, {}},
      {{"jc2", "stop-scan"}, {}},
      {{"jc2", "resume-scan"}, {}},
      {{"jc2", "disconnect"}, {}},
      {{"jc2", "read-mapping"}, {}},
      {{"jc2", "write-mapping"}, {"--file", "m.json"}},
      {{"jc2", "set-mapping"}, {}},
      {{"jc2", "mapping", "get"}, {}},
      {{"jc2", "mapping", "reset"}, {}},
      {{"jc2", "mapping", "export"}, {"--file", "m.json"}},
      {{"jc2", "mapping", "import"}, {"--file", "m.json"}},
      {{"jc2", "mapping", "validate"}, {"--file", "m.json"}},
      {{"jc2", "mapping", "preset"}, {"default"}},
      {{"jc2", "mapping", "diff"}, {"--file", "m.json"}},
      {{"jc2", "mapping", "set"}, {}},
      {{"jc2", "mapping", "bind"}, {"--target", "kbm", "--source", "right.a", "--to", "key:space"}},
      {{"jc2", "mapping", "vector"}, {"--source", "left.stick.up"}},
      {{"jc2", "passthrough"}, {"on"}},
      {{"jc2", "imu"}, {"on"}},
      {{"jc2", "rumble"}, {}},
      {{"jc2", "imu-channel", "get"}, {}},
      {{"jc2", "imu-channel", "set"}, {}},
      {{"jc2", "imu-aim", "get"}, {}},
      {{"jc2", "imu-aim", "set"}, {}},
      {{"jc2", "imu-aim", "off"}, {}},
      {{"jc2", "imu-mouse", "get"}, {}},
      {{"jc2", "imu-mouse", "set"}, {}},
      {{"jc2", "imu-mouse", "off"}, {}},
  };
  for (const char* word : {"ble", "ondrel"}) {
    SCOPED_TRACE(word);
    zv::cli::testing::expect_shortest_lines_read(zv::cli::testing::RowFamily(word), lines, "jc2");
  }
}

}  // namespace jc2_tree_test
