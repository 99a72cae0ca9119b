// The daemon client's event subscription against a scripted server on a real local socket: what
// the subscriber makes of each answer the daemon may give.
#include <zv/ble_daemon/client.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/testkit/temp_home.hpp>

namespace client_test {

namespace bd = zv::ble_daemon;
namespace ls = zv::platform::local_socket;

// What the subscriber saw: "ok" or the subscription's error, then each line `next` gave, "<end>"
// at the end of the stream or "<error> text".
struct Seen {
  std::string subscribed;
  std::vector<std::string> lines;
  std::string request;  // the line the server received
  bool operator==(const Seen&) const = default;
};

// Answers one connection with `script` after its first line, then closes it.
asio::awaitable<std::string> serve_once(ls::Listener& listener, std::string script) {
  auto socket = co_await ls::accept(listener);
  if (!socket) co_return "accept: " + socket.error().message();
  std::string buf;
  auto [ec, n] = co_await asio::async_read_until(*socket, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
  if (ec) co_return "read: " + ec.message();
  co_await asio::async_write(*socket, asio::buffer(script), zv::core::use_nothrow);
  co_return buf.substr(0, n);
}

asio::awaitable<Seen> subscribe_and_read() {
  Seen seen;
  auto subscription = co_await bd::client::subscribe("closed before the ack");
  if (!subscription) {
    seen.subscribed = subscription.error();
    co_return seen;
  }
  seen.subscribed = "ok";
  for (;;) {
    auto line = co_await subscription->next();
    if (!line) {
      seen.lines.push_back("<error> " + line.error());
      co_return seen;
    }
    if (!*line) {
      seen.lines.push_back("<end>");
      co_return seen;
    }
    seen.lines.push_back(std::move(**line));
  }
}

// The daemon's socket in the test home, as the daemon rig places it; the caller's folder again
// afterwards.
class RuntimeDir {
 public:
  RuntimeDir() {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) old_ = v;
    ::setenv("XDG_RUNTIME_DIR", zv::testkit::test_home().path().c_str(), 1);
  }
  ~RuntimeDir() {
    if (old_)
      ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  std::optional<std::string> old_;
};

TEST(EventSubscription, EachAnswerOfTheDaemon) {
  const RuntimeDir runtime;
  const std::string ack = R"({"jsonrpc":"2.0","result":{"subscribed":true},"id":1})"
                          "\n";
  struct Case {
    const char* why;
    std::string script;
    Seen expected;  // without the request
  };
  const Case cases[] = {
      {"the daemon closed before it acknowledged: the caller's words", "", {"closed before the ack", {}, ""}},
      {"the daemon refused",
       R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"events already subscribed on this connection"},"id":1})"
       "\n",
       {"events.subscribe rejected: events already subscribed on this connection (-32600)", {}, ""}},
      {"each event line without its line end, the unfinished last one at the close",
       ack + "{\"event\":\"a\"}\r\n\n{\"event\":\"b\"}\n{\"event\":\"c\"}",
       {"ok", {R"({"event":"a"})", "", R"({"event":"b"})", R"({"event":"c"})", "<end>"}, ""}},
      {"an event line past its bound of 1 MiB",
       ack + std::string((std::size_t{1} << 20) + 1, 'x'),
       {"ok", {"<error> line too long"}, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context io;
    auto listener = ls::listen(io.get_executor(), *bd::paths::socket_path());
    ASSERT_TRUE(listener) << listener.error().message();
    auto both = [&]() -> asio::awaitable<Seen> {
      using namespace asio::experimental::awaitable_operators;
      auto [request, seen] = co_await (serve_once(*listener, c.script) && subscribe_and_read());
      seen.request = std::move(request);
      co_return seen;
    };
    const Seen seen = zv::core::run_to_end(io, both());
    auto request = bd::rpc::read_request(seen.request);
    ASSERT_TRUE(request) << seen.request;
    EXPECT_EQ(request->method, "events.subscribe");
    EXPECT_EQ(seen.subscribed, c.expected.subscribed);
    EXPECT_EQ(seen.lines, c.expected.lines);
  }
  // No daemon: the socket's own error.
  asio::io_context io;
  const Seen seen = zv::core::run_to_end(io, subscribe_and_read());
  EXPECT_TRUE(seen.subscribed.starts_with("connect daemon pipe " + bd::paths::socket_path()->string() + ": "))
      << seen.subscribed;
}

}  // namespace client_test
