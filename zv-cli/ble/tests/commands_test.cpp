#include <optional>
#include <string>

#include <asio/post.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/ble/access.hpp>
#include <zv/cli/ble/bind.hpp>
#include <zv/cli/ble/handshake.hpp>
#include <zv/cli/ble/log.hpp>
#include <zv/cli/ble/peripheral.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/virtual_adapter.hpp>
#include <zv/testkit/virtual_gatt_device.hpp>

#include "ble_fixture.hpp"

namespace zv::cli::commands::ble {
namespace commands_test {

using nlohmann::json;
using testing::BleCommandTest;
using testing::bond_json;
using testing::dim;

const core::Uuid svc = core::Uuid::parse("0000180f-0000-1000-8000-00805f9b34fb").value();
const core::Uuid level = core::Uuid::parse("00002a19-0000-1000-8000-00805f9b34fb").value();
const core::Uuid control = core::Uuid::parse("00002a20-0000-1000-8000-00805f9b34fb").value();
const core::Uuid other = core::Uuid::parse("00002a21-0000-1000-8000-00805f9b34fb").value();

class BleAccessTest : public BleCommandTest {
 protected:
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<zv::testkit::VirtualGattDevice> thermo = std::make_shared<zv::testkit::VirtualGattDevice>(
      zv::testkit::VirtualGattConfig{
          .name = "Therm\x1b[31mo",
          .services = {{svc,
                        {{level, platform::ble::prop_read | platform::ble::prop_notify, {0x48, 0x69, 0x00, 0xff}},
                         {control, platform::ble::prop_write | platform::ble::prop_write_without_response, {}},
                         {other, platform::ble::prop_notify, {}}}}}});
  void SetUp() override {
    BleCommandTest::SetUp();
    ble->add_device(std::make_shared<zv::testkit::VirtualAdapter>());
    ble->add_device(thermo);
  }
};

TEST_F(BleAccessTest, ScanListsAdaptersOrEverything) {
  auto adapters = run([&] { return access::scan(context(ble, false), ScanArgs{.timeout = 1, .all = false}); });
  ASSERT_TRUE(adapters.ok) << adapters.error;
  EXPECT_NE(adapters.out.find("Scanning for 1s..."), std::string::npos);
  EXPECT_NE(adapters.out.find("0a00ff0102030405"), std::string::npos);
  EXPECT_EQ(adapters.out.find("C0:FF:EE:00:00:42"), std::string::npos) << "not an adapter";

  auto all = run([&] { return access::scan(context(ble, true), ScanArgs{.timeout = 1, .all = true}); });
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.out.find("Scanning"), std::string::npos) << "JSON mode has no progress line";
  auto list = json::parse(all.out);
  ASSERT_EQ(list.size(), 2u);
  const auto& adapter = list[0]["ondrel"].is_null() ? list[1] : list[0];
  const auto& device = list[0]["ondrel"].is_null() ? list[0] : list[1];
  EXPECT_EQ(adapter["ondrel"]["deviceId"], "0a00ff0102030405");
  EXPECT_EQ(adapter["ondrel"]["deviceType"], 1);
  EXPECT_TRUE(device["ondrel"].is_null());
  // Keys in ascending order, as the JSON form promises.
  auto text = all.out;
  EXPECT_LT(text.find("\"address\""), text.find("\"connectable\""));
  EXPECT_LT(text.find("\"name\""), text.find("\"ondrel\""));

  auto table = run([&] { return access::scan(context(ble, false), ScanArgs{.timeout = 1, .all = true}); });
  EXPECT_EQ(table.out.find('\x1b' + std::string("[31m")), std::string::npos) << "an advertised name cannot colour the terminal";
  EXPECT_NE(table.out.find("Therm\\u{1b}[31mo"), std::string::npos);
}

TEST_F(BleAccessTest, InfoListsEveryCharacteristic) {
  auto shown = run([&] { return access::info(context(ble, false), InfoArgs{"C0:FF:EE:00:00:42", 2}); });
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_NE(shown.out.find("00002a1900001000800000805f9b34fb"), std::string::npos);
  EXPECT_NE(shown.out.find("READ | NOTIFY"), std::string::npos);
  EXPECT_NE(shown.out.find("WRITE_WITHOUT_RESPONSE | WRITE"), std::string::npos);
}

TEST_F(BleAccessTest, ReadShowsHexAndAscii) {
  ReadArgs args{"C0:FF:EE:00:00:42", svc.to_string(), "00002a1900001000800000805f9b34fb"};
  auto text = run([&] { return access::read(context(ble, false), args); });
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_NE(text.out.find("hex:   486900ff"), std::string::npos);
  EXPECT_NE(text.out.find("ascii: Hi.."), std::string::npos);
  auto as_json = run([&] { return access::read(context(ble, true), args); });
  EXPECT_EQ(json::parse(as_json.out), (json{{"ascii", "Hi.."}, {"hex", "486900ff"}}));
  EXPECT_EQ(ble->connect_calls("C0:FF:EE:00:00:42"), ble->disconnect_calls("C0:FF:EE:00:00:42"))
      << "every connection is left again";
}

TEST_F(BleAccessTest, WriteDecodesBeforeAnyScan) {
  auto odd = run([&] {
    return access::write(context(ble, false),
                         WriteArgs{"C0:FF:EE:00:00:42", svc.to_string(), control.to_string(), "012", false});
  });
  EXPECT_EQ(odd.error, "invalid hex string (odd length): 012");
  EXPECT_EQ(ble->connect_calls("C0:FF:EE:00:00:42"), 0);

  auto wrote = run([&] {
    return access::write(context(ble, false),
                         WriteArgs{"C0:FF:EE:00:00:42", svc.to_string(), control.to_string(), "0x01 02 03", true});
  });
  ASSERT_TRUE(wrote.ok) << wrote.error;
  EXPECT_NE(wrote.out.find("wrote 3 bytes"), std::string::npos);
  auto writes = thermo->writes(control);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].first, (core::Bytes{1, 2, 3}));
  EXPECT_EQ(writes[0].second, platform::ble::WriteType::WithoutResponse);

  auto unknown = run([&] {
    return access::write(context(ble, false),
                         WriteArgs{"C0:FF:EE:00:00:42", svc.to_string(), "not-a-uuid", "01", false});
  });
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.error.find("invalid UUID"), std::string::npos);
}

TEST_F(BleAccessTest, MonitorPrintsOnlyItsCharacteristicAndFailsWhenTheLinkEnds) {
  // The device notifies once the central subscribed, then goes out of range.
  std::function<void()> play = [&] {
    if (!thermo->subscribed(level)) {
      asio::post(io, play);
      return;
    }
    thermo->notify(other, {0xee});
    thermo->notify(level, {0x2a});
    thermo->drop_link();
  };
  asio::post(io, play);
  auto shown = run([&] {
    return access::monitor(context(ble, false), MonitorArgs{"C0:FF:EE:00:00:42", svc.to_string(), level.to_string()});
  });
  EXPECT_EQ(shown.error, "connection to C0:FF:EE:00:00:42 lost while monitoring");
  EXPECT_NE(shown.out.find(dim("Subscribed. Press Ctrl+C to stop.")), std::string::npos);
  EXPECT_NE(shown.out.find("] 2a\n"), std::string::npos);
  EXPECT_EQ(shown.out.find("] ee"), std::string::npos);
  EXPECT_EQ(shown.out.find("stopping."), std::string::npos) << "the link ended, not Ctrl+C";
}

TEST_F(BleAccessTest, NoTargetAndNoLoginFailsBeforeScanning) {
  auto r = run([&] { return access::connect(context(ble, false), IdArgs{}); });
  EXPECT_EQ(r.error, "Not logged in. Run: zentravoke login");
  EXPECT_EQ(ble->connect_calls("C0:FF:EE:00:00:01"), 0);
}

TEST_F(BleAccessTest, ConnectAndDisconnectNameTheAddress) {
  auto c = run([&] { return access::connect(context(ble, false), IdArgs{"0a00ff0102030405"}); });
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_NE(c.out.find("Connected to C0:FF:EE:00:00:01"), std::string::npos);
  auto d = run([&] { return access::disconnect(context(ble, false), IdArgs{"c0:ff:ee:00:00:01"}); });
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_NE(d.out.find("disconnected C0:FF:EE:00:00:01"), std::string::npos);
}

TEST_F(BleCommandTest, BondListTableJsonAndBrokenStore) {
  auto empty = capture([] { return bind::print_bond_list(zv::cli::app::output::Sink(true)); });
  EXPECT_EQ(empty.out, dim("(no bonded Ondrels)")) << "an empty store prints its line also for JSON";

  write_bonds({bond_json("1111111111111111", "00000000000000aa", 0, "0.7.2", "raw-hex")});
  auto table = capture([] { return bind::print_bond_list(zv::cli::app::output::Sink(false)); });
  ASSERT_TRUE(table.ok) << table.error;
  EXPECT_NE(table.out.find("type 0"), std::string::npos);
  EXPECT_NE(table.out.find("rawhex"), std::string::npos);
  EXPECT_NE(table.out.find("2025-01-02T03:04:05+00:00"), std::string::npos);
  write_bonds({bond_json("2222222222222222", "00000000000000bb", 2, "1.0.0", "user-id")});
  EXPECT_NE(capture([] { return bind::print_bond_list(zv::cli::app::output::Sink(false)); }).out.find("userid"),
            std::string::npos);

  auto listed = capture([] { return bind::print_bond_list(zv::cli::app::output::Sink(true)); });
  auto list = json::parse(listed.out);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["sessionKey"], "****************") << "a listing never shows a key";
  EXPECT_LT(listed.out.find("deviceId"), listed.out.find("sessionKey")) << "records keep their field order";

  testing::write_text(bonds_path(), "{not json");
  auto broken = capture([] { return bind::print_bond_list(zv::cli::app::output::Sink(false)); });
  EXPECT_TRUE(broken.ok);
  EXPECT_NE(broken.err.find("bonds.json present but could not be parsed ("), std::string::npos);
  EXPECT_EQ(broken.out, dim("(no bonded Ondrels)"));
  EXPECT_FALSE(capture([&] { return bind::remove_bond(context(nullptr, false), std::string("1111111111111111")); }).ok);
  EXPECT_EQ(testing::read_text(bonds_path()), "{not json") << "a store that failed to load is not written";
}

// The key seed is masked as the key is: for a raw-hex bond it is the key itself, otherwise the
// phone number or text the key was made from. Only the number of characters shows.
TEST_F(BleCommandTest, BondListJsonMasksTheKeySeedAsTheKey) {
  struct Case {
    const char* why;
    const char* source;
    std::optional<std::string> seed;
  };
  const Case cases[] = {
      {"raw-hex: the seed is the key", "raw-hex", std::string("00112233445566aa")},
      {"phone: the seed is the number", "phone", std::string("+8613800001234")},
      {"zero: no seed to mask", "zero", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string entry = bond_json("1111111111111111", "00112233445566aa", 1, "0.7.2", c.source);
    if (c.seed) entry.insert(entry.find(", \"bondedAt\""), ", \"keySeed\": \"" + *c.seed + "\"");
    write_bonds({entry});
    auto listed = capture([] { return bind::print_bond_list(zv::cli::app::output::Sink(true)); });
    ASSERT_TRUE(listed.ok) << listed.error;
    auto list = json::parse(listed.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["sessionKey"], "****************");
    EXPECT_EQ(listed.out.find("00112233445566aa"), std::string::npos) << listed.out;
    if (c.seed) {
      EXPECT_EQ(list[0]["keySeed"], std::string(c.seed->size(), '*'));
      EXPECT_EQ(listed.out.find(*c.seed), std::string::npos) << listed.out;
    } else {
      EXPECT_FALSE(list[0].contains("keySeed"));
    }
  }
}

TEST_F(BleCommandTest, BondShowAndRemove) {
  write_bonds({bond_json("2222222222222222", "00000000000000bb")});
  auto shown = capture([&] { return bind::show_bond(context(nullptr, false), std::string("2222222222222222")); });
  ASSERT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(json::parse(shown.out)["sessionKey"], "00000000000000bb") << "show prints the record whole";
  EXPECT_EQ(capture([&] { return bind::show_bond(context(nullptr, false), std::string("3333333333333333")); }).error,
            "no bond found for device 3333333333333333");

  // An id that is not the default leaves the default alone.
  log_in("+100", "9999999999999999");
  ASSERT_TRUE(capture([&] { return bind::remove_bond(context(nullptr, false), std::string("2222222222222222")); }).ok);
  EXPECT_EQ(store().default_device(), "9999999999999999");

  // Without an id the account's default adapter is removed, and so is the default.
  write_bonds({bond_json("1111111111111111", "00000000000000aa")});
  log_in("+100", "1111111111111111");
  auto removed = capture([&] { return bind::remove_bond(context(nullptr, false), std::nullopt); });
  ASSERT_TRUE(removed.ok) << removed.error;
  EXPECT_NE(removed.out.find("removed bond for 1111111111111111"), std::string::npos);
  EXPECT_FALSE(store().default_device());
  EXPECT_EQ(testing::read_text(bonds_path()).find("1111111111111111"), std::string::npos);
}

TEST_F(BleCommandTest, LogTailAndClear) {
  auto log_path = home / ".zentravoke" / "ble.log";
  auto missing = run([&] { return log::tail(log_path, 5, true); });
  EXPECT_TRUE(missing.ok);
  EXPECT_EQ(missing.out, dim("(log is empty — no events yet)"));

  std::string text;
  for (int i = 1; i <= 10; ++i) text += R"({"summary":"line )" + std::to_string(i) + "\"}\n\n";
  testing::write_text(log_path, text);
  auto last = run([&] { return log::tail(log_path, 3, false); });
  EXPECT_EQ(last.out, " [info ] [?] line 8\n [info ] [?] line 9\n [info ] [?] line 10\n");

  std::filesystem::permissions(log_path, std::filesystem::perms::none);
  if (!std::ifstream(log_path)) {  // not when the tests run with rights that ignore permissions
    auto unreadable = run([&] { return log::tail(log_path, 3, false); });
    EXPECT_FALSE(unreadable.ok) << "an unreadable log is not an empty one";
  }
  std::filesystem::permissions(log_path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  auto cleared = capture([] { return log::clear_log(); });
  ASSERT_TRUE(cleared.ok) << cleared.error;
  EXPECT_TRUE(std::filesystem::exists(log_path));
  EXPECT_EQ(std::filesystem::file_size(log_path), 0u);
}

// The log is the program's own file: clearing it replaces a link planted in its place and
// never empties the file the link leads to, and the empty log is the user's alone.
TEST_F(BleCommandTest, ClearingTheLogNeverWritesThroughALink) {
  const auto log_path = home / ".zentravoke" / "ble.log";
  std::filesystem::create_directories(log_path.parent_path());
  std::filesystem::remove(log_path);
  const auto victim = home / "victim.txt";
  testing::write_text(victim, "precious");
  std::filesystem::create_symlink(victim, log_path);
  auto cleared = capture([] { return log::clear_log(); });
  ASSERT_TRUE(cleared.ok) << cleared.error;
  EXPECT_EQ(testing::read_text(victim), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(log_path));
  EXPECT_EQ(std::filesystem::file_size(log_path), 0u);
  EXPECT_EQ(std::filesystem::status(log_path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace commands_test
}  // namespace zv::cli::commands::ble

namespace zv::cli::commands::ble {
namespace commands_test {

TEST_F(BleCommandTest, DeviceInfoAndLegacyReadAgree) {
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  ble->add_device(std::make_shared<zv::testkit::VirtualAdapter>());
  zv::testkit::VirtualAdapterConfig legacy_config;
  legacy_config.protocol = zv::testkit::VirtualAdapterConfig::Protocol::Legacy;
  legacy_config.address = "C0:FF:EE:00:00:02";
  ble->add_device(std::make_shared<zv::testkit::VirtualAdapter>(legacy_config));

  auto info = run([&] { return access::device_info(context(ble, false), DeviceInfoArgs{"C0:FF:EE:00:00:01"}); });
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_NE(info.out.find("Device ID:     0a00ff0102030405"), std::string::npos);
  EXPECT_NE(info.out.find("Firmware ver:  "), std::string::npos);
  auto as_json = run([&] { return access::device_info(context(ble, true), DeviceInfoArgs{"C0:FF:EE:00:00:01"}); });
  auto read = run([&] { return access::legacy_read(context(ble, true), LegacyRead{"C0:FF:EE:00:00:01", 2}); });
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(as_json.out, read.out);
  EXPECT_EQ(nlohmann::json::parse(read.out)["deviceId"], "0a00ff0102030405");

  auto scan = run([&] { return access::legacy_scan(context(ble, true), LegacyScan{1}); });
  ASSERT_TRUE(scan.ok) << scan.error;
  auto list = nlohmann::json::parse(scan.out);
  ASSERT_EQ(list.size(), 1u) << "only the adapter named \"Tarnwise Link\"";
  EXPECT_EQ(list[0]["id"], "C0:FF:EE:00:00:02");
  EXPECT_EQ(scan.out.find("Scanning"), std::string::npos);
}

}  // namespace commands_test
}  // namespace zv::cli::commands::ble

namespace zv::cli::commands::ble {
namespace commands_test {

TEST_F(BleCommandTest, HandshakeChecksBeforeTheAdapter) {
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto adapter = std::make_shared<zv::testkit::VirtualAdapter>();
  ble->add_device(adapter);
  struct Case {
    const char* why;
    HandshakeArgs args;
    const char* error;
  };
  const Case cases[] = {
      {"two key sources", {.target = "0a00ff0102030405", .phone = "1", .zero_key = true},
       "only one of --phone | --user-id | --zero-key | --raw-hex | --use-login may be passed"},
      {"--use-login without a login", {.target = "0a00ff0102030405", .use_login = true},
       "--use-login requires an authenticated CLI user."},
      {"an unknown device type", {.target = "0a00ff0102030405", .zero_key = true, .device_type = "xbox"},
       "unknown device mode: xbox; expected one of: kbm, nspro, xbox360"},
      {"no target, JSON mode, no login", {.target = "  ", .zero_key = true}, "Not logged in. Run: zentravoke login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = run([&] { return handshake::run(context(ble, true), c.args); });
    EXPECT_EQ(r.error, c.error);
  }
  // A bond store that cannot be read stops the command before a key reaches the adapter.
  testing::write_text(bonds_path(), "{broken");
  auto blocked = run([&] {
    return handshake::run(context(ble, false), HandshakeArgs{.target = "0a00ff0102030405", .zero_key = true});
  });
  EXPECT_FALSE(blocked.ok);
  EXPECT_FALSE(adapter->session_key());
  EXPECT_EQ(ble->connect_calls("C0:FF:EE:00:00:01"), 0);
}

TEST_F(BleCommandTest, HandshakeWritesTheOnlyBondAndTheAccountDefault) {
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto adapter = std::make_shared<zv::testkit::VirtualAdapter>();
  ble->add_device(adapter);
  write_bonds({bond_json("1111111111111111", "00000000000000aa")});
  log_in("+100");
  auto r = run([&] {
    return handshake::run(context(ble, false),
                          HandshakeArgs{.target = "0a00ff0102030405", .raw_hex = "0102030405060708"});
  });
  ASSERT_TRUE(r.ok) << r.error << r.err;
  EXPECT_NE(r.out.find("Handshake complete ("), std::string::npos);
  EXPECT_NE(r.out.find("Session key (sent):  ****************"), std::string::npos);
  EXPECT_EQ(r.out.find("0102030405060708"), std::string::npos) << "no key digits on screen";
  EXPECT_EQ(r.out.find("Device type:"), std::string::npos);
  ASSERT_TRUE(adapter->session_key());

  auto file = nlohmann::json::parse(testing::read_text(bonds_path()));
  ASSERT_EQ(file["bonds"].size(), 1u) << "the new bond replaces every other";
  EXPECT_EQ(file["bonds"][0]["deviceId"], "0a00ff0102030405");
  EXPECT_EQ(file["bonds"][0]["deviceType"], 1);
  EXPECT_EQ(file["bonds"][0]["keySource"], "raw-hex");
  EXPECT_EQ(store().default_device(), "0a00ff0102030405");
}

}  // namespace commands_test
}  // namespace zv::cli::commands::ble

namespace zv::cli::commands::ble {
namespace commands_test {

TEST_F(BleCommandTest, PeripheralAdvertisesUntilItsTimeLimit) {
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  auto server = std::dynamic_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  bool advertised = false;
  std::function<void()> look = [&] {
    if (server->advertising()) advertised = true;
    else asio::post(io, look);
  };
  asio::post(io, look);
  PeripheralStartArgs args{std::nullopt, "0a00ff0102030405", "Zentravoke-CLI", 1};
  auto r = run([&] { return peripheral::start_local(context(ble, false), args); });
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(advertised);
  EXPECT_NE(r.out.find("Dynamic UUID: ac7fa82c-acc0-4dc1-0a00-ff0102030405"), std::string::npos);
  EXPECT_NE(r.err.find("Timeout (1s) reached, stopping."), std::string::npos);
  EXPECT_NE(r.out.find(testing::dim("Stopped.")), std::string::npos);
  EXPECT_FALSE(server->advertising()) << "stopped at the end";
}

}  // namespace commands_test
}  // namespace zv::cli::commands::ble
