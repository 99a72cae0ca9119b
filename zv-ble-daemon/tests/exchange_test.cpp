// The adapter client's carrier over the real daemon on its socket, with the virtual adapter
// connected to the daemon's peripheral.
#include <zv/ble_daemon/exchange.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/ble_daemon/files.hpp>
#include <zv/core/async.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_info.hpp>
#include <zv/testkit/patience.hpp>

#include "daemon_rig.hpp"

namespace exchange_test {

namespace bd = zv::ble_daemon;
namespace c = zv::device_ondrel::client;
namespace oi = zv::protocol::ondrel_info;
namespace pj = zv::protocol::jc2;
using bd::exchange::DaemonExchange;
using bd::testing::DaemonRig;
using E = zv::device_ondrel::OndrelDeviceError;
using Result = zv::device_ondrel::DeviceResult<c::Reply>;
using zv::core::Bytes;
using zv::testkit::hang_limit;
using namespace std::chrono_literals;

// Both tests start the rig with these same options, and the session key is the rig's own raw_key.
bd::state::DaemonOptions options() {
  return {
      .local_name = "zv-test", .device_id = std::nullopt, .auto_reconnect = true, .session_key = bd::testing::raw_key};
}

// Request::code holds a plain number and a scoped enumeration does not convert by itself, hence
// the cast.
std::uint8_t sub(pj::Jc2SubCommand s) { return static_cast<std::uint8_t>(s); }

TEST(DaemonExchange, RequestsAreAnsweredThroughTheDaemon) {
  DaemonRig rig;
  // One daemon, one adapter and one exchange serve all the cases below, so a fault set in one case
  // can reach the next. Each case sets its faults before it drives the request.
  ASSERT_TRUE(rig.start(options())) << rig.log_text();
  DaemonExchange exchange;
  {
    SCOPED_TRACE("the status request, answered past unrelated frames by the status acknowledgement");
    rig.adapter->faults().flood = 2;
    // A status other than 0 shows that the adapter's own value is passed on, which a reply left at
    // its default could not.
    rig.adapter->faults().control_status = 3;
    // An info request names the acknowledgement it waits for; the Joy-Con 2 requests below set no
    // `ack`.
    const c::Request request{.channel = c::Channel::info, .code = oi::ONDREL_STATUS_REQ, .ack = oi::ONDREL_STATUS_ACK};
    auto reply = rig.drive(exchange.request(request, hang_limit));
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->status, 3);
    auto status = oi::OndrelStatusAck::parse(reply->payload);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->firmware_text(), "1.12.3");
    EXPECT_EQ(status->jc2_connected_count, 2);
    // The newest frame the adapter received is this request's, since nothing was sent after it.
    EXPECT_EQ(rig.adapter->info_frames().back(), (Bytes{oi::ONDREL_STATUS_REQ, 0x00}));
    // Puts all faults back to their defaults, so that the flood and the status 3 stay out of the
    // next cases.
    rig.adapter->faults() = {};
  }
  {
    SCOPED_TRACE("a Joy-Con 2 detail query passes over the acknowledgement of another sub-command");
    rig.adapter->faults().foreign_acks = 1;
    auto reply = rig.drive(c::jc2(exchange, sub(pj::Jc2SubCommand::QUERY_DETAIL), {}));
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->status, 0);
    // Parsing the payload as a detail status, on top of checking the code, shows that the reply is
    // the query's own and not the foreign acknowledgement's.
    auto detail = pj::Jc2Status::parse(reply->payload);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->state, pj::Jc2State::BothConnected);
  }
  {
    SCOPED_TRACE("a refusal is an answer, not an error");
    rig.adapter->faults().refuse_jc2 = 1;
    std::vector<std::uint8_t> on{1};
    auto reply = rig.drive(c::jc2(exchange, sub(pj::Jc2SubCommand::ACTIVATE), std::move(on)));
    ASSERT_TRUE(reply) << reply.error().message();
    // The refusal arrives as the status of a reply that holds a value: a caller that tests only
    // the expected would take it for success and must look at the status too.
    EXPECT_EQ(reply->status, 0x05);
    EXPECT_EQ(rig.adapter->info_frames().back(), (Bytes{0x07, 0x02, 0x01, 0x01}));
  }
  rig.stop();
}

TEST(DaemonExchange, FailuresAreTheClientsKinds) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(options())) << rig.log_text();
  DaemonExchange exchange;
  const c::Request stop_scan{.channel = c::Channel::jc2, .code = sub(pj::Jc2SubCommand::STOP_SCAN)};
  {
    SCOPED_TRACE("no acknowledgement within the limit");
    rig.adapter->faults().drop_replies = 1;
    // This wait runs its full length, so the limit is short here, while hang_limit elsewhere only
    // bounds a test that hangs. The error carries the limit: 50ms in, timed_out(50ms) out.
    auto reply = rig.drive(exchange.request(stop_scan, 50ms));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), E::timed_out(50ms));
  }
  {
    SCOPED_TRACE("parameters that do not fit a frame are not sent");
    // Counted before the request, because the adapter already holds frames of earlier cases; an
    // equal count afterwards shows that nothing new reached it.
    const auto before = rig.adapter->info_frames().size();
    const c::Request too_long{.channel = c::Channel::jc2, .code = 0x12, .params = Bytes(255, 0)};
    auto reply = rig.drive(exchange.request(too_long, hang_limit));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), E::unsendable("invalid frame: JC2 params too long"));
    EXPECT_EQ(rig.adapter->info_frames().size(), before);
  }
  {
    SCOPED_TRACE("the daemon goes away while the request waits for its acknowledgement");
    rig.adapter->faults().drop_replies = 1;
    const auto before = rig.adapter->info_frames().size();
    // The optional stays empty while the request is pending. The handler owns a share of it, so it
    // can still store the result if a failed assertion leaves the test first.
    auto result = std::make_shared<std::optional<Result>>();
    asio::co_spawn(rig.io, exchange.request(stop_scan, hang_limit), [result](std::exception_ptr e, Result r) {
      if (e) std::rethrow_exception(e);
      result->emplace(std::move(r));
    });
    // The adapter has the request: the exchange subscribed before it sent it.
    rig.wait_until([&] { return rig.adapter->info_frames().size() > before || result->has_value(); });
    // The text is evaluated only when the assertion fails, which is when the optional has a value,
    // so the dereferences never meet an empty one.
    ASSERT_FALSE(result->has_value()) << (**result ? "answered" : (*result)->error().message());
    // Stopped with the request still pending and hang_limit not yet used up, so the result must be
    // closed() and not a time-out.
    rig.stop();
    rig.wait_until([&] { return result->has_value(); });
    ASSERT_TRUE(result->has_value());
    ASSERT_FALSE(**result);
    EXPECT_EQ((*result)->error(), E::closed());
  }
  {
    SCOPED_TRACE("no daemon: the client's text");
    asio::io_context io;  // the rig's loop ended with the daemon
    // The same exchange object now fails at connecting, although its earlier requests were
    // answered.
    auto reply = zv::core::run_to_end(io, exchange.request(stop_scan, hang_limit));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, E::Kind::Link);
    // Only the text up to the colon is compared; the cause after it is left open.
    EXPECT_TRUE(reply.error().text.starts_with("connect daemon pipe " + bd::paths::socket_path()->string() + ": "))
        << reply.error().text;
  }
}

}  // namespace exchange_test
