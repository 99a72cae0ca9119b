// The macro configuration over MacroControl requests, against the virtual USB adapter's store.
#include <gtest/gtest.h>

#include <zv/device_ondrel/usb_macro.hpp>
#include <zv/protocol/ondrel_macro_action.hpp>
#include <zv/testkit/usb_adapter_rig.hpp>

#include <zv/testkit/sample_records.hpp>

namespace usb_macro_test {

namespace {

namespace uc = zv::device_ondrel::usb_control;
namespace ou = zv::protocol::ondrel_usb;
namespace om = zv::protocol::ondrel_macro;
using zv::testkit::UsbAdapterRig;
using K = ou::UsbMessageKind;
using namespace std::chrono_literals;

// The sub-command and offset of every MacroControl request the adapter received.
std::vector<std::pair<int, int>> macro_steps(const UsbAdapterRig& rig) {
  std::vector<std::pair<int, int>> steps;
  for (const auto& f : rig.adapter->requests()) {
    if (f.kind != K::MacroControl || f.payload.empty()) continue;
    const int offset = f.payload.size() >= 3 && (f.payload[0] == 0x21 || f.payload[0] == 0x23)
                           ? f.payload[1] | (f.payload[2] << 8)
                           : -1;
    steps.emplace_back(f.payload[0], offset);
  }
  return steps;
}

using zv::testkit::sample_records::two_frame_macro;

TEST(UsbMacroTransfer, WritesInPiecesOf96AndReadsInTheAdaptersChunks) {
  UsbAdapterRig rig;
  auto config = two_frame_macro();
  config.crc32 = 1;  // stale: the write finalizes a copy
  std::optional<om::OndrelMacroV1Config> back;
  K committed{};
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    auto w = co_await uc::write_macro_config(client, 1s, config);
    EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
    if (w) committed = *w;
    auto r = co_await uc::read_macro_config(client, 1s);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    if (r) back = *r;
  });
  EXPECT_EQ(committed, K::MacroControl);
  EXPECT_EQ(config.crc32, 1u) << "the caller's configuration is left as it was";
  auto expected = config;
  expected.finalize();
  EXPECT_EQ(back, expected);
  // 448 bytes: begin, four chunks of 96 and one of 64, commit; then info and 7 reads of 64.
  const std::vector<std::pair<int, int>> steps{{0x22, -1},  {0x23, 0},   {0x23, 96},  {0x23, 192}, {0x23, 288},
                                               {0x23, 384}, {0x24, -1},  {0x20, -1},  {0x21, 0},   {0x21, 64},
                                               {0x21, 128}, {0x21, 192}, {0x21, 256}, {0x21, 320}, {0x21, 384}};
  EXPECT_EQ(macro_steps(rig), steps);
}

TEST(UsbMacroTransfer, FailuresSendNothingMore) {
  struct Case {
    const char* why;
    std::function<void(UsbAdapterRig&)> setup;
    bool write;
    std::string text;
    std::size_t requests;
  };
  auto too_many = two_frame_macro();
  for (int i = 0; i < 24; ++i) too_many.triggers.push_back(too_many.triggers[0]);
  const Case cases[] = {
      {"a refused begin: no chunk, no commit",
       [](UsbAdapterRig& r) {
         r.adapter->faults().nack[K::MacroControl] = {ou::NackCode::Busy, "flash busy"};
       },
       true, "device rejected request: Busy - flash busy", 1},
      {"a silent adapter", [](UsbAdapterRig& r) { r.adapter->faults().silent.insert(K::MacroControl); }, false,
       "response timeout after 100ms", 1},
      {"a refused info", [](UsbAdapterRig& r) { r.adapter->macros().fail_info(1); }, false,
       "device rejected request: InvalidState - macro status 5", 1},
      {"25 triggers are refused before anything is sent, with the codec's text", [](UsbAdapterRig&) {}, true,
       "firmware incompatible: Ondrel macro too many triggers: 25", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsbAdapterRig rig;
    c.setup(rig);
    std::string got;
    rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
      if (c.write) {
        const auto config = c.requests ? two_frame_macro() : too_many;
        auto w = co_await uc::write_macro_config(client, 100ms, config);
        got = w ? "ok" : w.error().message();
      } else {
        auto r = co_await uc::read_macro_config(client, 100ms);
        got = r ? "ok" : r.error().message();
      }
    });
    EXPECT_TRUE(got.starts_with(c.text)) << got;
    EXPECT_EQ(macro_steps(rig).size(), c.requests);
  }
}

}  // namespace

}  // namespace usb_macro_test
