// End-to-end: `ble ondrel send-command` and `send-mapping` as processes against the virtual
// adapter, which joins the host peripheral of the session key and answers the frames it knows.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "ondrel_rig.hpp"

#include <zv/core/hex.hpp>

namespace zv::cli::commands::ble::ondrel::testing {
namespace {

class RawInfo : public OndrelRig {
 protected:
  ProgramResult send(std::vector<std::string> args, bool as_json = false) const {
    args.insert(args.end(), {"--session-key", session_key, "--wait", "5"});
    return ondrel(args, as_json);
  }
  fs::path cache(const std::string& id) const {
    return dir / "xdg-data" / "zentravoke" / ("jc2-mapping-" + id + ".json");
  }
};

TEST_F(RawInfo, SendCommandSucceedsOnlyForAFrameTheAdapterAnswered) {
  adapter({"--session-key", session_key});
  auto read = send({"send-command", "--type", "0X04"}, true);
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, R"({"ok":true,"ondrel_seen":true,"packet_hex":"0400","via":"local"})"
                      "\n");
  auto text = send({"send-command", "--type", "04"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Sending INFO_TX: 0400"), std::string::npos) << text.out;
  // A type the adapter does not answer is not reported as sent.
  EXPECT_FAILS_WITH(send({"send-command", "--type", "0x7e", "--payload", "01 02"}),
                    "Ondrel did not acknowledge the packet within 5s");
}

TEST_F(RawInfo, SendCommandRefusesBadTypesAndPayloads) {
  const std::string long_payload(510, 'a');
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--type", "100"}, "--type must be a hex byte (0x00..0xff), got: 100"},
      {{"--type=-1"}, "--type must be a hex byte (0x00..0xff), got: -1"},
      {{"--type", "0X0x85"}, "--type must be a hex byte (0x00..0xff), got: 0X0x85"},
      {{"--type", "85", "--payload", "abc"}, "invalid hex string (odd length): abc"},
      {{"--type", "85", "--payload", long_payload + "aa"}, "payload too long (256 bytes, max 255)"},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.begin(), "send-command");
    SCOPED_TRACE(args[1]);
    EXPECT_FAILS_WITH(ondrel(args), c.error);
  }
}

TEST_F(RawInfo, SendMappingRecomputesTheChecksumAndCachesTheRecordAsSent) {
  adapter({"--session-key", session_key});
  auto r = send({"send-mapping", "--device-id", "00000000000000d1", "--field", "km_dpad_up=30", "--field",
                 "km_dpad_up=31", "--ack-timeout", "3"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("No local cache found — using firmware defaults as base."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("JC2 mapping written via BLE. Fields: km_dpad_up=30, km_dpad_up=31"), std::string::npos);
  // The adapter received a record whose last byte is the sum of the others.
  auto wire = zv::core::hex::decode(state()["mapping"].get<std::string>());
  ASSERT_TRUE(wire);
  ASSERT_EQ(wire->size(), 45u);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < wire->size(); ++i) sum = static_cast<std::uint8_t>(sum + (*wire)[i]);
  EXPECT_EQ(wire->back(), sum);
  auto cached = json::parse(slurp(cache("00000000000000d1")));
  EXPECT_EQ(cached["km_dpad_up"], 31);
  EXPECT_EQ(cached["checksum"], sum);
  struct stat st {};
  ASSERT_EQ(::stat(cache("00000000000000d1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next write starts from the cache; a file member does not override a field.
  write_file(dir / "patch.json", R"({"km_dpad_up": 5, "km_dpad_down": 40})");
  auto merged = send({"send-mapping", "--device-id", "00000000000000d1", "--field", "km_dpad_up=32", "--file",
                      (dir / "patch.json").string(), "--ack-timeout", "3"},
                     true);
  ASSERT_EQ(merged.status, 0) << merged.err;
  auto report = json::parse(merged.out);
  EXPECT_EQ(report["result"], "ack");
  EXPECT_EQ(report["fields"], json::array({"km_dpad_up=32"}));
  cached = json::parse(slurp(cache("00000000000000d1")));
  EXPECT_EQ(cached["km_dpad_up"], 32);
  EXPECT_EQ(cached["km_dpad_down"], 40);
  EXPECT_EQ(report["checksum"], fmt_checksum(cached["checksum"].get<int>()));
}

TEST_F(RawInfo, SendMappingFailsWhenTheWriteIsRefusedOrUnanswered) {
  adapter({"--session-key", session_key, "--mapping-status", "1"});
  auto refused =
      send({"send-mapping", "--device-id", "00000000000000d2", "--field", "km_dpad_up=30", "--ack-timeout", "3"}, true);
  EXPECT_FAILS_WITH(refused, "Ondrel refused the mapping write with status 1");
  EXPECT_NE(refused.out.find(R"("result":"no_ack")"), std::string::npos) << refused.out;
  EXPECT_FALSE(fs::exists(cache("00000000000000d2")));

  adapter({"--session-key", session_key, "--silent-mapping"});
  EXPECT_FAILS_WITH(
      send({"send-mapping", "--device-id", "00000000000000d2", "--field", "km_dpad_up=30", "--ack-timeout", "1"}),
      "No Jc2MappingWriteAck (0xA0) within 1s");
  EXPECT_FAILS_WITH(ondrel({"send-mapping", "--session-key", session_key}),
                    "No fields or file specified. Use --field name=value or --file mapping.json.");
  EXPECT_FAILS_WITH(ondrel({"send-mapping", "--session-key", session_key, "--field", "km_dpad_up"}),
                    "Invalid --field format: 'km_dpad_up'. Expected name=value.");
  EXPECT_FAILS_WITH(ondrel({"send-mapping", "--session-key", session_key, "--field", "km_dpad_up=1.5"}),
                    "Mapping config is invalid after merge: ");
}

TEST_F(RawInfo, ACacheThatCannotBeWrittenIsReported) {
  adapter({"--session-key", session_key});
  // A file where the cache folder belongs.
  write_file(dir / "xdg-data" / "zentravoke", "not a folder");
  auto r = send({"send-mapping", "--device-id", "00000000000000d3", "--field", "km_dpad_up=30", "--ack-timeout", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Could not save the local mapping cache: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zv::cli::commands::ble::ondrel::testing
