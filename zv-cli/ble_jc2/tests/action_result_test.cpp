#include <gtest/gtest.h>

#include "capture.hpp"

#include <zv/cli/ble_jc2/exchange.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace action_result_test {

TEST(Jc2ActionResult, JsonLineHasSortedKeysAndNoneStateIs255) {
  auto p = capture([] { print_jc2_action_result(true, 0, "activate", "left", 0xFF); });
  EXPECT_EQ(p.out, R"({"action":"activate","label":"left","ok":true,"state":255,"state_name":"UNKNOWN"})" "\n");
  EXPECT_EQ(p.err, "");
}

TEST(Jc2ActionResult, TextLinesForSuccessAndRefusal) {
  auto ok = capture([] { print_jc2_action_result(false, 0, "stop-scan", "", 4); });
  EXPECT_NE(ok.out.find("JC2 stop-scan  OK — state: 4 (BOTH_CONNECTED)"), std::string::npos)
      << "an empty label leaves two blanks: " << ok.out;
  // A refusal goes to stderr as a warning.
  auto refused = capture([] { print_jc2_action_result(false, 2, "deactivate", "", 0); });
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("JC2 deactivate  FAILED — state: 0 (OFF)"), std::string::npos) << refused.err;
}

TEST(Jc2ActionResult, FailedStatusMessageUsesTwoLowercaseHexDigits) {
  EXPECT_EQ(failed_status_message("READ_MAPPING", 0xab), "JC2 READ_MAPPING failed (status=0xab)");
  EXPECT_EQ(failed_status_message("QUERY_IMU_AIM_CONFIG", 2), "JC2 QUERY_IMU_AIM_CONFIG failed (status=0x02)");
}

}  // namespace action_result_test
}  // namespace zv::cli::commands::ble::jc2
