#include "zv/protocol/ondrel_jc2.hpp"

#include <gtest/gtest.h>

#include <variant>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>

#include "test_util.hpp"

namespace zv::protocol::ondrel_info {
namespace ondrel_jc2_test {

using test::hex;
// What an acknowledgement answered, read each way there is: the link state, or one of the
// query records looked up by its sub-command.
using Answer = std::variant<std::monostate, Jc2ControlAck::LinkState, jc2::Jc2Status, jc2::Jc2Families>;
Answer answer_of(const Jc2ControlAck& a) {
  if (auto state = a.link_state()) return *state;
  if (auto status = a.answer<jc2::Jc2Status>()) return *status;
  if (auto families = a.answer<jc2::Jc2Families>()) return *families;
  return {};
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// QUERY_DETAIL's 14 bytes: both connected, passthrough on.
const auto both_connected = hex("04 01 01 50 3C F0 E8 11 22 33 44 55 66 01");

TEST(Jc2ControlAck, AnswerFollowsTheSubCommand) {
  const auto status = *jc2::Jc2Status::parse(both_connected);
  struct Case {
    const char* why;
    std::vector<std::uint8_t> payload;
    Answer want;
  };
  const Case cases[] = {
      {"activation answers with the state", hex("00 01 02"), Jc2ControlAck::LinkState{2}},
      {"sub-command 2 answers as the activations do", hex("00 02 03"), Jc2ControlAck::LinkState{3}},
      {"IMU switch answers with the state", hex("00 0C 04"), Jc2ControlAck::LinkState{4}},
      {"a state byte above 7 is kept", hex("00 09 09"), Jc2ControlAck::LinkState{9}},
      {"a state answer without its byte", hex("00 01"), Answer{}},
      {"refused: nothing, whatever follows", hex("05 01 02"), Answer{}},
      {"QUERY_DETAIL answers with the status", hex("00 03") + both_connected, status},
      {"a status one byte short", hex("00 03 04 01 01 50 3C F0 E8 11 22 33 44 55 66"), Answer{}},
      {"a status with an unknown state", hex("00 03 09 01 01 50 3C F0 E8 11 22 33 44 55 66 01"), Answer{}},
      {"QUERY_DEVICE_FAMILY answers with the families", hex("00 13 01 02"),
       jc2::Jc2Families{jc2::Jc2ParserFamily::OriginalPath, jc2::Jc2ParserFamily::ThirdParty}},
      {"a family code the record does not know", hex("00 13 03 01"), Answer{}},
      {"READ_MAPPING's record is not read here", hex("00 07 01 02 03"), Answer{}},
      {"an IMU settings record is not read here", hex("00 16 01 02 03"), Answer{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto ack = Jc2ControlAck::parse(c.payload);
    ASSERT_TRUE(ack);
    EXPECT_EQ(answer_of(*ack), c.want);
    EXPECT_EQ(ack->to_bytes(), c.payload);
  }
}

TEST(Jc2ControlAck, ShortPayloadsAndForms) {
  EXPECT_EQ(Jc2ControlAck::parse(hex("00")).error(), InfoPayloadError::too_short("Jc2ControlAck", 2, 1));
  const Jc2ControlAck ack{.status = 5, .sub = 0x13, .payload = {1, 2}};
  EXPECT_EQ(ack.to_json_value().dump(), R"({"status":5,"sub":"0x13"})");
  EXPECT_EQ(core::to_debug(ack), "Jc2ControlAck { status: 5, sub: 19, payload: [1, 2] }");
}

// Each link event: its own bytes, then the 14-byte status when the firmware sends it.
TEST(Jc2LinkEvents, DetailOnlyWhenWhole) {
  auto kept = *jc2::Jc2Status::parse(both_connected);
  auto unknown_state = both_connected;
  unknown_state[0] = 9;
  const auto unknown = *jc2::Jc2Status::parse(unknown_state, jc2::Jc2Status::UnknownState::keep);
  const auto short_detail = std::vector<std::uint8_t>(both_connected.begin(), both_connected.end() - 1);
  struct Case {
    const char* why;
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> tail;
    std::optional<jc2::Jc2Status> detail;
  };
  const Case cases[] = {
      {"no detail", {}, {}, std::nullopt},
      {"the whole status", {}, both_connected, kept},
      {"one byte short of a status: left out", {}, short_detail, std::nullopt},
      {"a state above 7 in the status is kept", {}, unknown_state, unknown},
      {"bytes after the status are ignored", {}, both_connected + hex("AA"), kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto changed = Jc2StateChanged::parse(hex("04") + c.tail);
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, (Jc2StateChanged{4, c.detail}));
    auto connected = Jc2Connected::parse(hex("01") + c.tail);
    ASSERT_TRUE(connected);
    EXPECT_EQ(*connected, (Jc2Connected{1, c.detail}));
    auto gone = Jc2Disconnected::parse(hex("00 08") + c.tail);
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, (Jc2Disconnected{0, 8, c.detail}));
    if (c.detail && c.tail.size() == 14) {
      EXPECT_EQ(changed->to_bytes(), hex("04") + c.tail);
      EXPECT_EQ(gone->to_bytes(), hex("00 08") + c.tail);
    }
  }
}

TEST(Jc2LinkEvents, ShortPayloadsRefused) {
  EXPECT_EQ(Jc2StateChanged::parse({}).error(), InfoPayloadError::too_short("Jc2StateChanged", 1, 0));
  EXPECT_EQ(Jc2Connected::parse({}).error(), InfoPayloadError::too_short("Jc2Connected", 1, 0));
  EXPECT_EQ(Jc2Disconnected::parse(hex("00")).error(), InfoPayloadError::too_short("Jc2Disconnected", 2, 1));
  EXPECT_EQ(Jc2RawData::parse(hex("01")).error(), InfoPayloadError::too_short("Jc2RawData", 2, 1));
}

TEST(Jc2LinkEvents, JsonForms) {
  const auto detail = *jc2::Jc2Status::parse(both_connected);
  struct Case {
    const char* why;
    nlohmann::json got;
    nlohmann::json want;
  };
  const Case cases[] = {
      {"state by number and display name",
       Jc2StateChanged{9, std::nullopt}.to_json_value(),
       {{"state", 9}, {"state_name", "UNKNOWN"}}},
      {"detail in the status's detail form",
       Jc2StateChanged{4, detail}.to_json_value(),
       {{"detail", detail.detail_json_value()}, {"state", 4}, {"state_name", "BOTH_CONNECTED"}}},
      {"side by name", Jc2Connected{0xFF, std::nullopt}.to_json_value(), {{"side", "both"}}},
      {"reason in hexadecimal",
       Jc2Disconnected{7, 0x0a, std::nullopt}.to_json_value(),
       {{"reason", "0x0a"}, {"side", "unknown"}}},
      {"raw data: side and sequence, not the bytes",
       Jc2RawData{1, 200, {1, 2, 3}}.to_json_value(),
       {{"seq", 200}, {"side", "right"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.got, c.want);
  }
  const Jc2RawData raw{1, 200, {1, 2, 3}};
  EXPECT_EQ(*Jc2RawData::parse(raw.to_bytes()), raw);
  EXPECT_EQ(core::to_debug(Jc2Disconnected{0, 8, std::nullopt}),
            "Jc2Disconnected { side: 0, reason: 8, detail: None }");
}

}  // namespace ondrel_jc2_test
}  // namespace zv::protocol::ondrel_info
