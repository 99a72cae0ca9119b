// The client's carrier over the BLE peripheral host, against the virtual adapter on the
// in-process GATT fake.
#include <zv/device_ondrel/ble_host.hpp>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/virtual_adapter_host.hpp>

#include "host_rig.hpp"

namespace ble_host_test {

namespace bh = zv::device_ondrel::ble_host;
namespace c = zv::device_ondrel::client;
namespace pw = zv::ble::peripheral_host;
using E = zv::device_ondrel::OndrelDeviceError;
using zv::core::Bytes;
using zv::core::run_to_end;
using namespace std::chrono_literals;

using HostRig = zv::device_ondrel::host_rig::HostRig;

TEST(PeripheralExchange, TakesTheAcknowledgementOfItsOwnRequest) {
  HostRig rig;
  rig.adapter->faults().flood = 2;         // unrelated INFO frames first
  rig.adapter->faults().foreign_acks = 1;  // and the ACK of another sub-command
  std::vector<Bytes> sent, skipped, accepted;
  bh::Options options{.observer = {.sent = [&](auto f) { sent.emplace_back(f.begin(), f.end()); },
                                   .skipped = [&](auto f) { skipped.emplace_back(f.begin(), f.end()); },
                                   .accepted = [&](auto f) { accepted.emplace_back(f.begin(), f.end()); }}};
  bh::PeripheralExchange ex(*rig.handle, options);
  auto reply = rig.ask(ex, {.channel = c::Channel::jc2, .code = 0x12, .params = {0x34}}, 1s);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->status, 0);
  EXPECT_EQ(reply->payload, Bytes{0x34});
  EXPECT_EQ(sent, (std::vector<Bytes>{{0x07, 0x02, 0x12, 0x34}}));
  EXPECT_EQ(skipped.size(), 3u) << "two floods and the foreign ACK";
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0][0], 0x87);
}

TEST(PeripheralExchange, EveryChannelMatchesItsOwnAcknowledgement) {
  struct Case {
    const char* why;
    c::Request request;
    std::function<void(zv::testkit::VirtualAdapterHost&)> setup;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"a refusal is an answer, not an error",
       {.channel = c::Channel::jc2, .code = 0x12},
       [](auto& a) { a.faults().refuse_jc2 = 1; },
       0x05},
      {"an INFO message and the INFO message that answers it",
       {.channel = c::Channel::info, .code = 0x09, .ack = 0x8d},
       [](auto& a) { a.faults().control_status = 3; },
       3},
      {"a macro request and its acknowledgement", {.channel = c::Channel::macro, .code = 0x20}, [](auto&) {}, 0},
      {"any acknowledgement when none is named", {.channel = c::Channel::info, .code = 0x0a}, [](auto&) {}, 0},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    HostRig rig;
    cs.setup(*rig.adapter);
    bh::PeripheralExchange ex(*rig.handle);
    auto reply = rig.ask(ex, cs.request, 1s);
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->status, cs.status);
  }
}

TEST(PeripheralExchange, FailuresAreValues) {
  {
    SCOPED_TRACE("no answer within the limit");
    HostRig rig;
    rig.adapter->faults().drop_replies = 1;
    bh::PeripheralExchange ex(*rig.handle);
    auto reply = rig.ask(ex, {.channel = c::Channel::jc2, .code = 0x12}, 50ms);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), E::timed_out(50ms));
  }
  {
    SCOPED_TRACE("parameters that do not fit a frame are not sent");
    HostRig rig;
    bh::PeripheralExchange ex(*rig.handle);
    auto reply = rig.ask(ex, {.channel = c::Channel::jc2, .code = 0x12, .params = Bytes(255, 0)}, 1s);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), E::unsendable("invalid frame: JC2 params too long"));
    EXPECT_TRUE(rig.adapter->info_frames().empty());
  }
}

TEST(HostRun, TheAdapterShowsItselfByWriting) {
  HostRig rig;
  EXPECT_FALSE(run_to_end(rig.io, bh::wait_first_write(*rig.handle, zv::core::saturating_deadline(20ms))))
      << "a silent adapter";
  rig.adapter->announce_on_connect(true);
  auto written = [&]() -> asio::awaitable<bool> {
    auto wait = bh::wait_first_write(*rig.handle, zv::core::saturating_deadline(5s));
    rig.adapter->connect();
    co_return co_await std::move(wait);
  };
  EXPECT_TRUE(run_to_end(rig.io, written()));
}

}  // namespace ble_host_test

namespace ble_host_test {

TEST(AwaitReply, SkipsOtherFramesAndTakesTheMatchingAck) {
  asio::io_context io;
  zv::core::Broadcast<Bytes> ch(16);
  auto rx = ch.subscribe();
  ch.send(Bytes{0x81, 0x01, 0x00});              // another INFO frame
  ch.send(Bytes{0x87, 0x03, 0x00, 0x05, 0x04});  // the ACK of another sub-command
  ch.send(Bytes{0x87, 0x00, 0x01});              // short form, status 0, sub 1
  auto ack = run_to_end(io, bh::await_reply(rx, {.channel = c::Channel::jc2, .code = 1}, 0ms));
  ASSERT_TRUE(ack.has_value()) << "frames already waiting count even with no time left";
  EXPECT_EQ(ack->status, 0);
  EXPECT_TRUE(ack->payload.empty());
}

TEST(AwaitReply, TimesOutFallsBehindOrReportsAClosedChannel) {
  asio::io_context io;
  {
    zv::core::Broadcast<Bytes> ch(16);
    auto rx = ch.subscribe();
    ch.send(Bytes{0x87, 0x03, 0x00, 0x04, 0x01});
    auto ack = run_to_end(io, bh::await_reply(rx, {.channel = c::Channel::jc2, .code = 5}, 20ms));
    ASSERT_FALSE(ack.has_value());
    EXPECT_EQ(ack.error(), E::timed_out(20ms));
  }
  io.restart();
  {
    // Two frames were lost before the acknowledgement: the wait goes on and takes it.
    zv::core::Broadcast<Bytes> ch(2);
    auto rx = ch.subscribe();
    for (std::uint8_t i = 0; i < 3; ++i) ch.send(Bytes{0x8C, 0x01, i});
    ch.send(Bytes{0x87, 0x02, 0x00, 0x05});
    auto ack = run_to_end(io, bh::await_reply(rx, {.channel = c::Channel::jc2, .code = 5}, 500ms));
    ASSERT_TRUE(ack.has_value()) << ack.error().message();
  }
  io.restart();
  zv::core::Broadcast<Bytes> ch(16);
  auto rx = ch.subscribe();
  ch.close();
  auto ack = run_to_end(io, bh::await_reply(rx, {.channel = c::Channel::jc2, .code = 5}, 500ms));
  ASSERT_FALSE(ack.has_value());
  EXPECT_EQ(ack.error(), E::closed());
}

// A mode switch is answered by its acknowledgement, a reboot request, or both, whichever comes
// first: the frame order decides, not the order the answers are listed in, and a reboot that
// comes alone ends the wait at once (the switch waits no longer for an acknowledgement that
// will not come).
TEST(AwaitFirst, TheFirstFrameThatAnswersAnyRequestEndsTheWait) {
  const c::Request ack{.channel = c::Channel::info, .code = 0x03, .params = {0x02}, .ack = 0x83};
  const c::Request reboot{.channel = c::Channel::info, .ack = 0x05};
  {
    SCOPED_TRACE("the adapter acknowledges, then asks to reboot");
    HostRig rig;
    auto rx = rig.handle->subscribe_info_rx();
    ASSERT_TRUE(run_to_end(rig.io, bh::send(*rig.handle, ack)));
    const c::Request answers[] = {reboot, ack};
    auto first = run_to_end(rig.io, bh::await_first(rx, answers, zv::testkit::hang_limit));
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->first, 1u);
    EXPECT_EQ(first->second.status, 0);
    auto then = run_to_end(rig.io, bh::await_reply(rx, reboot, zv::testkit::hang_limit));
    ASSERT_TRUE(then) << then.error().message();
  }
  {
    SCOPED_TRACE("a reboot request without an acknowledgement");
    HostRig rig;
    auto rx = rig.handle->subscribe_info_rx();
    rig.adapter->request_reboot(7);
    const c::Request answers[] = {ack, reboot};
    auto first = run_to_end(rig.io, bh::await_first(rx, answers, zv::testkit::hang_limit));
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->first, 1u);
    EXPECT_EQ(first->second.payload, Bytes{7});
  }
}

// Binding commands ride the INFO channel: the request is BINDING_CMD_REQ with the command first,
// and only the BINDING_ACK that echoes the command answers it, with the data after the echo.
TEST(BindingChannel, TheAckThatEchoesTheCommandAnswersIt) {
  {
    SCOPED_TRACE("the request frame");
    HostRig rig;
    const c::Request request{.channel = c::Channel::binding, .code = 0x05, .params = {0x01}};
    ASSERT_TRUE(run_to_end(rig.io, bh::send(*rig.handle, request)));
    ASSERT_FALSE(rig.adapter->info_frames().empty());
    EXPECT_EQ(rig.adapter->info_frames().back(), (Bytes{0x0F, 0x02, 0x05, 0x01}));
  }
  asio::io_context io;
  zv::core::Broadcast<Bytes> ch(16);
  auto rx = ch.subscribe();
  ch.send(Bytes{0x97, 0x03, 0x00, 0x04, 0x09});  // the acknowledgement of another command
  ch.send(Bytes{0x87, 0x03, 0x00, 0x02, 0x09});  // a Joy-Con 2 acknowledgement echoing the same byte
  ch.send(Bytes{0x97, 0x03, 0x01, 0x02, 0x07});  // status 1, echo 2, data 7
  const c::Request request{.channel = c::Channel::binding, .code = 0x02};
  auto ack = run_to_end(io, bh::await_reply(rx, request, 0ms));
  ASSERT_TRUE(ack.has_value()) << ack.error().message();
  EXPECT_EQ(ack->status, 1);
  EXPECT_EQ(ack->payload, Bytes{7});
}

}  // namespace ble_host_test
