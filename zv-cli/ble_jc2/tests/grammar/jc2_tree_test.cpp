#include <gtest/gtest.h>

#include <zv/cli/ble/grammar/ble_tree.hpp>

#include <zv/cli/testing/family_harness.hpp>
#include <zv/cli/testing/row_record.hpp>

namespace jc2_tree_test {

namespace ble = zv::cli::commands::ble;
namespace j = zv::cli::commands::ble::jc2;
using zv::cli::testing::contains;
using Refusal = zv::cli::testing::LineRefusal;

const zv::cli::testing::RowFamily family("ble");

template <class T>
T jc2(std::vector<std::string> words) {
  words.insert(words.begin(), "jc2");
  return std::get<T>(family.get<j::read_jc2>(words));
}

TEST(BleJc2, TopLevelRecords) {
  auto a = jc2<j::Activate>({"activate"});
  EXPECT_EQ(a.args.side, "both");
  EXPECT_EQ(a.args.wait, 30u);
  EXPECT_FALSE(a.args.device_id || a.args.session_key);
  EXPECT_EQ(jc2<j::Activate>({"activate", "--side", "LEFT"}).args.side, "LEFT");
  auto d = jc2<j::Disconnect>({"disconnect", "--side", "left", "--wait", "10"});
  EXPECT_EQ(d.args.side, "left");
  EXPECT_EQ(d.args.wait, 10u);
  EXPECT_EQ(jc2<j::Status>({"status", "--device-id", "5c49f7fee1ccb533"}).args.device_id, "5c49f7fee1ccb533");
  auto sm = jc2<j::SetMapping>({"set-mapping"});
  EXPECT_TRUE(sm.args.fields.empty());
  EXPECT_FALSE(sm.args.file);
  sm = jc2<j::SetMapping>({"set-mapping", "--field", "a=1,b", "--field", "b=2", "--file", "p.json"});
  EXPECT_EQ(sm.args.fields, (std::vector<std::string>{"a=1,b", "b=2"}));
  EXPECT_EQ(sm.args.file, "p.json");
  auto p = jc2<j::Passthrough>({"passthrough", "yes"});
  EXPECT_EQ(p.args.enable, "yes");
  EXPECT_EQ(p.args.wait, 30u);
  auto imu = jc2<j::Imu>({"imu", "--both", "on"});
  EXPECT_TRUE(imu.args.both);
  EXPECT_EQ(imu.args.enable, "on");
  auto ru = jc2<j::Rumble>({"rumble"});
  EXPECT_EQ(ru.args.effect, "short");
  EXPECT_EQ(ru.args.side, "both");

  auto cs = std::get<j::Jc2ImuChannelSetArgs>(jc2<j::ImuChannel>({"imu-channel", "set"}).command);
  EXPECT_FALSE(cs.channel || cs.legacy_punch_sensitivity || cs.stab_sensitivity || cs.readback);
  EXPECT_EQ(cs.wait, 30u);
  EXPECT_EQ(std::get<j::ImuOff>(jc2<j::ImuAim>({"imu-aim", "off"}).command).args.wait, 30u);
  auto ms = std::get<j::Jc2ImuMouseSetArgs>(jc2<j::ImuMouse>({"imu-mouse", "set", "--sensitivity", "inherit"}).command);
  EXPECT_EQ(ms.sensitivity, "inherit");

  auto v = std::get<j::mapping::Vector>(
      jc2<j::Mapping>({"mapping", "vector", "--source", "left.stick.up", "--x=-40"}).command);
  EXPECT_EQ(v.args.target, "kbm");
  EXPECT_EQ(v.args.x, -40);
  auto st = std::get<j::mapping::Set>(jc2<j::Mapping>({"mapping", "set", "--imu-punch-sensitivity", "3"}).command);
  EXPECT_EQ(st.args.stab_sensitivity, 3);
  EXPECT_EQ(
      std::get<j::mapping::Validate>(jc2<j::Mapping>({"mapping", "validate", "--file", "m.json"}).command).args.file,
      "m.json");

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
  };
  for (const auto& c : refused) family.refused(c);
}

}  // namespace jc2_tree_test
