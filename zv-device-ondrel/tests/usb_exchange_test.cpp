// The client's carrier over the USB vendor channel, against the virtual USB adapter.
#include <zv/device_ondrel/usb_exchange.hpp>

#include <gtest/gtest.h>

#include <zv/protocol/jc2.hpp>
#include <zv/testkit/usb_adapter_rig.hpp>

namespace usb_exchange_test {

namespace c = zv::device_ondrel::client;
namespace uc = zv::device_ondrel::usb_control;
namespace pj = zv::protocol::jc2;
using E = zv::device_ondrel::OndrelDeviceError;
using zv::testkit::UsbAdapterRig;
using namespace std::chrono_literals;

TEST(UsbExchange, CarriesJc2AndMacroRequestsButNoInfoMessage) {
  UsbAdapterRig rig;
  rig.adapter->jc2().refuse[5] = 1;
  zv::device_ondrel::DeviceResult<c::Reply> detail, macro_info, refused, info, binding;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    uc::UsbExchange ex(client);
    // A query asks for a record, which the adapter sends as an event.
    const c::Request query{
        .channel = c::Channel::jc2, .code = std::to_underlying(pj::Jc2SubCommand::QUERY_DETAIL), .record = true};
    detail = co_await ex.request(query, 500ms);
    macro_info = co_await c::macro(ex, 0x20, {}, 1s);
    refused = co_await c::jc2(ex, std::to_underlying(pj::Jc2SubCommand::STOP_SCAN), {});
    info = co_await c::info(ex, 0x09, 0x8d, {}, 1s);
    const c::Request accept{.channel = c::Channel::binding, .code = 0x05};
    binding = co_await ex.request(accept, 1s);
  });
  ASSERT_TRUE(detail) << detail.error().message();
  EXPECT_EQ(detail->status, 0);
  EXPECT_TRUE(pj::parse_status_payload(detail->payload).has_value()) << "the reply record, whole";
  ASSERT_TRUE(macro_info) << macro_info.error().message();
  EXPECT_FALSE(macro_info->payload.empty());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, E::Kind::Rejected) << "a refusal over USB is a Nack";
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error(), E::unsendable("INFO message 0x09 is not carried over USB"));
  ASSERT_FALSE(binding);
  EXPECT_EQ(binding.error(), E::unsendable("binding command 0x05 is not carried over USB"));
  EXPECT_EQ(rig.adapter->jc2_state().frames.size(), 2u) << "the INFO message and the binding command never left";
}

// The request, not its sub-command, says whether a Jc2Event under its number answers it: a
// command taken by an event would end before the adapter acknowledged it.
TEST(UsbExchange, AnEventAnswersOnlyARequestThatAsksForARecord) {
  struct Case {
    const char* why;
    bool record;
    bool answered_by_event;
  };
  const Case cases[] = {
      {"a request that asks for a record takes the event", true, true},
      {"the same sub-command sent as a command waits for its Ack", false, false},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.why);
    UsbAdapterRig rig;
    rig.adapter->faults().jc2_event_before_ack = true;
    zv::device_ondrel::DeviceResult<c::Reply> reply;
    rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
      uc::UsbExchange ex(client);
      const c::Request stop{
          .channel = c::Channel::jc2, .code = std::to_underlying(pj::Jc2SubCommand::STOP_SCAN), .record = cs.record};
      reply = co_await ex.request(stop, 1s);
    });
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(pj::parse_status_payload(reply->payload).has_value(), cs.answered_by_event);
    const std::vector<std::uint8_t> ack{static_cast<std::uint8_t>(uc::UsbMessageKind::Jc2Control)};
    EXPECT_EQ(reply->payload == ack, !cs.answered_by_event) << "the Ack names the kind it answers";
  }
}

// The kind an Ack names comes from the adapter: one this host does not know is the caller's
// fallback where it has one and a protocol error where it has none.
TEST(UsbExchange, AnAckOfAKindThisHostDoesNotKnow) {
  using K = zv::protocol::ondrel_usb::UsbMessageKind;
  struct C {
    const char* why;
    std::vector<std::uint8_t> payload;
    std::optional<K> fallback;
    std::string got;
  };
  const C cases[] = {
      {"an empty Ack", {}, std::nullopt, "Ack"},
      {"a known kind", {0x11}, std::nullopt, "Jc2Control"},
      {"an unknown kind with a fallback", {0xEE, 0x01}, K::MacroControl, "MacroControl"},
      {"an unknown kind without one", {0xEE}, std::nullopt, "protocol error: unknown Ondrel USB message kind 0xee"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto k = uc::acked_kind(c.payload, c.fallback);
    EXPECT_EQ(k ? std::string(zv::protocol::ondrel_usb::name(*k)) : k.error().message(), c.got);
  }
  auto failed = uc::acked_kind(std::unexpected(E::timed_out(1s)), K::Ack);
  ASSERT_FALSE(failed) << "a failed exchange stays failed";
  EXPECT_EQ(failed.error().message(), "response timeout after 1s");
}

}  // namespace usb_exchange_test
