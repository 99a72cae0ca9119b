#include <zv/ble/ble/jc2_exchange.hpp>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>

namespace jc2_exchange_test {

namespace x = zv::ble::ble::jc2_exchange;
using zv::core::Bytes;
using namespace std::chrono_literals;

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
      {18, 3000ms, "v7 reset"},       {19, 500ms, "family query is a quick one"},
      {20, 500ms, "gesture query"},   {21, 500ms, "gesture set"},
      {22, 500ms, "aim query"},       {23, 500ms, "aim set"},
      {24, 500ms, "mouse query"},     {25, 500ms, "mouse set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(x::jc2_ack_timeout(c.sub), c.bound);
  }
}

TEST(Jc2State, ByteAndName) {
  EXPECT_EQ(x::jc2_state_byte(Bytes{}), 0xFF);
  EXPECT_EQ(x::jc2_state_byte(Bytes{1}), 1);
  EXPECT_EQ(x::jc2_state_byte(Bytes{9}), 0xFF) << "a byte past the table is no state";
  EXPECT_EQ(x::jc2_state_name(0xFF), "UNKNOWN");
  EXPECT_EQ(x::jc2_state_name(0), "OFF");
  EXPECT_EQ(x::jc2_state_name(4), "BOTH_CONNECTED");
  EXPECT_EQ(x::jc2_state_name(7), "SINGLE_CONN");
}

TEST(Jc2AckWait, SkipsOtherFramesAndTakesTheMatchingAck) {
  asio::io_context io;
  zv::core::Broadcast<Bytes> ch(16);
  auto rx = ch.subscribe();
  ch.send(Bytes{0x81, 0x01, 0x00});              // another INFO frame
  ch.send(Bytes{0x87, 0x03, 0x00, 0x05, 0x04});  // the ACK of another sub-command
  ch.send(Bytes{0x87, 0x00, 0x01});              // short form, status 0, sub 1
  auto ack = zv::core::run_to_end(io, x::wait_jc2_ack(rx, 1, 500ms));
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(ack->status, 0);
  EXPECT_EQ(ack->subcmd, 1);
  EXPECT_TRUE(ack->payload.empty());
}

TEST(Jc2AckWait, TimesOutOrReportsAClosedChannel) {
  asio::io_context io;
  {
    zv::core::Broadcast<Bytes> ch(16);
    auto rx = ch.subscribe();
    ch.send(Bytes{0x87, 0x03, 0x00, 0x04, 0x01});
    auto ack = zv::core::run_to_end(io, x::wait_jc2_ack(rx, 5, 20ms));
    ASSERT_FALSE(ack.has_value());
    EXPECT_EQ(ack.error(), x::AckWaitError::timed_out);
  }
  io.restart();
  zv::core::Broadcast<Bytes> ch(16);
  auto rx = ch.subscribe();
  ch.close();
  auto ack = zv::core::run_to_end(io, x::wait_jc2_ack(rx, 5, 500ms));
  ASSERT_FALSE(ack.has_value());
  EXPECT_EQ(ack.error(), x::AckWaitError::closed);
}

}  // namespace jc2_exchange_test
