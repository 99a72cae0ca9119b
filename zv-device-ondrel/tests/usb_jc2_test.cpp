// Joy-Con 2 operations over Jc2Control requests (the USB carrier), against the virtual USB
// adapter's server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/testkit/usb_adapter_rig.hpp>

#include <zv/testkit/sample_records.hpp>

namespace usb_jc2_test {

namespace {

namespace uc = zv::device_ondrel::usb_control;
namespace op = zv::device_ondrel::operations;
namespace ou = zv::protocol::ondrel_usb;
namespace pj = zv::protocol::jc2;
using zv::testkit::UsbAdapterRig;
using K = ou::UsbMessageKind;
using namespace std::chrono_literals;

// The sub-command and, for the chunk requests, the offset and length of every JC2 request.
struct Step {
  int sub;
  int offset = -1;
  int length = -1;
  bool operator==(const Step&) const = default;
};
std::vector<Step> jc2_steps(const UsbAdapterRig& rig) {
  std::vector<Step> steps;
  for (const auto& p : rig.adapter->jc2_state().frames) {
    Step s{p.empty() ? -1 : p[0]};
    if (s.sub == 14 && p.size() >= 4) s = {14, p[1] | (p[2] << 8), p[3]};
    if (s.sub == 16 && p.size() >= 3) s = {16, p[1] | (p[2] << 8), static_cast<int>(p.size()) - 3};
    steps.push_back(s);
  }
  return steps;
}

using zv::testkit::sample_records::table_of;

// The table written as the commands write it: the kind the commit's Ack names, Jc2Control when
// its payload does not say.
asio::awaitable<zv::device_ondrel::DeviceResult<K>> write_v7(zv::device_ondrel::client::Exchange& x,
                                                             pj::Jc2MappingV7Config table,
                                                             std::chrono::milliseconds limit) {
  co_return uc::acked_kind(co_await op::write_mapping_v7(x, table, limit), K::Jc2Control);
}

// Both ways in the adapter's chunks: a write asks the info first, as a read does.
TEST(UsbJc2Mapping, LargestTableMovesInTheAdaptersChunksBothWays) {
  UsbAdapterRig rig;
  rig.adapter->jc2().server.v7_max_chunk = 40;
  auto table = table_of(96);
  table.crc16 ^= 1;  // stale: the write finalizes a copy
  std::optional<pj::Jc2MappingV7Config> back;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto w = co_await write_v7(x, table, 1s);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
    auto r = co_await op::read_mapping_v7(x, 1s);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    if (r) back = *r;
  });
  auto expected = table;
  expected.finalize();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries, expected.entries);
  EXPECT_EQ(back->total_len, 1184);
  std::vector<Step> steps{{13}, {15}};
  for (int off = 0; off < 1184; off += 40) steps.push_back({16, off, std::min(40, 1184 - off)});
  steps.push_back({17});
  steps.push_back({13});
  for (int off = 0; off < 1184; off += 40) steps.push_back({14, off, std::min(40, 1184 - off)});
  EXPECT_EQ(jc2_steps(rig), steps);
  EXPECT_EQ(steps.back(), (Step{14, 1160, 24}));
}

TEST(UsbJc2Mapping, EmptyTableIsOneInfoAndOneChunk) {
  UsbAdapterRig rig;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto w = co_await write_v7(x, table_of(0), 1s);
    EXPECT_TRUE(w.has_value());
    auto r = co_await op::read_mapping_v7(x, 1s);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  });
  const std::vector<Step> steps{{13}, {15}, {16, 0, 32}, {17}, {13}, {14, 0, 32}};
  EXPECT_EQ(jc2_steps(rig), steps);
}

TEST(UsbJc2Mapping, StrayFramesNeverAnswerAStep) {
  // Before every reply the adapter sends a corrupted frame, an Ack and a snapshot for another
  // sequence number and an event: none of them may acknowledge a chunk or a commit.
  UsbAdapterRig rig;
  rig.adapter->faults().noise_before_reply = true;
  std::optional<pj::Jc2MappingV7Config> back;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto w = co_await write_v7(x, table_of(5), 1s);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
    auto r = co_await op::read_mapping_v7(x, 1s);
    if (r) back = *r;
  });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->entries.size(), 5u);
  EXPECT_EQ(rig.adapter->jc2_server().tables().commits(), 1);
}

TEST(UsbJc2Mapping, FailedStepsEndTheTransfer) {
  struct Case {
    const char* why;
    std::function<void(UsbAdapterRig&)> setup;
    bool write;
    std::string text;
    std::vector<int> subs;  // the sub-commands sent
  };
  const Case cases[] = {
      {"a refused begin: no chunk, no commit",
       [](UsbAdapterRig& r) { r.adapter->jc2().refuse[15] = -1; },
       true,
       "device rejected request: Busy - JC2 request refused",
       {13, 15}},
      {"a silent chunk: no commit",
       [](UsbAdapterRig& r) { r.adapter->jc2().silent.insert(16); },
       true,
       "response timeout after 50ms",
       {13, 15, 16}},
      {"a chunk reply echoing another offset",
       [](UsbAdapterRig& r) { r.adapter->jc2().server.shift_chunk_echo = true; },
       false,
       "info parse error: bad JC2 mapping v7 chunk: offset=96 len=48",
       {13, 14}},
      {"a refused info",
       [](UsbAdapterRig& r) { r.adapter->jc2().refuse[13] = 1; },
       false,
       "device rejected request: Busy - JC2 request refused",
       {13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsbAdapterRig rig;
    c.setup(rig);
    std::string text;
    rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
      if (c.write) {
        auto w = co_await write_v7(x, table_of(3), 50ms);
        if (!w) text = w.error().message();
      } else {
        auto r = co_await op::read_mapping_v7(x, 50ms);
        if (!r) text = r.error().message();
      }
    });
    EXPECT_EQ(text, c.text);
    std::vector<int> subs;
    for (const auto& s : jc2_steps(rig)) subs.push_back(s.sub);
    EXPECT_EQ(subs, c.subs);
  }
}

TEST(UsbJc2Legacy, WriteRestampsTheChecksumAndRefusesJsonThatDoesNotConvert) {
  UsbAdapterRig rig;
  auto json = pj::Jc2MappingConfig::default_config().to_json_value();
  json["km_lstick_up"] = 26;
  json["checksum"] = 0;
  std::optional<pj::Jc2MappingConfig> back;
  std::string refused;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto w = co_await op::write_mapping(x, json, 1s);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
    auto r = co_await op::read_mapping(x, 1s);
    if (r) back = *r;
    auto bad = json;
    bad["km_lstick_up"] = -1;
    auto b = co_await op::write_mapping(x, bad, 1s);
    if (!b) refused = b.error().message();
  });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->km_lstick_up, 26);
  EXPECT_EQ(back->checksum, back->compute_checksum());
  EXPECT_TRUE(refused.starts_with("info parse error: invalid mapping JSON: ")) << refused;
  EXPECT_EQ(jc2_steps(rig), (std::vector<Step>{{8}, {7}})) << "the refused value sent nothing";
}

TEST(UsbJc2Imu, SetReturnsTheRecordTheAdapterHolds) {
  UsbAdapterRig rig;
  std::optional<pj::ImuAimConfig> stored;
  std::optional<pj::ImuMouseConfig> mouse;
  std::optional<pj::ImuGestureConfig> gesture;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto aim = co_await op::imu_settings<pj::ImuAimConfig>(x, 1s);
    EXPECT_TRUE(aim.has_value());
    if (!aim) co_return;
    aim->enabled = 1;
    aim->scale_x = 1234;
    auto set = co_await op::set_imu_settings(x, *aim, 1s);
    if (set) stored = *set;
    auto m = co_await op::imu_settings<pj::ImuMouseConfig>(x, 1s);
    if (m) {
      m->sensitivity = 7;
      auto s = co_await op::set_imu_settings(x, *m, 1s);
      if (s) mouse = *s;
    }
    const pj::ImuGestureConfig channel{2, 3, 4};
    auto g = co_await op::set_imu_settings(x, channel, 1s);
    if (g) gesture = *g;
  });
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->scale_x, 1234);
  EXPECT_EQ(stored->enabled, 1);
  ASSERT_TRUE(mouse);
  EXPECT_EQ(mouse->sensitivity, 7);
  ASSERT_TRUE(gesture);
  EXPECT_EQ(*gesture, (pj::ImuGestureConfig{2, 3, 4}));
  EXPECT_EQ(rig.adapter->jc2_server().imu_record(zv::protocol::jc2::Jc2SubCommand::QUERY_IMU_AIM_CONFIG)[8], 1234 & 0xFF);
}

TEST(UsbJc2Control, PassthroughAcknowledgedAndTimeoutCarriesTheLimit) {
  UsbAdapterRig rig;
  rig.adapter->jc2().silent.insert(12);
  std::optional<K> acked;
  std::string silent;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto on = uc::acked_kind(co_await op::set_passthrough(x, false, 1s));
    if (on) acked = *on;
    const std::uint8_t params[2]{1, 0xFF};
    auto imu = uc::acked_kind(co_await op::jc2_command(x, pj::Jc2SubCommand::SET_IMU_ENABLE, params, 0ms));
    if (!imu) silent = imu.error().message();
  });
  EXPECT_EQ(acked, K::Jc2Control);
  EXPECT_EQ(silent, "response timeout after 0ns");
}

// The adapter sends a Joy-Con 2 event under the number of each command before its Ack: the
// commands wait for their Ack, while a query still takes its record from an event.
TEST(UsbJc2Control, AnEventUnderACommandsNumberIsNotItsAnswer) {
  UsbAdapterRig rig;
  rig.adapter->faults().jc2_event_before_ack = true;
  std::optional<K> passthrough, committed;
  std::optional<pj::Jc2Status> status;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange x(client);
    auto on = uc::acked_kind(co_await op::set_passthrough(x, true, 1s));
    EXPECT_TRUE(on.has_value()) << (on ? "" : on.error().message());
    if (on) passthrough = *on;
    auto w = co_await write_v7(x, table_of(3), 1s);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
    if (w) committed = *w;
    auto s = co_await op::jc2_status(x, 1s);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
    if (s) status = *s;
  });
  EXPECT_EQ(passthrough, K::Jc2Control);
  EXPECT_EQ(committed, K::Jc2Control);
  EXPECT_TRUE(status.has_value());
  EXPECT_EQ(rig.adapter->jc2_server().tables().commits(), 1);
}

}  // namespace

}  // namespace usb_jc2_test
