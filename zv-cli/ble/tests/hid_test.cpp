#include <variant>

#include <nlohmann/json.hpp>

#include <zv/cli/ble/hid.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

#include "ble_fixture.hpp"

namespace zv::cli::commands::ble {
namespace hid_test {

using testing::BleCommandTest;

TEST(HidRequest, OptionErrorsBeforeAnythingIsSent) {
  struct Case {
    const char* why;
    std::variant<HidKbmArgs, HidNsProArgs, HidRawArgs> args;
    const char* error;
  };
  const Case cases[] = {
      {"mouse buttons match in lower case only", HidKbmArgs{.mouse_button = "Middle"},
       "invalid --mouse-button: Middle (expected left|right|middle)"},
      {"an unknown d-pad is shown lower-cased", HidNsProArgs{.dpad = "Sideways"}, "invalid --dpad: sideways"},
      {"an unknown raw mode", HidRawArgs{.mode = "PS5", .hex = "00"}, "invalid --mode: ps5 (expected kbm|nspro|xbox360)"},
      {"raw hex of odd length", HidRawArgs{.mode = "kbm", .hex = "000"}, "invalid hex string (odd length): 000"},
      {"no repetition", HidRawArgs{.mode = "kbm", .hex = "00", .repeat = 0}, "--repeat must be ≥ 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = std::visit([](const auto& a) { return hid::build_request(a); }, c.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(HidRequest, ReportLists) {
  auto raw = hid::build_request(
      HidRawArgs{.mode = "NSPro", .hex = "000000000004000000000000", .repeat = 3, .auto_release = true});
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->reports.size(), 4u) << "three copies and a release";
  EXPECT_EQ(raw->reports.back(), core::Bytes(12, 0));
  EXPECT_EQ(raw->mode, zv::ble::DeviceMode::NsPro);
  auto zeros = hid::build_request(HidRawArgs{.mode = "kbm", .hex = "000000000000", .repeat = 3, .auto_release = true});
  EXPECT_EQ(zeros->reports.size(), 3u) << "an all-zero report needs no release";
  auto text_wins = hid::build_request(HidKbmArgs{.key = "a", .text = ""});
  EXPECT_TRUE(text_wins->reports.empty()) << "an empty text sends nothing, keys or not";
  auto plain = hid::build_request(HidKbmArgs{});
  ASSERT_EQ(plain->reports.size(), 2u);
  EXPECT_EQ(plain->reports[0], core::Bytes(12, 0));
  auto dpad = hid::build_request(HidNsProArgs{.dpad = "UpRight"});
  ASSERT_TRUE(dpad) << dpad.error().message;
  EXPECT_EQ(dpad->interval_ms, 0u) << "gamepad reports ignore the interval";
}

TEST(HidRequest, Pauses) {
  EXPECT_EQ(hid::pause_after_ms(0, 4, 100, 50), 100u);
  EXPECT_EQ(hid::pause_after_ms(1, 4, 100, 50), 50u);
  EXPECT_EQ(hid::pause_after_ms(0, 1, 100, 50), 50u) << "one report gets no hold";
  EXPECT_EQ(hid::pause_after_ms(0, 1, 100, 0), 0u);
}

TEST_F(BleCommandTest, LocalRoadWaitsForTheSubscriptionAndSendsEveryReport) {
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto server = std::dynamic_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  ASSERT_TRUE(server);
  auto adapter = std::make_shared<zv::testkit::VirtualAdapterHost>(server, io.get_executor(), zv::ble::DeviceMode::Kbm);
  adapter->connect_once_advertising();
  auto request = hid::build_request(HidKbmArgs{.session_key = "0a00ff0102030405", .text = "hi", .interval = 1});
  ASSERT_TRUE(request);
  auto r = run([&] { return hid::send_local(context(ble, true), *request); });
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(adapter->reports().size(), 4u) << "a press and a release per character";
  auto v = nlohmann::json::parse(r.out);
  EXPECT_EQ(v["sent"], 4);
  EXPECT_EQ(v["ok"], true);
  EXPECT_EQ(v["via"], "local");
}

TEST_F(BleCommandTest, LocalRoadWithoutTheAdapterFails) {
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto request = hid::build_request(HidRawArgs{.device_id = std::nullopt, .mode = "kbm", .hex = "01", .wait = 0});
  write_bonds({testing::bond_json("0a00ff0102030405", "0000000000000000")});
  auto r = run([&] { return hid::send_local(context(ble, true), *request); });
  EXPECT_EQ(r.error, "Ondrel did not subscribe to the kbm report within 2s");
}

}  // namespace hid_test
}  // namespace zv::cli::commands::ble
