// The rows `ble jc2` and `ondrel jc2` build from one table: each tree's line must reach the row
// of the word it names, read through that tree's link, and refuse the other tree's link.
#include <gtest/gtest.h>

#include <zv/cli/jc2/grammar/jc2_tree.hpp>
#include <zv/cli/jc2/rows.hpp>
#include <zv/cli/ondrel/grammar/ondrel_jc2_tree.hpp>

#include <zv/cli/testing/row_record.hpp>

namespace shared_rows_test {

namespace ble = zv::cli::commands::jc2;
namespace usb = zv::cli::commands::ondrel::jc2;
namespace cj = zv::cli::commands::jc2;
using zv::cli::testing::RowFamily;

// The reader of a word's line in each tree: the link and the word's own record.
template <auto Read>
constexpr auto over_ble = cj::read_linked<ble::Link, Read>;
template <auto Read>
constexpr auto over_usb = cj::read_linked<usb::Link, Read>;

struct Line {
  std::string_view why;
  std::vector<std::string> path;  // the words below `jc2`
  std::vector<std::string> own;   // what the word takes besides the link
};

// Every word both trees share.
const Line shared_lines[] = {
    {"family query", {"family"}, {}},
    {"IMU output", {"imu"}, {"on"}},
    {"rumble", {"rumble"}, {"--effect", "long"}},
    {"gesture channel query", {"imu-channel", "get"}, {}},
    {"gesture channel set", {"imu-channel", "set"}, {"stab"}},
    {"aim query", {"imu-aim", "get"}, {}},
    {"aim set", {"imu-aim", "set"}, {"--sensitivity", "5"}},
    {"aim off", {"imu-aim", "off"}, {}},
    {"mouse query", {"imu-mouse", "get"}, {}},
    {"mouse set", {"imu-mouse", "set"}, {"--sensitivity", "inherit"}},
    {"mouse off", {"imu-mouse", "off"}, {}},
    {"mapping file check", {"mapping", "validate"}, {"--file", "m.json"}},
};

std::vector<std::string> jc2_line(const Line& l, const std::vector<std::string>& link) {
  std::vector<std::string> words{"jc2"};
  for (const auto* part : {&l.path, &l.own, &link}) words.insert(words.end(), part->begin(), part->end());
  return words;
}

std::string chosen_words(std::string_view family, const Line& l) {
  std::string words = std::string(family) + " jc2";
  for (const auto& w : l.path) words += " " + w;
  return words;
}

TEST(SharedJc2Rows, EachTreeReachesTheWordOverItsOwnLink) {
  const RowFamily ble_family("ble");
  const RowFamily ondrel_family("ondrel");
  for (const Line& l : shared_lines) {
    SCOPED_TRACE(l.why);
    const bool takes_link = l.path.front() != "mapping";  // validate reads a local file
    const std::vector<std::string> ble_link = {"--session-key", "00112233445566ff", "--wait", "9"};
    EXPECT_EQ(ble_family.chosen(jc2_line(l, takes_link ? ble_link : std::vector<std::string>{})),
              chosen_words("ble", l));
    EXPECT_EQ(ondrel_family.chosen(jc2_line(l, {"--json"})), chosen_words("ondrel", l));
    // A table wired to the other tree's words would take its link instead.
    EXPECT_TRUE(ondrel_family.refusal(jc2_line(l, {"--wait", "9"})).has_value());
    EXPECT_TRUE(ble_family.refusal(jc2_line(l, {"--json"})).has_value());
  }
}

TEST(SharedJc2Rows, SetAndOffReadTheirOwnRecords) {
  const RowFamily ble_family("ble");
  const RowFamily ondrel_family("ondrel");
  // `off` is the link alone: the options of `set` are refused there.
  for (std::string group : {"imu-aim", "imu-mouse"}) {
    SCOPED_TRACE(group);
    EXPECT_TRUE(ble_family.refusal({"jc2", group, "off", "--sensitivity", "5"}).has_value());
    EXPECT_TRUE(ondrel_family.refusal({"jc2", group, "off", "--sensitivity", "5"}).has_value());
  }
  const auto ble_aim =
      ble_family.get<over_ble<cj::read_imu_aim_set>>({"jc2", "imu-aim", "set", "--sensitivity", "5", "--wait", "4"});
  EXPECT_EQ(ble_aim.first.wait, 4u);
  EXPECT_EQ(ble_aim.second.sensitivity, 5);
  EXPECT_EQ(ble_family.get<ble::Link::read>({"jc2", "imu-aim", "off", "--wait", "4"}).wait, 4u);
  EXPECT_EQ(ble_family.get<ble::Link::read>({"jc2", "imu-mouse", "get", "--wait", "6"}).wait, 6u);
  EXPECT_EQ(ble_family.get<over_ble<cj::read_imu_mouse_set>>({"jc2", "imu-mouse", "set", "--sensitivity", "inherit"})
                .second.sensitivity,
            "inherit");
  EXPECT_TRUE(ondrel_family.get<over_usb<cj::read_imu_aim_set>>({"jc2", "imu-aim", "set", "--json"}).first.json);
  EXPECT_EQ(ondrel_family.get<usb::Link::read>({"jc2", "imu-mouse", "off", "--device-id", "Y"}).device_id, "Y");
  EXPECT_EQ(ondrel_family.get<usb::Link::read>({"jc2", "imu-channel", "get", "--device-id", "Z"}).device_id, "Z");
  EXPECT_TRUE(
      ondrel_family.get<usb::read_mapping_validate>({"jc2", "mapping", "validate", "--file", "m", "--json"}).json);
  EXPECT_EQ(ble_family.get<ble::read_mapping_validate>({"jc2", "mapping", "validate", "--file", "m"}).file, "m");
}

}  // namespace shared_rows_test
