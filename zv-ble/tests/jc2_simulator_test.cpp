#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/ble/jc2_peripheral.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/protocol/jc2_input_report.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>

namespace jc2_simulator_test {

namespace {

namespace jp = zv::ble::jc2_peripheral;
using Bytes = std::vector<std::uint8_t>;

Bytes frame(std::string_view hex) { return *zv::core::hex::decode(hex); }

TEST(Jc2Simulator, DecodesTheInitCommands) {
  struct Case {
    const char* why;
    const char* hex;
    jp::Jc2InitCommand expected;
  };
  const Case cases[] = {
      {"feature mask", "0c910102000400002f000000", {jp::Jc2InitCommand::FeatureSetMask{0x2F}}},
      {"feature enable", "0c910104000400002f000000", {jp::Jc2InitCommand::FeatureEnable{0x2F}}},
      {"report", "0391010a0004000009000000", {jp::Jc2InitCommand::SelectReport{9}}},
      {"led", "09910107000800000800000000000000", {jp::Jc2InitCommand::Led{8}}},
      {"sound", "0a910102000800000400000000000000", {jp::Jc2InitCommand::EmitSound{4}}},
      {"another command", "01910102000100007f", {jp::Jc2InitCommand::Unknown{1, 2, {0x7F}}}},
      {"a frame shorter than its length says", "0c9101020004", {jp::Jc2InitCommand::Unknown{0x0C, 0x02, frame("0c9101020004")}}},
      {"empty", "", {jp::Jc2InitCommand::Unknown{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(jp::decode_init_command(frame(c.hex)), c.expected);
  }
}

TEST(Jc2Simulator, StreamsTheScenarioOnceSubscribedAndInitialised) {
  asio::io_context io;
  auto server = std::make_shared<zv::testkit::FakeGattServer>();
  std::vector<Bytes> notified;
  server->on_central_notification([&](const zv::core::Uuid&, const Bytes& v) { notified.push_back(v); });
  auto scenario = [&]() -> asio::awaitable<std::vector<jp::Jc2SimEvent>> {
    jp::Jc2SimConfig config{"Joy-Con (L)", std::nullopt, 100, jp::Jc2SimSide::Left, jp::Jc2SimScenario::ButtonPulse,
                            jp::Jc2SimButton::Zl};
    auto sim = co_await jp::start(config, server);
    EXPECT_TRUE(sim);
    EXPECT_EQ(server->advertising()->manufacturer_data.at(0).first, 0x0553);
    server->central_subscribe(jp::input_characteristic_uuid(), true);
    for (const char* hex : {"0c910102000400002f000000", "0c910104000400002f000000", "0391010a0004000009000000",
                            "09910107000800000800000000000000", "0a910102000800000400000000000000"})
      server->central_write(jp::command_characteristic_uuid(), frame(hex));
    std::vector<jp::Jc2SimEvent> events;
    auto& rx = (*sim)->events();
    while (events.size() < 11) {
      auto e = co_await rx.recv();
      if (!e) break;
      events.push_back(*e);
    }
    co_await (*sim)->stop();
    co_return events;
  };
  auto events = zv::core::run_to_end(io, scenario());
  ASSERT_EQ(events.size(), 11u);
  EXPECT_TRUE(std::holds_alternative<jp::Jc2SimEvent::Advertising>(events[0].value));
  EXPECT_TRUE(std::holds_alternative<jp::Jc2SimEvent::Subscription>(events[1].value));
  const auto& last_init = std::get<jp::Jc2SimEvent::InitCommand>(events[6].value);
  EXPECT_TRUE(last_init.accepted);
  EXPECT_TRUE(last_init.ready);
  EXPECT_FALSE(std::get<jp::Jc2SimEvent::InitCommand>(events[5].value).ready);
  EXPECT_TRUE(std::holds_alternative<jp::Jc2SimEvent::Ready>(events[7].value));
  const auto& f0 = std::get<jp::Jc2SimEvent::Frame>(events[8].value);
  EXPECT_EQ(f0.frame_index, 0u);
  EXPECT_EQ(f0.button_mask, jp::button_bit(jp::Jc2SimButton::Zl));
  ASSERT_GE(notified.size(), 3u);
  EXPECT_EQ(notified[0].size(), zv::protocol::jc2::input_report_len);
  EXPECT_EQ(notified[0][2], 0x80) << "ZL sits in the third button byte";
}

}  // namespace

}  // namespace jc2_simulator_test
