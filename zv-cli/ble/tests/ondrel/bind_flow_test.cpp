// The interactive session's bind flow, in this process: the virtual adapter's binding side on
// the in-process Bluetooth double and the binding cloud on the local stub. Only its failures are
// driven here; its success ends the process inside the restart.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/ble_link/ondrel/bind_flow.hpp>
#include <zv/testkit/binding_cloud.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/cloud_stub.hpp>
#include <zv/testkit/console_terminal.hpp>
#include <zv/testkit/memory_credentials.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_binding.hpp>

namespace zv::cli::commands::ble::ondrel {
namespace bind_flow_test {

using zv::testkit::Origin;

class BindFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZENTRAVOKE_API_URL", stub.api_url().c_str(), 1);
    const auto config = zv::testkit::test_home().path() / "bind-flow-config.json";
    std::ofstream(config, std::ios::trunc) << R"({"auth": {"token": "tok-flow"}})";
    ::setenv("ZENTRAVOKE_CONFIG", config.c_str(), 1);
    cloud.account("tok-flow");
    adapter = std::make_shared<zv::testkit::VirtualBindingAdapter>(
        std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server()), io.get_executor(),
        std::array<std::uint8_t, 8>{0x0a, 0x00, 0xff, 0x01, 0x02, 0x03, 0x04, 0x05});
    adapter->start();
  }
  void TearDown() override {
    adapter->stop();
    ::unsetenv("ZENTRAVOKE_API_URL");
    ::unsetenv("ZENTRAVOKE_CONFIG");
  }

  // The flow's error and what it printed on stdout.
  std::pair<std::string, std::string> run(bool json, bool yes) {
    app::Context ctx(io.get_executor(), json);
    ctx.set_ble(ble);
    ctx.set_config(std::make_unique<app::config::ConfigStore>(app::config::ConfigStore::load(creds)));
    std::string error;
    ::testing::internal::CaptureStdout();
    asio::co_spawn(io, link::bind_account(ctx, 5, json, yes), [&](std::exception_ptr e, link::CmdError r) {
      if (e) std::rethrow_exception(e);
      error = r.message;
      io.stop();
    });
    io.restart();
    io.run();
    return {error, ::testing::internal::GetCapturedStdout()};
  }

  asio::io_context io;
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<zv::testkit::VirtualBindingAdapter> adapter;
  std::shared_ptr<zv::testkit::MemoryCredentialStore> creds = std::make_shared<zv::testkit::MemoryCredentialStore>();
  zv::testkit::CloudStub stub;
  zv::testkit::BindingCloud cloud{stub};
};

TEST_F(BindFlow, ANewAdapterIsNotBoundWithoutConfirmation) {
  auto [error, out] = run(true, false);
  EXPECT_EQ(error, "Refusing to bind Ondrel 0a00ff0102030405 without confirmation. Re-run with --yes.");
  EXPECT_EQ(out, "");
  EXPECT_EQ(stub.calls(Origin::api, "/ondrel-binding/bind"), 0u);
}

TEST_F(BindFlow, FailuresBeforeTheAdapterChangesSaySo) {
  stub.on_api("/ondrel-binding/bind", R"({"success": false, "created": false, "snapshot": {"version": 2,
      "device_id": "0a00ff0102030405", "sync_epoch": "", "revision": 1, "snapshot_hash": "", "binding_uuids": []}})");
  EXPECT_EQ(run(true, true).first, "Cloud bind endpoint returned success=false before Ondrel was changed");
  stub.on_api("/ondrel-binding/bind", R"({"success": true, "created": true, "snapshot": {"version": 2,
      "device_id": "0a00ff0102030405", "sync_epoch": "", "revision": 1, "snapshot_hash": "", "binding_uuids": []}})");
  EXPECT_EQ(run(true, true).first, "Cloud bind response did not include this account's relationship UUID");
  stub.on(Origin::api, "/ondrel-binding/list", {.status = 503, .body = "later"});
  EXPECT_EQ(run(true, true).first, "Cloud binding-list failed before Ondrel was changed: API error (503): later");
}

TEST_F(BindFlow, FailuresAfterTheAdapterMayHaveChangedCarryTheRecoveryHint) {
  const std::string hint =
      "Recovery: rerun `zentravoke ble ondrel bind-account --device-id 0a00ff0102030405 --wait 120` to replay the "
      "authoritative cloud snapshot.";
  cloud.corrupt_hash("0a00ff0102030405");
  auto [relay, out] = run(false, true);
  EXPECT_NE(relay.find("exists, but Ondrel did not commit the snapshot: Cloud snapshot hash does not match its "
                       "contents. " +
                       hint),
            std::string::npos)
      << relay;
  EXPECT_NE(out.find("This account does not have a relationship with this Ondrel yet."), std::string::npos) << out;

  // Bound now: the question is skipped even without --yes.
  cloud.corrupt_hash("0a00ff0102030405", false);
  cloud.refuse_receipts(true);
  auto [receipt, again] = run(false, false);
  EXPECT_NE(again.find("This account is already bound: relationship UUID "), std::string::npos) << again;
  EXPECT_TRUE(receipt.starts_with("Ondrel committed cloud revision ")) << receipt;
  EXPECT_NE(receipt.find(", but sync-confirm failed: Cloud rejected the Ondrel snapshot receipt. " + hint),
            std::string::npos)
      << receipt;
}

TEST_F(BindFlow, AnAnswerOtherThanYesCancelsBeforeTheCloudBinds) {
  for (const char* typed : {"n\n", "\n", "nope\n"}) {
    SCOPED_TRACE(typed);
    // Typed ahead on the terminal the flow asks on.
    zv::testkit::ConsoleTerminal console;
    ASSERT_TRUE(console.ok());
    ASSERT_TRUE(console.type(typed));
    auto [error, out] = run(false, false);
    const auto asked = console.screen();
    EXPECT_EQ(error, "Binding cancelled.");
    EXPECT_NE(asked.find("Bind Ondrel 0a00ff0102030405 to the currently logged-in account? [y/N]: "), std::string::npos)
        << asked;
  }
  EXPECT_EQ(stub.calls(Origin::api, "/ondrel-binding/bind"), 0u);
}

}  // namespace bind_flow_test
}  // namespace zv::cli::commands::ble::ondrel
