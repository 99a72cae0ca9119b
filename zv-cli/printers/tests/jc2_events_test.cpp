#include <gtest/gtest.h>

#include <zv/cli/printers/jc2_events.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::cli::commands::printers {
namespace jc2_events_test {

namespace oi = zv::protocol::ondrel_info;
using Bytes = std::vector<std::uint8_t>;

// QUERY_DETAIL's 14 bytes: both connected, passthrough on.
const Bytes both_connected{4, 1, 1, 80, 60, 0xF0, 0xE8, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 1};

Bytes ack_payload(std::uint8_t status, std::uint8_t sub, Bytes rest) {
  rest.insert(rest.begin(), {status, sub});
  return rest;
}

TEST(Jc2EventPrinters, ControlAckShowsWhatTheSubCommandAnswered) {
  struct Case {
    const char* why;
    Bytes payload;
    std::string want;
  };
  const Case cases[] = {
      {"an activation's state", ack_payload(0, 1, {2}), " (status=0x00, sub=0x01, state=ONE_SCANNING)"},
      {"a state above 7", ack_payload(0, 9, {8}), " (status=0x00, sub=0x09, state=UNKNOWN)"},
      {"the status of QUERY_DETAIL", ack_payload(0, 3, both_connected),
       " (status=0x00, sub=0x03, state=BOTH_CONNECTED, left=connected, right=connected, passthrough=true)"},
      {"the families", ack_payload(0, 0x13, {1, 0}),
       " (status=0x00, sub=0x13, left_family=original_path (原装 Joy-Con 2 路径), right_family=unknown/not connected)"},
      {"refused: status and echo only", ack_payload(5, 1, {2}), " (status=0x05, sub=0x01)"},
      {"a sub-command whose answer is not shown", ack_payload(0, 0x14, {1, 2, 3}), " (status=0x00, sub=0x14)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto ack = oi::Jc2ControlAck::parse(c.payload);
    ASSERT_TRUE(ack);
    EXPECT_EQ(jc2_control_ack_detail(*ack), c.want);
  }
}

// A query record the protocol's list does not hold: its acknowledgement is described by the
// record's constants alone, as any new query's is.
struct Counter {
  static constexpr auto query = static_cast<zv::protocol::jc2::Jc2SubCommand>(0x1A);
  std::uint8_t count = 0;
  static zv::protocol::jc2::Jc2Result<Counter> parse(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return std::unexpected(zv::protocol::jc2::Jc2ProtocolError::payload_too_short(1, 0));
    return Counter{payload[0]};
  }
  nlohmann::json to_json_value() const { return {{"count", count}}; }
};

TEST(Jc2EventPrinters, AQueryRecordsAnswerIsLookedUpByItsSubCommand) {
  using Records = zv::protocol::jc2::QueryRecordList<zv::protocol::jc2::Jc2Families, Counter>;
  struct Case {
    const char* why;
    Bytes payload;
    std::string want;
  };
  const Case cases[] = {
      {"the record's answer in its JSON form", ack_payload(0, 0x1A, {7}), " (status=0x00, sub=0x1a, {\"count\":7})"},
      {"an answer the record refuses", ack_payload(0, 0x1A, {}), " (status=0x00, sub=0x1a)"},
      {"refused", ack_payload(5, 0x1A, {7}), " (status=0x05, sub=0x1a)"},
      {"a record of the list with a text of its own", ack_payload(0, 0x13, {1, 0}),
       " (status=0x00, sub=0x13, left_family=original_path (原装 Joy-Con 2 路径), right_family=unknown/not connected)"},
      {"a record left out of the list", ack_payload(0, 3, both_connected), " (status=0x00, sub=0x03)"},
      {"a link state all the same", ack_payload(0, 1, {2}), " (status=0x00, sub=0x01, state=ONE_SCANNING)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto ack = oi::Jc2ControlAck::parse(c.payload);
    ASSERT_TRUE(ack);
    EXPECT_EQ(jc2_control_ack_detail_of(*ack, Records{}), c.want);
  }
}

TEST(Jc2EventPrinters, LinkEvents) {
  EXPECT_EQ(jc2_state_changed_detail({.state = 7}), " (state=SINGLE_CONN)");
  EXPECT_EQ(jc2_connected_detail({.side = 0xFF}), " (side=both)");
  EXPECT_EQ(jc2_disconnected_detail({.side = 1, .reason = 0x13}), " (side=right, reason=0x13)");
}

}  // namespace jc2_events_test
}  // namespace zv::cli::commands::printers
