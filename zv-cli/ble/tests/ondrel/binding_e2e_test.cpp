// End-to-end: the cloud binding commands and serve-account of `zentravoke ble ondrel` as
// processes against the virtual adapter's binding side (a process of its own) and the binding
// cloud on the local stub.
#include "ondrel_rig.hpp"

#include <signal.h>

#include <functional>

namespace zv::cli::commands::ble::ondrel::testing {
namespace binding_e2e_test {

using Binding = OndrelRig;

TEST_F(Binding, BindListSyncAndUnbindKeepCloudAndAdapterInStep) {
  adapter();
  // Nothing bound yet.
  auto none = ondrel({"binding-list"});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("No Ondrel is bound to this account."), std::string::npos) << none.out;
  EXPECT_EQ(ondrel({"binding-list"}, true).out, "[]\n");

  // The id as the user types it (prefix, upper case) is the adapter's own.
  auto bound = ondrel({"bind-account", "--device-id", "0X0A00FF0102030405", "--wait", "10"});
  ASSERT_EQ(bound.status, 0) << bound.out << bound.err;
  const auto rel = cloud.relationship(token, adapter_id);
  ASSERT_TRUE(rel);
  EXPECT_NE(bound.out.find("Ondrel 0a00ff0102030405 synchronized at revision 2 and reboot outcome=ack; relationship "
                           "UUID " +
                           *rel + "."),
            std::string::npos)
      << bound.out;
  auto s = state();
  EXPECT_EQ(s["binding_uuids"], json::array({*rel}));
  EXPECT_EQ(s["revision"], 2);
  EXPECT_EQ(commands(), (std::vector<std::string>{"begin", "item 0", "commit", "reboot"}));
  EXPECT_EQ(cloud.receipts(adapter_id), std::vector<std::uint64_t>{2});
  // The body of the receipt: revision a number, the rest copied from the snapshot.
  auto receipt = json::parse(stub.requests_to(zv::testkit::Origin::api, "/ondrel-binding/sync-confirm").at(0).body);
  EXPECT_EQ(receipt["revision"], 2);
  EXPECT_EQ(receipt["snapshot_hash"], s["hash"]);

  auto listed = ondrel({"binding-list"});
  EXPECT_NE(listed.out.find("0a00ff0102030405  " + *rel + "  revision=2 applied=2\n"), std::string::npos) << listed.out;
  auto listed_json = ondrel({"binding-list"}, true);
  EXPECT_TRUE(listed_json.out.starts_with(R"([{"device_id":"0a00ff0102030405","binding_uuid":")")) << listed_json.out;

  // A second account joins in the cloud; sync brings the adapter up to that snapshot.
  cloud.bind("tok-other", adapter_id, "00000000-0000-4000-8000-000000000001");
  auto synced = ondrel({"sync-account", "--device-id", adapter_id, "--wait", "10"}, true);
  ASSERT_EQ(synced.status, 0) << synced.err;
  auto report = json::parse(synced.out);
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["snapshot"]["revision"], 3);
  EXPECT_TRUE(synced.out.starts_with(R"({"ok":true,"snapshot":{")")) << synced.out;
  EXPECT_EQ(synced.err, "");
  EXPECT_EQ(state()["binding_uuids"].size(), 2u);

  // Unbinding needs the confirmation first, before anything else.
  auto refused = ondrel({"unbind-account", "--device-id", adapter_id});
  EXPECT_FAILS_WITH(refused, "This removes the current account from the Ondrel. Re-run with --yes.");
  auto removed = ondrel({"unbind-account", "--device-id", adapter_id, "--yes", "--wait", "10"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_NE(removed.out.find("Account removed from Ondrel 0a00ff0102030405; other members are unchanged."),
            std::string::npos);
  EXPECT_EQ(state()["binding_uuids"], json::array({"00000000-0000-4000-8000-000000000001"}));
  EXPECT_FALSE(cloud.relationship(token, adapter_id));
}

TEST_F(Binding, SyncAdvertisesTheRelationshipUuidOfTheAccount) {
  const std::string rel = "6f0e3a52-4f59-4d8e-a0c1-1e2d3c4b5a69";
  cloud.bind(token, adapter_id, rel);
  // This adapter ignores the setup UUID: only the relationship UUID reaches it.
  adapter({"--no-setup", "--relationship", rel});
  auto synced = ondrel({"sync-account", "--device-id", "0A00FF0102030405", "--wait", "10"});
  ASSERT_EQ(synced.status, 0) << synced.err;
  EXPECT_NE(synced.out.find("Advertising " + rel), std::string::npos) << synced.out;
  EXPECT_NE(synced.out.find("Ondrel 0a00ff0102030405 now matches cloud revision 2."), std::string::npos);

  // An id the account does not hold falls back to the setup UUID, which this adapter ignores.
  auto other = ondrel({"sync-account", "--device-id", "1111111111111111", "--wait", "1"});
  EXPECT_FAILS_WITH(other, "Timed out waiting for Ondrel identity");
  EXPECT_NE(other.out.find("Advertising ac7fa82c-acc0-4dc1-bacc-50524f445243"), std::string::npos) << other.out;
}

TEST_F(Binding, RefusalsOfTheAdapterAndTheCloud) {
  struct Case {
    const char* why;
    std::vector<std::string> adapter;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"commit refused",
       {"--binding-refuse", "4"},
       {"bind-account", "--wait", "10"},
       "Ondrel rejected binding command 0x04 with status 3"},
      {"item acknowledged with another index",
       {"--wrong-item-index"},
       {"bind-account", "--wait", "10"},
       "Ondrel acknowledged the wrong snapshot item index"},
      {"another hash committed",
       {"--commit-other-hash"},
       {"bind-account", "--wait", "10"},
       "Ondrel committed a different snapshot hash"},
      {"reboot refused while still subscribed",
       {"--reboot", "reject"},
       {"bind-account", "--wait", "10"},
       "Ondrel stored the binding, but reboot confirmation failed: Ondrel stored the binding, but rejected reboot "
       "with status=0x01"},
      {"another adapter connects",
       {},
       {"sync-account", "--device-id", "1111111111111111", "--wait", "10"},
       "Connected Ondrel is 0a00ff0102030405, expected 1111111111111111"},
      {"not a device id", {}, {"sync-account", "--device-id", "12345"}, "invalid Device ID: 12345"},
      {"no begin acknowledgement",
       {"--binding-silent", "2"},
       {"bind-account", "--wait", "10"},
       "Timed out waiting for Ondrel binding ACK 0x02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    adapter(c.adapter);
    EXPECT_FAILS_WITH(ondrel(c.args), c.error);
  }
}

TEST_F(Binding, ACloudSnapshotThatFailsItsChecksNeverReachesTheAdapter) {
  cloud.bind(token, adapter_id, "6f0e3a52-4f59-4d8e-a0c1-1e2d3c4b5a69");
  cloud.corrupt_hash(adapter_id);
  adapter();
  EXPECT_FAILS_WITH(ondrel({"sync-account", "--wait", "10"}), "Cloud snapshot hash does not match its contents");
  EXPECT_TRUE(commands().empty());
}

TEST_F(Binding, CloudFailuresAndMissingLogin) {
  adapter();
  cloud.refuse_receipts(true);
  EXPECT_FAILS_WITH(ondrel({"bind-account", "--wait", "10"}), "Cloud rejected the Ondrel snapshot receipt");
  stub.on(zv::testkit::Origin::api, "/ondrel-binding/list", {.status = 500, .body = "boom"});
  EXPECT_FAILS_WITH(ondrel({"binding-list"}), "API error (500): boom");
  log_out();
  auto r = ondrel({"sync-account", "--wait", "1"}, true);
  EXPECT_FAILS_WITH(r, "Not logged in. Run: zentravoke login");
  EXPECT_EQ(r.out, "");
}

TEST_F(Binding, RebootThatIsNeverConfirmedStillSucceedsWithAWarning) {
  adapter({"--reboot", "silent"});
  auto r = ondrel({"bind-account", "--wait", "10"}, true);
  ASSERT_EQ(r.status, 0) << r.err;
  auto report = json::parse(r.out);
  EXPECT_EQ(report["post_bind_reboot"], "not_confirmed");
  EXPECT_EQ(report["created"], true);
  EXPECT_EQ(report["ondrel_reboot_requested"], true);
  // JSON mode prints no lines, not even the warning.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with(R"({"created":true,"ok":true,"ondrel_reboot_requested":true,"post_bind_reboot":)"));

  // An adapter that leaves without answering is rebooting. Identities of 7 and 9 bytes are
  // passed over: without --device-id the adapter's own 8 bytes are what gets bound.
  adapter({"--reboot", "leave", "--malformed-identity"});
  auto left = ondrel({"bind-account", "--wait", "10"});
  ASSERT_EQ(left.status, 0) << left.err;
  EXPECT_NE(left.out.find("Ondrel 0a00ff0102030405 synchronized at revision 2 and reboot outcome=disconnect"),
            std::string::npos)
      << left.out;
}

TEST_F(Binding, FactoryResetClearsEveryRelationshipOnce) {
  const std::string rel = "6f0e3a52-4f59-4d8e-a0c1-1e2d3c4b5a69";
  cloud.bind(token, adapter_id, rel);
  adapter({"--relationship", rel});
  auto refused = ondrel({"factory-reset"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("所有绑定关系都将被清除"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("\nRe-run with --yes to continue."), std::string::npos) << refused.err;

  const std::string request = "9B2F6C1E-3D4A-4E5F-8A7B-6C5D4E3F2A1B";
  auto reset =
      ondrel({"factory-reset", "--yes", "--device-id", adapter_id, "--request-id", request, "--wait", "10"}, true);
  ASSERT_EQ(reset.status, 0) << reset.err;
  auto report = json::parse(reset.out);
  EXPECT_EQ(report["request_id"], "9b2f6c1e-3d4a-4e5f-8a7b-6c5d4e3f2a1b");
  EXPECT_EQ(report["repeated"], false);
  EXPECT_EQ(reset.err, "");
  EXPECT_EQ(state()["binding_uuids"], json::array());

  // The same request again is the cloud's repetition; the text form warns first.
  auto again = ondrel({"factory-reset", "--yes", "--request-id", request, "--wait", "10"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("此 Ondrel 将恢复出厂状态"), std::string::npos);
  EXPECT_NE(
      again.out.find("was restored to an unbound setup-ready state (request_id=9b2f6c1e-3d4a-4e5f-8a7b-6c5d4e3f2a1b)."),
      std::string::npos)
      << again.out;
  const auto bodies = stub.requests_to(zv::testkit::Origin::api, "/ondrel-binding/factory-reset");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(json::parse(bodies[1].body)["request_id"], "9b2f6c1e-3d4a-4e5f-8a7b-6c5d4e3f2a1b");
}

TEST_F(Binding, ServeAccountAuthorizesOrRejectsTheSession) {
  const std::string rel = "6f0e3a52-4f59-4d8e-a0c1-1e2d3c4b5a69";
  cloud.bind(token, adapter_id, rel);
  adapter({"--no-setup", "--relationship", rel});
  auto served = ondrel({"serve-account", "--device-id", adapter_id, "--wait", "10", "--duration", "1"});
  ASSERT_EQ(served.status, 0) << served.err;
  EXPECT_NE(served.out.find("Ondrel 0a00ff0102030405 runtime session authorized."), std::string::npos);
  EXPECT_NE(served.out.find("Serving for 1 seconds."), std::string::npos);
  EXPECT_EQ(state()["session"], "accepted");

  auto as_json = ondrel({"serve-account", "--device-id", adapter_id, "--wait", "10", "--duration", "1"}, true);
  ASSERT_EQ(as_json.status, 0) << as_json.err;
  EXPECT_EQ(as_json.out, R"({"binding_uuid":")" + rel +
                             R"(","device_id":"0a00ff0102030405","ok":true,"revision":2,"state":"authorized"})"
                             "\n");

  // The cloud names another relationship now: the adapter is told so.
  cloud.revoke_relation(token, adapter_id);
  EXPECT_FAILS_WITH(ondrel({"serve-account", "--device-id", adapter_id, "--wait", "10", "--duration", "1"}),
                    "Cloud no longer authorizes this relationship UUID");
  EXPECT_EQ(state()["session"], "rejected");

  EXPECT_FAILS_WITH(ondrel({"serve-account", "--device-id", "1111111111111111", "--wait", "1"}),
                    "This account is not bound to Ondrel 1111111111111111");
}

TEST_F(Binding, ServeAccountServesUntilCtrlC) {
  const std::string rel = "6f0e3a52-4f59-4d8e-a0c1-1e2d3c4b5a69";
  cloud.bind(token, adapter_id, rel);
  adapter({"--no-setup", "--relationship", rel});
  zv::testkit::RunningProgram serving(
      {.program = ZV_PROGRAM,
       .args = {"ble", "ondrel", "serve-account", "--device-id", adapter_id, "--wait", "10"},
       .env = env(),
       .err = zv::testkit::Stream::inherit()});
  ASSERT_TRUE(serving.started());
  // Ctrl+C once it serves.
  EXPECT_TRUE(serving.wait_for(zv::testkit::Capture::out, "Serving until Ctrl-C.")) << serving.out();
  serving.signal(SIGINT);
  EXPECT_EQ(serving.wait_exit(), 0);
  EXPECT_EQ(state()["session"], "accepted");
}

TEST_F(Binding, WhileTheBleDaemonHoldsTheAdapter) {
  adapter({"--session-key", session_key});
  daemon_allowed = true;
  auto started = program({"ble", "daemon", "start", "--session-key", session_key});
  // Never leaves the daemon behind, whatever the outcome.
  struct Stop {
    std::function<void()> fn;
    ~Stop() { fn(); }
  } stop{[this] { program({"ble", "daemon", "stop"}); }};
  ASSERT_EQ(started.status, 0) << started.out << started.err;
  // The cloud alone still answers; the binding flows refuse before anything else, login included.
  EXPECT_EQ(ondrel({"binding-list"}, true).out, "[]\n");
  log_out();
  EXPECT_FAILS_WITH(ondrel({"bind-account", "--wait", "1"}),
                    "Stop `zentravoke ble daemon` before Ondrel binding operations");
  EXPECT_FAILS_WITH(ondrel({"dfu-status", adapter_id, "--wait", "1"}),
                    "Stop `zentravoke ble daemon` before Ondrel binding operations");
  // send-command hands its packet to the daemon, whatever its adapter options say.
  auto sent = ondrel({"send-command", "--type", "0x04", "--device-id", "zz", "--wait", "0"}, true);
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, R"({"ok":true,"packet_hex":"0400","via":"daemon"})"
                      "\n");
}

TEST_F(Binding, UnbindFallsBackToTheSetupUuidWhenTheOldRelationshipStaysSilent) {
  // The adapter never learnt this relationship, so only the setup UUID reaches it: the first
  // 30 seconds go to the old relationship UUID, the remaining ones to the setup UUID.
  cloud.bind(token, adapter_id, "6f0e3a52-4f59-4d8e-a0c1-1e2d3c4b5a69");
  adapter();
  auto r =
      ondrel_long({"unbind-account", "--device-id", adapter_id, "--yes", "--wait", "40"}, std::chrono::seconds(60));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("Old relationship UUID did not connect (Timed out waiting for Ondrel identity); falling back "
                       "to setup UUID."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(state()["binding_uuids"], json::array());
}

}  // namespace binding_e2e_test
}  // namespace zv::cli::commands::ble::ondrel::testing
