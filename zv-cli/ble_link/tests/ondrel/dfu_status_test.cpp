#include <gtest/gtest.h>

#include <zv/cli/ble_link/ondrel/dfu_status.hpp>
#include <zv/cli/printers/dfu_status.hpp>
#include <zv/core/hex.hpp>

namespace dfu_status_test {

namespace link = zv::cli::commands::ble::link;

TEST(DfuControlAck, AcceptsOnlyItsOwnEchoWithStatusZero) {
  struct Case {
    const char* why;
    std::string payload;
    std::uint8_t command;
    std::string data_or_error;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"accepted, data follows the echo", "0001aabb", 0x01, "aabb", true},
      {"accepted without data", "0002", 0x02, "", true},
      {"refusal names the command and the decimal status", "0502", 0x02,
       "Ondrel rejected DFU control command 0x02 with status 5", false},
      {"status above 9 in decimal", "ff04", 0x04, "Ondrel rejected DFU control command 0x04 with status 255", false},
      {"another command's echo", "0001", 0x04, "Malformed DFU control ACK", false},
      {"one byte", "00", 0x01, "Malformed DFU control ACK", false},
      {"nothing", "", 0x01, "Malformed DFU control ACK", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = link::check_dfu_control_ack(*zv::core::hex::decode(c.payload), c.command);
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(c.ok ? zv::core::hex::encode(*r) : r.error(), c.data_or_error);
  }
}

TEST(DfuStatusDetail, DecodesTwelveBytesAndPrintsBothForms) {
  auto s =
      link::decode_dfu_status(*zv::core::hex::decode("010200"
                                                       "0011223344556677"
                                                       "02"));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->mode, 1);
  EXPECT_EQ(s->phase, 2);
  EXPECT_EQ(s->outcome, 0);
  EXPECT_TRUE(s->image_confirmed) << "any non-zero byte is true";
  EXPECT_EQ(zv::cli::commands::printers::dfu_status_line(*s),
            "DFU mode=1 phase=2 outcome=0 session=0011223344556677 image_confirmed=true");

  auto j =
      link::decode_dfu_status(*zv::core::hex::decode("010003"
                                                       "0102030405060708"
                                                       "00"));
  ASSERT_TRUE(j) << j.error();
  EXPECT_EQ(zv::cli::commands::printers::dfu_status_json(*j),
            R"({"dfu_session_id":"0102030405060708","image_confirmed":false,"mode":1,"outcome":3,"phase":0})");
}

TEST(DfuStatusDetail, RefusesEveryOtherLength) {
  const auto valid = *zv::core::hex::decode(
      "010200"
      "0011223344556677"
      "01");
  for (std::size_t n = 0; n < valid.size(); ++n) {
    SCOPED_TRACE(n);
    auto r = link::decode_dfu_status(std::span(valid).first(n));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Ondrel returned malformed DFU status detail");
  }
  auto longer = valid;
  longer.push_back(0);
  EXPECT_FALSE(link::decode_dfu_status(longer)) << "13 bytes";
}

}  // namespace dfu_status_test
