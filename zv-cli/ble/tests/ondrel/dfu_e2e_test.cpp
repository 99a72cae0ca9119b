// End-to-end: `ble ondrel enter-dfu` and the DFU control commands as processes against the
// virtual adapter's binding side, which reboots into persistent Peripheral DFU mode and is then
// reached as a central.
#include "ondrel_rig.hpp"

#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

namespace zv::cli::commands::ble::ondrel::testing {
namespace dfu_e2e_test {

const std::string rel = "6f0e3a52-4f59-4d8e-a0c1-1e2d3c4b5a69";
const std::string session = "1122334455667788";

class Dfu : public OndrelRig {
 protected:
  void SetUp() override {
    OndrelRig::SetUp();
    cloud.bind(token, adapter_id, rel);
    image = dir / "app_update.bin";
    auto bytes = zv::testkit::make_mcuboot_image(256);
    // Version 1.2.3+4 in the header (the TLV hash is what names the image).
    bytes[20] = 1;
    bytes[21] = 2;
    bytes[22] = 3;
    bytes[24] = 4;
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path image;
};

TEST_F(Dfu, EnterVerifyControlAndExit) {
  adapter({"--no-setup", "--relationship", rel});
  auto entered = ondrel(
      {"enter-dfu", "--device-id", "0A00FF0102030405", "--file", image.string(), "--wait", "10", "--verify-wait", "10"},
      true);
  ASSERT_EQ(entered.status, 0) << entered.out << entered.err;
  EXPECT_EQ(entered.err, "");
  auto report = json::parse(entered.out);
  const std::string created = report["dfu_session_id"];
  EXPECT_EQ(created.size(), 16u);
  EXPECT_EQ(report["observed_dfu_session_id"], created);
  EXPECT_EQ(report["verified_peripheral"], true);
  EXPECT_EQ(report["next_mode"], "peripheral_dfu");
  EXPECT_EQ(report["device_id"], adapter_id);
  EXPECT_TRUE(entered.out.starts_with(R"({"device_id":"0a00ff0102030405","dfu_outcome":0,"dfu_phase":2,)"))
      << entered.out;
  auto s = state();
  EXPECT_EQ(s["in_dfu"], true);
  EXPECT_EQ(s["dfu_session"], created);
  EXPECT_EQ(s["session"], "accepted");
  // The adapter saw the version bytes and the target hash the report names.
  const std::string version_and_hash = "01020304" + report["target_hash"].get<std::string>();
  EXPECT_EQ(s["commands"].back(), "dfu_control 1");
  bool offered = false;
  for (const auto& c : s["commands"]) offered = offered || c == "dfu_req " + version_and_hash;
  EXPECT_TRUE(offered) << s.dump();

  auto status = ondrel({"dfu-status", adapter_id, "--wait", "10"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("DFU mode=1 phase=2 outcome=0 session=" + created + " image_confirmed=false"),
            std::string::npos)
      << status.out;
  auto confirmed = ondrel({"dfu-confirm-image", adapter_id, "--wait", "10"}, true);
  ASSERT_EQ(confirmed.status, 0) << confirmed.err;
  EXPECT_EQ(confirmed.out, R"({"dfu_session_id":")" + created +
                               R"(","image_confirmed":true,"mode":1,"outcome":0,"phase":2})"
                               "\n");
  auto rebooted = ondrel({"dfu-reboot", adapter_id, "--wait", "10"});
  ASSERT_EQ(rebooted.status, 0) << rebooted.err;
  EXPECT_EQ(state()["dfu_reboots"], 1);

  auto exited = ondrel({"dfu-exit", adapter_id, "--outcome", "failed", "--wait", "10"}, true);
  ASSERT_EQ(exited.status, 0) << exited.err;
  EXPECT_EQ(exited.out, R"({"dfu_session_id":")" + created +
                            R"(","next_mode":"central","ok":true,"outcome":"failed"})"
                            "\n");
  EXPECT_EQ(state()["exit_outcome"], 2);
  // Out of DFU now: even the status query is refused.
  EXPECT_FAILS_WITH(ondrel({"dfu-status", adapter_id, "--wait", "10"}),
                    "Ondrel is not in persistent Peripheral DFU mode");
}

TEST_F(Dfu, EntryRefusalsAndSkippedVerification) {
  struct Case {
    const char* why;
    std::vector<std::string> adapter;
    std::string verify_wait;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {"metadata refused", {"--refuse-dfu"}, "10", "Ondrel rejected the DFU entry metadata"},
      {"reboot for another reason", {"--dfu-reboot-reason", "2"}, "10", "Ondrel requested an unexpected reboot reason"},
      {"session accept refused", {"--binding-refuse", "5"}, "10", "Ondrel rejected binding command 0x05 with status 3"},
      {"the rebooted adapter reports another session",
       {"--dfu-other-session"},
       "10",
       "enter-dfu ACKed but Peripheral DFU was not discovered/verified: dfu-status returned session "},
      {"the rebooted adapter is not in DFU mode",
       {"--dfu-mode", "0"},
       "10",
       "enter-dfu ACKed but Peripheral DFU was not discovered/verified: dfu-status returned mode=0 (expected "
       "1/DFU_PERIPHERAL)"},
      {"verification skipped", {}, "0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto options = c.adapter;
    options.insert(options.end(), {"--no-setup", "--relationship", rel});
    adapter(options);
    auto r = ondrel({"enter-dfu", "--device-id", adapter_id, "--file", image.string(), "--wait", "10", "--verify-wait",
                     c.verify_wait});
    if (c.error.empty()) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("and was approved to reboot into persistent Peripheral mode."), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Peripheral DFU verification skipped (--verify-wait 0)."), std::string::npos);
    } else {
      EXPECT_FAILS_WITH(r, c.error);
    }
  }
}

TEST_F(Dfu, EntryNeedsABindingAndAnAuthorizedRelationship) {
  adapter({"--no-setup", "--relationship", rel});
  EXPECT_FAILS_WITH(ondrel({"enter-dfu", "--device-id", "1111111111111111", "--file", image.string(), "--wait", "1"}),
                    "This account is not bound to Ondrel 1111111111111111");
  EXPECT_FAILS_WITH(ondrel({"enter-dfu", "--device-id", adapter_id, "--file", (dir / "missing.bin").string()}), "");
  cloud.revoke_relation(token, adapter_id);
  EXPECT_FAILS_WITH(ondrel({"enter-dfu", "--device-id", adapter_id, "--file", image.string(), "--wait", "10"}),
                    "Cloud no longer authorizes this relationship UUID");
  EXPECT_EQ(state()["session"], "rejected");
}

TEST_F(Dfu, ControlAcknowledgementsCountOnlyForTheirOwnCommand) {
  // Every answer follows a late ACK of another command: it is skipped, not taken as malformed.
  adapter({"--in-dfu", session, "--stale-dfu-acks"});
  auto confirmed = ondrel({"dfu-confirm-image", adapter_id, "--wait", "10"});
  ASSERT_EQ(confirmed.status, 0) << confirmed.err;
  EXPECT_NE(confirmed.out.find("session=" + session + " image_confirmed=true"), std::string::npos) << confirmed.out;

  adapter({"--in-dfu", session, "--dfu-control-refuse", "2"});
  EXPECT_FAILS_WITH(ondrel({"dfu-confirm-image", adapter_id, "--wait", "10"}),
                    "Ondrel rejected DFU control command 0x02 with status 5");
  adapter({"--in-dfu", session, "--dfu-control-refuse", "3"});
  auto exit = ondrel({"dfu-exit", adapter_id, "--outcome", "aborted", "--wait", "10"});
  EXPECT_FAILS_WITH(exit, "Ondrel rejected DFU control command 0x03 with status 5");
  EXPECT_EQ(exit.out.find("will reboot to Central mode"), std::string::npos);
  // Without a target the account's default adapter is the one looked for.
  adapter({"--in-dfu", session});
  write_file(dir / "conf" / "config.json", json{{"auth", {{"token", token}, {"phoneNumber", "8613800000000"}}},
                                                {"ble", {{"defaultDeviceByPhone", {{"8613800000000", adapter_id}}}}}}
                                               .dump());
  auto status = ondrel({"dfu-status", "--wait", "10"});
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("DFU mode=1 phase=2 outcome=0 session=" + session), std::string::npos) << status.out;
}

}  // namespace dfu_e2e_test
}  // namespace zv::cli::commands::ble::ondrel::testing
