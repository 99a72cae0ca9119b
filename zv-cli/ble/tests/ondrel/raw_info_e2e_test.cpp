// End-to-end: `ble ondrel send-command` and `send-mapping` as processes against the virtual
// adapter, which joins the host peripheral of the session key and answers the frames it knows.
#include "ondrel_rig.hpp"

#include <zv/core/hex.hpp>

namespace zv::cli::commands::ble::ondrel::testing {
namespace raw_info_e2e_test {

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

// A packet the adapter received is sent, whether or not the adapter answers it (most packets
// have no answer); the report says whether an answer came.
TEST_F(RawInfo, SendCommandSucceedsOnceSentAndSaysWhetherTheAdapterAnswered) {
  adapter({"--session-key", session_key});
  struct Case {
    std::string why;
    std::vector<std::string> args;
    std::string json, text;
  };
  const std::vector<Case> cases{
      {"the device-type read is answered with 0x84",
       {"send-command", "--type", "0X04"},
       R"({"ack_seen":true,"ack_type":"0x84","ok":true,"ondrel_seen":true,"packet_hex":"0400","via":"local"})",
       "Ondrel answered with 0x84."},
      {"a type the adapter does not answer",
       {"send-command", "--type", "0x7e", "--payload", "01 02"},
       R"({"ack_seen":false,"ack_type":null,"ok":true,"ondrel_seen":true,"packet_hex":"7e020102","via":"local"})",
       "No answer from Ondrel within 300ms."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto as_json = send(c.args, true);
    ASSERT_EQ(as_json.status, 0) << as_json.err;
    EXPECT_EQ(as_json.out, c.json + "\n");
    auto text = send(c.args);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Sending INFO_TX: " + json::parse(c.json)["packet_hex"].get<std::string>()),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;
  }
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

}  // namespace raw_info_e2e_test
}  // namespace zv::cli::commands::ble::ondrel::testing
