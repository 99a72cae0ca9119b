// The adapter client's pieces that no carrier owns: the acknowledgement rule, the acknowledgement
// bounds and the wording of an exchange's failures.
#include <zv/device_ondrel/client.hpp>

#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace client_test {

namespace c = zv::device_ondrel::client;
using E = zv::device_ondrel::OndrelDeviceError;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Both BLE carriers (the host and the daemon) decide with this which INFO_RX frame answers a
// request; a wrong rule takes another request's acknowledgement or waits past the right one.
TEST(AcknowledgementRule, OnlyTheFrameThatAnswersTheRequestIsTaken) {
  const c::Request detail{.channel = c::Channel::jc2, .code = 0x03};
  const c::Request activate{.channel = c::Channel::jc2, .code = 0x01};
  const c::Request macro{.channel = c::Channel::macro, .code = 0x20};
  const c::Request binding{.channel = c::Channel::binding, .code = 0x02};
  const c::Request status{.channel = c::Channel::info, .code = 0x09, .ack = 0x8d};
  const c::Request any{.channel = c::Channel::info, .code = 0x0a};
  const c::Request mode{.channel = c::Channel::info, .code = 0x03, .ack = 0x83, .instead = 0x05};
  struct Case {
    const char* why;
    const c::Request& request;
    Bytes frame;
    std::optional<c::Reply> reply;
  };
  const Case cases[] = {
      {"a Joy-Con 2 ACK echoing the sub-command: status, then the payload",
       detail,
       {0x87, 0x04, 0x00, 0x03, 0x04, 0x05},
       c::Reply{0, {0x04, 0x05}}},
      {"the short form: a status below 2 and no length byte", activate, {0x87, 0x01, 0x01}, c::Reply{1, {}}},
      {"the ACK of another sub-command", detail, {0x87, 0x02, 0x00, 0x05}, std::nullopt},
      {"a macro ACK for a Joy-Con 2 request", detail, {0x91, 0x02, 0x00, 0x03}, std::nullopt},
      {"a macro ACK echoing the request", macro, {0x91, 0x03, 0x01, 0x20, 0x09}, c::Reply{1, {0x09}}},
      {"a binding ACK: status, echo, data", binding, {0x97, 0x03, 0x01, 0x02, 0x07}, c::Reply{1, {0x07}}},
      {"a binding ACK of another command", binding, {0x97, 0x03, 0x00, 0x04, 0x07}, std::nullopt},
      {"a binding ACK cut before its echo", binding, {0x97, 0x01, 0x00}, std::nullopt},
      {"the named INFO acknowledgement, its payload whole",
       status,
       {0x8d, 0x02, 0x03, 0x01},
       c::Reply{3, {0x03, 0x01}}},
      {"another INFO acknowledgement than the named one", status, {0x8e, 0x01, 0x00}, std::nullopt},
      {"an empty payload has status 0xff", status, {0x8d, 0x00}, c::Reply{0xff, {}}},
      {"none named: any acknowledgement type", any, {0x80, 0x01, 0x00}, c::Reply{0, {0x00}}},
      {"none named: a request type is no answer", any, {0x7f, 0x01, 0x00}, std::nullopt},
      {"an empty frame", any, {}, std::nullopt},
      {"the acknowledgement of a request that allows another answer", mode, {0x83, 0x01, 0x00}, c::Reply{0, {0x00}}},
      {"the frame named in place of the acknowledgement",
       mode,
       {0x05, 0x01, 0x02},
       c::Reply{.status = 2, .payload = {0x02}, .instead = true}},
      {"a frame named in place of an acknowledgement answers only its request",
       status,
       {0x05, 0x01, 0x02},
       std::nullopt},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    EXPECT_EQ(c::answer_to(cs.request, cs.frame), cs.reply);
  }
}

TEST(AcknowledgementRule, RequestFramesOfEachChannel) {
  struct Case {
    const char* why;
    c::Request request;
    std::expected<Bytes, std::string> frame;
  };
  const Case cases[] = {
      {"an INFO message: type, length, payload",
       {.channel = c::Channel::info, .code = 0x09, .params = {1, 2}},
       Bytes{0x09, 0x02, 0x01, 0x02}},
      {"a Joy-Con 2 request: the sub-command first",
       {.channel = c::Channel::jc2, .code = 0x01, .params = {1}},
       Bytes{0x07, 0x02, 0x01, 0x01}},
      {"a binding command",
       {.channel = c::Channel::binding, .code = 0x05, .params = {1}},
       Bytes{0x0f, 0x02, 0x05, 0x01}},
      {"Joy-Con 2 parameters past the frame",
       {.channel = c::Channel::jc2, .code = 0x01, .params = Bytes(255, 0)},
       std::unexpected(std::string("invalid frame: JC2 params too long"))},
      {"an INFO payload past the frame",
       {.channel = c::Channel::info, .code = 0x09, .params = Bytes(256, 0)},
       std::unexpected(std::string("invalid frame: payload too long: 256"))},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    EXPECT_EQ(c::request_frame(cs.request), cs.frame);
  }
}

TEST(Jc2AckTimeout, EverySubCommandHasItsBound) {
  struct Case {
    std::uint8_t sub;
    std::chrono::milliseconds bound;
    const char* why;
  };
  const Case cases[] = {
      {0, 1000ms, "deactivate"},      {1, 2000ms, "activate waits longest of the link requests"},
      {3, 500ms, "detail query"},     {4, 1000ms, "disconnect"},
      {5, 500ms, "stop scan"},        {6, 500ms, "resume scan"},
      {7, 3000ms, "legacy read"},     {8, 3000ms, "legacy write"},
      {9, 500ms, "passthrough"},      {10, 500ms, "rumble"},
      {12, 500ms, "IMU on/off"},      {13, 3000ms, "v7 info"},
      {14, 3000ms, "v7 read chunk"},  {15, 3000ms, "v7 begin"},
      {16, 3000ms, "v7 write chunk"}, {17, 3000ms, "v7 commit"},
      {18, 3000ms, "v7 reset"},       {19, 500ms, "family query"},
      {20, 500ms, "gesture query"},   {21, 500ms, "gesture set"},
      {22, 500ms, "aim query"},       {23, 500ms, "aim set"},
      {24, 500ms, "mouse query"},     {25, 500ms, "mouse set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c::jc2_ack_timeout(c.sub), c.bound);
  }
}

}  // namespace client_test
