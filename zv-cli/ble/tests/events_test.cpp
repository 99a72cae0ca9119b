// `ble events` against a daemon socket served by the test: what the command sends, how it reads
// the acknowledgement, and which event lines it prints.
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/files.hpp>
#include <zv/cli/ble/events.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/stream.hpp>

#include "ble_fixture.hpp"

namespace zv::cli::commands::ble {
namespace events_test {

namespace ls = zv::platform::local_socket;
using testing::BleCommandTest;

class EventsCommand : public BleCommandTest {
 protected:
  // Serves one client: reads its request line into `request`, then writes `lines` and closes.
  asio::awaitable<void> serve(ls::Listener& listener, std::string lines) {
    auto client = co_await ls::accept(listener);
    if (!client) co_return;
    zv::rpc::codec::LineReader reader(*client);
    auto got = co_await reader.next(4096);
    if (got && *got) request = **got;
    co_await asio::async_write(*client, asio::buffer(lines), core::use_nothrow);
  }

  testing::Output events(std::string lines, EventsArgs args, bool json = false) {
    auto listener = ls::listen(io.get_executor(), *zv::ble_daemon::paths::socket_path());
    EXPECT_TRUE(listener) << (listener ? "" : listener.error().message());
    if (!listener) return {};
    app::Context& ctx = context(nullptr, json);
    auto out = run([&]() -> asio::awaitable<link::CmdResult<void>> {
      asio::co_spawn(io, serve(*listener, lines), asio::detached);
      co_return co_await daemon::events(ctx, args);
    });
    listener->close();
    return out;
  }

  std::string request;
};

const std::string ack = R"({"jsonrpc":"2.0","result":{"subscribed":true},"id":1})"
                        "\n";

TEST_F(EventsCommand, PrintsFilteredEventsUpToTheCount) {
  const std::string lines = ack + "\n   \nnot json\n" +
                            R"({"jsonrpc":"2.0","event":"info_rx","data":{"hex":"8301"},"ts":"t1"})"
                            "\n" +
                            R"({"jsonrpc":"2.0","event":"peripheral.subscription","data":{},"ts":"t2"})"
                            "\n" +
                            R"(  {"jsonrpc":"2.0","event":"info_rx","data":{"hex":"0501"},"ts":"t3"}  )"
                            "\n" +
                            R"({"jsonrpc":"2.0","event":"info_rx","data":{"hex":"0000"},"ts":"t4"})"
                            "\n";
  auto text = events(lines, EventsArgs{.filter = "info", .count = 2});
  EXPECT_TRUE(text.ok) << text.error;
  EXPECT_EQ(request, R"({"jsonrpc":"2.0","method":"events.subscribe","id":1})"
                     "\n");
  EXPECT_NE(text.out.find("Subscribed to daemon events (Ctrl+C to stop)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("t1  info_rx  {\"hex\":\"8301\"}\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("t3  info_rx"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("t4"), std::string::npos) << "the count was reached: " << text.out;
  EXPECT_EQ(text.out.find("subscription"), std::string::npos) << text.out;

  // JSON mode: the kept lines as received, trimmed, and nothing else; the stream's end is success.
  auto json = events(lines, EventsArgs{.filter = std::nullopt, .count = 0}, true);
  EXPECT_TRUE(json.ok) << json.error;
  EXPECT_EQ(json.out, R"({"jsonrpc":"2.0","event":"info_rx","data":{"hex":"8301"},"ts":"t1"})"
                      "\n"
                      R"({"jsonrpc":"2.0","event":"peripheral.subscription","data":{},"ts":"t2"})"
                      "\n"
                      R"({"jsonrpc":"2.0","event":"info_rx","data":{"hex":"0501"},"ts":"t3"})"
                      "\n"
                      R"({"jsonrpc":"2.0","event":"info_rx","data":{"hex":"0000"},"ts":"t4"})"
                      "\n");
}

TEST_F(EventsCommand, AcknowledgementFailures) {
  struct Case {
    const char* why;
    std::string lines;
    std::string error;
  };
  const Case cases[] = {
      {"the daemon closes before replying", "", "daemon closed before ack"},
      {"the daemon refuses",
       R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"events already subscribed on this connection"},"id":1})"
       "\n",
       "events.subscribe rejected: events already subscribed on this connection (-32600)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = events(c.lines, EventsArgs{});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.out, "");
  }
  auto garbage = events("[1,2]\n", EventsArgs{});
  EXPECT_FALSE(garbage.ok);
  EXPECT_FALSE(garbage.error.empty());
  EXPECT_EQ(garbage.out, "");
}

TEST_F(EventsCommand, NoDaemon) {
  std::filesystem::remove(*zv::ble_daemon::paths::socket_path());
  auto r = run([&] { return daemon::events(context(nullptr, false), EventsArgs{}); });
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.starts_with("connect daemon pipe ")) << r.error;
}

}  // namespace events_test
}  // namespace zv::cli::commands::ble
