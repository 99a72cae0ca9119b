// End-to-end: `ondrel jc2` as a process against the virtual USB adapter process.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "usb_program.hpp"

namespace zv::cli::testing {
namespace jc2_e2e_test {

using nlohmann::json;

TEST(OndrelJc2Program, ModeAndLinkCommandsMoveTheAdapterState) {
  // One side connected, battery 100, RSSI -60, white left colour, passthrough on.
  UsbProgram p({"--jc2-status", "0301016400C400FFFFFF00000001"});
  auto before = p.run({"ondrel", "jc2", "status"});
  ASSERT_EQ(before.status, 0) << before.err;
  EXPECT_EQ(before.out, cyan("JC2 State: OneIdle") + dim("  Left  connected: true") + dim("  Right connected: true") +
                            dim("  Passthrough    : true"));

  auto right = p.run({"ondrel", "jc2", "disconnect", "--side", "R"});
  ASSERT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.out, green("JC2 disconnect (right) accepted."));
  auto detail = p.run({"ondrel", "jc2", "detail", "--json"});
  ASSERT_EQ(detail.status, 0) << detail.err;
  EXPECT_EQ(detail.out,
            "{\n  \"state\": \"OneIdle\",\n  \"left_connected\": true,\n  \"right_connected\": false,\n"
            "  \"left_battery\": 100,\n  \"right_battery\": 0,\n  \"left_rssi\": -60,\n  \"right_rssi\": 0,\n"
            "  \"left_color\": [\n    255,\n    255,\n    255\n  ],\n  \"right_color\": [\n    0,\n    0,\n    0\n  ],\n"
            "  \"passthrough_enabled\": true\n}\n")
      << "record order, and only the right link was closed";

  auto off = p.run({"ondrel", "jc2", "deactivate", "--json"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "{\n  \"action\": \"deactivate\",\n  \"result\": \"ack\"\n}\n");

  auto on = p.run({"ondrel", "jc2", "activate", "--target", "LEFT"});
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.out, green("JC2 mode activated. Ondrel is now scanning for LEFT JoyCon2 controllers."));
  auto now = p.run({"--json", "ondrel", "jc2", "status"});
  ASSERT_EQ(now.status, 0) << now.err;
  EXPECT_EQ(json::parse(now.out)["state"], "Scanning");
  EXPECT_FALSE(json::parse(now.out)["left_connected"]);

  for (const char* word : {"stop-scan", "resume-scan"}) {
    SCOPED_TRACE(word);
    auto r = p.run({"ondrel", "jc2", word, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["result"], "ack");
  }
}

TEST(OndrelJc2Program, BadWordsAndRefusalsEndWithTheirStatus) {
  UsbProgram p({"--jc2-family", "0102"});
  auto fam = p.run({"ondrel", "jc2", "family"});
  ASSERT_EQ(fam.status, 0) << fam.err;
  EXPECT_EQ(fam.out, cyan("JC2 Device Family:") + dim("  Left : original_path") + dim("  Right: third_party"));
  auto fam_json = p.run({"ondrel", "jc2", "family", "--json"});
  EXPECT_EQ(fam_json.out,
            "{\n  \"left\": \"original_path\",\n  \"left_name\": \"original_path\",\n  \"right\": \"third_party\",\n"
            "  \"right_name\": \"third_party\"\n}\n");

  auto side = p.run({"ondrel", "jc2", "disconnect", "--side", "LR"});
  EXPECT_EQ(side.status, 1);
  EXPECT_EQ(side.err, red("Invalid side: lr"));
  EXPECT_EQ(side.out, dim("Valid values: left, right, both"));

  auto target = p.run({"ondrel", "jc2", "activate", "--target", "up", "--json"});
  EXPECT_EQ(target.status, 1);
  EXPECT_EQ(json::parse(target.out),
            json({{"message", "Invalid JC2 target 'up'. Use one of: both, left, right."}, {"result", "error"}}));
  auto still_off = p.run({"--json", "ondrel", "jc2", "status"});
  EXPECT_EQ(json::parse(still_off.out)["state"], "Off") << "a refused target sends no frame";

  auto missing = p.run({"ondrel", "jc2", "status", "--device-id", "NOPE", "--json"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, red("Ondrel with id 'NOPE' not found. Run 'zentravoke ondrel list'."))
      << "selection failures stay text lines even with --json";
}

TEST(OndrelJc2Program, AdapterFailuresMapToStatusOneOrFour) {
  {
    UsbProgram old({"--firmware", "0.9.9"});
    auto r = old.run({"ondrel", "jc2", "status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, red("Firmware v0.9.9 does not support JC2 (requires >= 0.10.0)."));
    EXPECT_EQ(r.out, dim("Update Ondrel firmware with `zentravoke ondrel dfu`."));
    auto quiet = old.run({"ondrel", "jc2", "status", "--json"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "") << "--json anywhere on the line is the global switch, which silences hints";
  }
  {
    UsbProgram refusing({"--nack", "11:6:busy"});
    auto r = refusing.run({"ondrel", "jc2", "deactivate"});
    EXPECT_EQ(r.status, 1) << "a Nack is a refusal";
    EXPECT_NE(r.err.find("JC2 deactivate failed: device rejected request"), std::string::npos) << r.err;
  }
  {
    UsbProgram short_reply({"--jc2-status", "03010064"});
    auto r = short_reply.run({"ondrel", "jc2", "status", "--json"});
    EXPECT_EQ(r.status, 4) << "an undecodable reply is a device failure";
    EXPECT_EQ(json::parse(r.out)["result"], "error");
  }
  {
    UsbProgram bad_family({"--jc2-family", "0005"});
    auto r = bad_family.run({"ondrel", "jc2", "family"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("JC2 family query failed: JC2 protocol error"), std::string::npos) << r.err;
  }
  {
    // No status reply: the firmware check lets the command go on, and the query times out.
    UsbProgram silent({"--silent", "11"});
    auto r = silent.run({"ondrel", "jc2", "stop-scan"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("response timeout after"), std::string::npos) << r.err;
  }
}

}  // namespace jc2_e2e_test
}  // namespace zv::cli::testing
