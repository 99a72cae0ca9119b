#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/ble_daemon/server.hpp>
#include <zv/ble_daemon/state.hpp>

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/io_context.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <zv/ble/peripheral.hpp>
#include <zv/ble/storage/ble_log.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/patience.hpp>

namespace ble_daemon_test {

namespace bd = zv::ble_daemon;
namespace ls = zv::platform::local_socket;
using nlohmann::json;

namespace {

TEST(BleDaemonMessages, WritesAndReadsLines) {
  EXPECT_EQ(bd::rpc::write(bd::rpc::RpcRequest::make(1, "ping", json(nullptr))),
            R"({"jsonrpc":"2.0","method":"ping","params":null,"id":1})");
  EXPECT_EQ(bd::rpc::write(bd::rpc::RpcResponse::success(std::nullopt, json(nullptr))), R"({"jsonrpc":"2.0","result":null})");
  json data = json::object();
  data["b"] = 1;
  data["a"] = 2;
  auto ev = bd::rpc::RpcEvent::make("x", data);
  const auto text = bd::rpc::write(ev);
  EXPECT_TRUE(text.starts_with(R"({"jsonrpc":"2.0","event":"x","data":{"a":2,"b":1},"ts":")")) << text;
  EXPECT_TRUE(text.ends_with("+00:00\"}")) << text;

  struct Case {
    const char* why;
    const char* line;
    const char* error_part;  // empty: reads
  };
  const Case cases[] = {
      {"other version text", R"({"jsonrpc":"1.0","method":"m","id":7})", ""},
      {"extra member", R"({"jsonrpc":"2.0","method":"m","extra":[1]})", ""},
      {"no jsonrpc", R"({"method":"m"})", "missing field `jsonrpc`"},
      {"method not a text", R"({"jsonrpc":"2.0","method":5})", "invalid type"},
      {"two objects", R"({"jsonrpc":"2.0","method":"m"} {})", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = bd::rpc::read_request(c.line);
    if (*c.error_part == 0) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message().find(c.error_part), std::string::npos) << r.error().message();
    }
  }
  auto null_id = bd::rpc::read_request(R"({"jsonrpc":"2.0","method":"m","id":null})");
  ASSERT_TRUE(null_id);
  EXPECT_FALSE(null_id->id);
}

TEST(BleDaemonState, LinkAndSummary) {
  bd::state::DaemonState st({.local_name = "zv"});
  EXPECT_FALSE(st.advertised_uuid_text());
  EXPECT_EQ(st.device_mode(), zv::ble::DeviceMode::Kbm);
  auto fresh = st.subscribed_chars();
  EXPECT_FALSE(fresh.connected);
  EXPECT_FALSE(fresh.last_subscription_change_at);
  for (const char* c : {"b", "a", "ab", "a"}) st.record_subscription(c, true);
  st.record_subscription("zz", false);
  auto snap = st.subscribed_chars();
  EXPECT_EQ(snap.subscribed_chars, (std::vector<std::string>{"a", "ab", "b"}));
  EXPECT_TRUE(snap.connected);
  EXPECT_TRUE(snap.last_subscription_change_at);

  // A peripheral running on the in-process GATT server, as the daemon's start-up stores it.
  asio::io_context io;
  auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  namespace pw = zv::ble::peripheral_host;
  pw::PeripheralConfig cfg{.local_name = "zv", .session_key = {1, 2, 3, 4, 5, 6, 7, 8}};
  auto handle = zv::core::run_to_end(io, pw::start_peripheral(cfg, ble->gatt_server(), io.get_executor()));
  ASSERT_TRUE(handle);
  st.set_peripheral(std::make_shared<const pw::PeripheralHandle>(*handle));
  st.set_device_mode(zv::ble::DeviceMode::Xbox360);
  auto sum = st.advertised_uuid_text();
  ASSERT_TRUE(sum);
  EXPECT_EQ(sum->advertised_uuid, "ac7fa82c-acc0-4dc1-0102-030405060708");
  EXPECT_EQ(sum->device_id, "");
  EXPECT_FALSE(sum->bonded);
  EXPECT_EQ(sum->device_mode, "xbox360");
  EXPECT_EQ(sum->local_name, "zv");

  // The peripheral logged its start; the log is the test's, not the user's.
  const auto log = zv::ble::storage::ble_log::log_settings();
  EXPECT_TRUE(std::filesystem::exists(log));
  // The test's home may itself lie under the user's (a TMPDIR in the home folder): what must not
  // be written to is the user's own folder of the program.
  const auto* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_NE(std::filesystem::path(home), std::filesystem::path(user->pw_dir));
  EXPECT_TRUE(log.string().starts_with(std::string(home) + "/")) << log;
  EXPECT_FALSE(log.string().starts_with(std::string(user->pw_dir) + "/.zentravoke/")) << log;
}

TEST(BleDaemonState, SlowReceiverLearnsHowManyEventsItLost) {
  bd::state::DaemonState st({});
  auto rx = st.subscribe_events();
  for (int i = 0; i < 600; ++i) st.publish(bd::rpc::RpcEvent::make("e", json(i)));
  auto first = rx.try_recv();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind, zv::core::BroadcastError::Kind::lagged);
  EXPECT_EQ(first.error().skipped, 88u);
  auto oldest = rx.try_recv();
  ASSERT_TRUE(oldest);
  EXPECT_EQ(oldest->data, json(88));
}

TEST(BleDaemonFiles, PidFileParsing) {
  struct Case {
    const char* why;
    const char* text;
    std::optional<std::uint32_t> pid;
  };
  const Case cases[] = {
      {"padded", " 1234\r\n", 1234}, {"plus sign", "+1234", 1234},   {"zero", "0", 0},
      {"minus", "-1", std::nullopt},  {"inner space", "12 34", std::nullopt}, {"hex", "0x10", std::nullopt},
      {"empty", "", std::nullopt},    {"too big", "4294967296", std::nullopt}, {"max", "4294967295", 4294967295u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(bd::pidfile::parse_pid(c.text), c.pid);
  }
  char tmpl[] = "/tmp/zv-pid-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::filesystem::path dir = tmpl;
  auto pid = dir / "ble-daemon.pid";
  EXPECT_FALSE(bd::pidfile::is_running(pid));
  ASSERT_TRUE(bd::pidfile::write_current_pid(pid));
  EXPECT_TRUE(bd::pidfile::is_running(pid));
  // A pid file that names a process which is not this program is never obeyed.
  EXPECT_FALSE(bd::pidfile::terminate_process(1));
  EXPECT_FALSE(bd::pidfile::terminate_process(0));
  bd::pidfile::remove(pid);
  bd::pidfile::remove(pid);
  EXPECT_FALSE(bd::pidfile::read_pid(pid));
  // The bound of the file is the bound of its text: one byte more and it is not read at all.
  {
    std::ofstream(pid, std::ios::trunc) << std::string(bd::pidfile::max_pid_file_bytes - 2, ' ') << "\f7";
    EXPECT_EQ(bd::pidfile::read_pid(pid), 7u);
    std::ofstream(pid, std::ios::trunc) << std::string(bd::pidfile::max_pid_file_bytes - 1, ' ') << "\f7";
    EXPECT_FALSE(bd::pidfile::read_pid(pid)) << "a file of 64 bytes is longer than a pid file";
    bd::pidfile::remove(pid);
  }
  // A link planted as the pid file is replaced, not written through.
  const auto elsewhere = dir / "elsewhere";
  std::ofstream(elsewhere) << "precious";
  std::filesystem::create_symlink(elsewhere, pid);
  ASSERT_TRUE(bd::pidfile::write_current_pid(pid));
  EXPECT_FALSE(std::filesystem::is_symlink(pid));
  EXPECT_TRUE(bd::pidfile::is_running(pid));
  std::ifstream kept(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
  // A FIFO planted as the pid file is no daemon, and asking does not wait for a writer.
  bd::pidfile::remove(pid);
  ASSERT_EQ(::mkfifo(pid.c_str(), 0600), 0);
  EXPECT_FALSE(bd::pidfile::read_pid(pid));
  EXPECT_FALSE(bd::pidfile::is_running(pid));
  std::filesystem::remove_all(dir);
}

class BleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zv-bled-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    path_ = *ls::socket_path(bd::paths::pipe_name());
    state_ = std::make_shared<bd::state::DaemonState>(bd::state::DaemonOptions{.local_name = "zv"});
    shutdown_ = std::make_shared<bd::server::ShutdownSignal>();
    auto listener = ls::listen(io_.get_executor(), path_);
    ASSERT_TRUE(listener) << listener.error().message();
    listener_.emplace(std::move(*listener));
    auto st = state_;
    // A dispatcher with methods of its own: publish n events; hold until the test lets go.
    bd::server::Dispatch dispatch =
        [st, started = hold_started_, release = hold_release_,
         cut = hold_cut_](bd::server::DispatchContext& ctx) -> asio::awaitable<std::expected<json, bd::rpc::RpcError>> {
      if (ctx.method == "hold") {
        started->notify_one();
        auto released = co_await release->wait();
        if (!released) cut->notify_one();
        co_return json("held");
      }
      if (ctx.method == "slow") {
        asio::steady_timer t(ctx.executor, std::chrono::milliseconds(50));
        co_await t.async_wait(zv::core::use_nothrow);
        co_return json("late");
      }
      if (ctx.method == "publish") {
        const int n = ctx.params ? ctx.params->get<int>() : 1;
        for (int i = 0; i < n; ++i) st->publish(bd::rpc::RpcEvent::make("tick", json(i)));
        co_return json(n);
      }
      co_return std::unexpected(bd::rpc::RpcError::make(-32601, "unknown method: " + ctx.method));
    };
    auto sink = [this](bd::server::LogLevel level, std::string text) {
      std::lock_guard lk(log_m_);
      logs_.push_back({level, std::move(text)});
    };
    asio::co_spawn(io_, bd::server::accept_loop(*listener_, state_, shutdown_, dispatch, sink, limits()),
                   asio::detached);
  }
  // What the server under test lets its clients hold.
  virtual bd::server::ServerLimits limits() const { return {}; }
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& [l, t] : logs_) std::fprintf(stderr, "log %d: %s\n", static_cast<int>(l), t.c_str());
    }
    // The signal wakes only current waiters: let the accept loop reach its wait first.
    io_.restart();
    io_.poll();
    shutdown_->notify_waiters();
    io_.run();
    listener_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Sends `wire` on a new connection and reads `lines` lines back (fewer if it closes).
  static asio::awaitable<std::vector<std::string>> exchange(std::filesystem::path path, std::string wire, int lines) {
    std::vector<std::string> out;
    auto s = co_await ls::connect(path);
    if (!s) co_return out;
    co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
    // The end of input lets the server serve a last line that has no line feed.
    std::error_code ignored;
    s->shutdown(ls::Socket::shutdown_send, ignored);
    std::string buf;
    for (int i = 0; i < lines; ++i) {
      auto [ec, n] = co_await asio::async_read_until(*s, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
      if (ec) break;
      out.push_back(buf.substr(0, n - 1));
      buf.erase(0, n);
    }
    co_return out;
  }

  // What the daemon sends until it ends the connection, and whether it did so within 10 s.
  static asio::awaitable<std::pair<std::string, bool>> rest_until_closed(ls::Socket& s) {
    using namespace asio::experimental::awaitable_operators;
    std::string buf;
    asio::steady_timer bound(co_await asio::this_coro::executor, std::chrono::seconds(10));
    auto read_to_end = asio::async_read(s, asio::dynamic_buffer(buf), zv::core::use_nothrow);
    auto first = co_await (std::move(read_to_end) || bound.async_wait(zv::core::use_nothrow));
    co_return std::pair{buf, first.index() == 0};
  }

  template <class F>
  auto client(F make) {
    std::optional<typename decltype(make())::value_type> out;
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
      out.emplace(co_await make());
      shutdown_->notify_waiters();
    }, asio::detached);
    io_.run();
    io_.restart();
    return std::move(*out);
  }

  bool logged(bd::server::LogLevel level, std::string_view prefix) { return count_logged(level, prefix) > 0; }
  int count_logged(bd::server::LogLevel level, std::string_view prefix) {
    std::lock_guard lk(log_m_);
    int n = 0;
    for (const auto& [l, t] : logs_) n += l == level && t.starts_with(prefix);
    return n;
  }
  std::vector<std::string> lines_logged(std::string_view prefix) {
    std::lock_guard lk(log_m_);
    std::vector<std::string> out;
    for (const auto& [l, t] : logs_)
      if (t.starts_with(prefix)) out.push_back(t);
    return out;
  }

  std::filesystem::path dir_, path_;
  asio::io_context io_;
  std::optional<ls::Listener> listener_;
  std::shared_ptr<bd::state::DaemonState> state_;
  std::shared_ptr<bd::server::ShutdownSignal> shutdown_;
  std::shared_ptr<zv::core::Notify> hold_started_ = std::make_shared<zv::core::Notify>();
  std::shared_ptr<zv::core::Notify> hold_release_ = std::make_shared<zv::core::Notify>();
  std::shared_ptr<zv::core::Notify> hold_cut_ = std::make_shared<zv::core::Notify>();  // a hold ended unreleased
  std::mutex log_m_;
  std::vector<std::pair<bd::server::LogLevel, std::string>> logs_;
};

TEST_F(BleServerTest, PipelinedLinesCrlfBlankAndBadJson) {
  auto replies = client([&] {
    return exchange(path_,
                    "{\"jsonrpc\":\"2.0\",\"method\":\"publish\",\"params\":0,\"id\":7}\r\n"
                    "   \n"
                    "{not json\n"
                    "{\"jsonrpc\":\"2.0\",\"method\":\"nope\",\"id\":\"a\"}\n"
                    "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}",
                    4);
  });
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0], R"({"jsonrpc":"2.0","result":0,"id":7})");
  EXPECT_TRUE(replies[1].starts_with(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error: )")) << replies[1];
  EXPECT_EQ(replies[1].find("\"id\""), std::string::npos);
  EXPECT_EQ(replies[2], R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"unknown method: nope"},"id":"a"})");
  EXPECT_TRUE(replies[3].starts_with(R"({"jsonrpc":"2.0","result":{"uptime_ms":)")) << replies[3];
}

// A line that is not UTF-8 ends the connection. One over the bound ends it too, but the client
// is told why first (a JSON-RPC error without id), also when it is still writing the rest.
TEST_F(BleServerTest, InvalidUtf8AndOverlongLinesEndTheConnection) {
  auto replies = client([&]() -> asio::awaitable<std::pair<std::vector<std::string>, std::vector<std::string>>> {
    auto bad = co_await exchange(path_, "\xff\xfe\n{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n", 2);
    auto longer = co_await exchange(
        path_, std::string(bd::server::max_line + 2, 'a') + "\n{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n", 2);
    co_return std::pair{bad, longer};
  });
  EXPECT_EQ(replies.first.size(), 0u);
  ASSERT_EQ(replies.second.size(), 1u) << "nothing is served after the refusal";
  EXPECT_EQ(replies.second[0],
            R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"request line longer than 1048576 bytes"}})");
  EXPECT_TRUE(logged(bd::server::LogLevel::warn, "read error: stream did not contain valid UTF-8"));
  EXPECT_TRUE(logged(bd::server::LogLevel::warn, "read error: line longer"));
}

TEST_F(BleServerTest, ManyClientsAtOnce) {
  auto ok = client([&]() -> asio::awaitable<int> {
    auto ex = co_await asio::this_coro::executor;
    auto good = std::make_shared<int>(0), done = std::make_shared<int>(0);
    for (int i = 0; i < 20; ++i) {
      asio::co_spawn(ex, [this, good, done]() -> asio::awaitable<void> {
        std::string wire;
        for (int k = 0; k < 5; ++k) wire += "{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":" + std::to_string(k) + "}\n";
        auto r = co_await exchange(path_, wire, 5);
        if (r.size() == 5 && r[4].ends_with("\"id\":4}")) ++*good;
        ++*done;
      }, asio::detached);
    }
    while (*done < 20) {
      asio::steady_timer t(ex, std::chrono::milliseconds(5));
      co_await t.async_wait(zv::core::use_nothrow);
    }
    co_return *good;
  });
  EXPECT_EQ(ok, 20);
}

// A subscriber that does not read while 600 events are published learns, once it reads, that
// 88 were lost, then gets the oldest one still held; the publisher never waited for it.
TEST_F(BleServerTest, SlowSubscriberGetsLagged) {
  auto lines = client([&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    auto s = co_await ls::connect(path_);
    if (!s) co_return out;
    std::string sub = "{\"jsonrpc\":\"2.0\",\"method\":\"events.subscribe\",\"id\":1}\n"
                      "{\"jsonrpc\":\"2.0\",\"method\":\"events.subscribe\",\"id\":2}\n";
    co_await asio::async_write(*s, asio::buffer(sub), zv::core::use_nothrow);
    std::string buf;
    for (int i = 0; i < 2; ++i) {
      auto [ec, n] = co_await asio::async_read_until(*s, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
      if (ec) co_return out;
      out.push_back(buf.substr(0, n - 1));
      buf.erase(0, n);
    }
    // Events are published from another connection; the forwarder gets them all at once, as
    // a subscriber that is far behind would.
    for (int i = 0; i < 600; ++i) state_->publish(bd::rpc::RpcEvent::make("tick", json(i)));
    for (int i = 0; i < 2; ++i) {
      auto [ec, n] = co_await asio::async_read_until(*s, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
      if (ec) break;
      out.push_back(buf.substr(0, n - 1));
      buf.erase(0, n);
    }
    co_return out;
  });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], R"({"jsonrpc":"2.0","result":{"subscribed":true},"id":1})");
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"events already subscribed on this connection"},"id":2})");
  EXPECT_TRUE(lines[2].starts_with(R"({"jsonrpc":"2.0","event":"events.lagged","data":{"skipped":88},"ts":")")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with(R"({"jsonrpc":"2.0","event":"tick","data":88,)")) << lines[3];
}

TEST_F(BleServerTest, ShutdownClosesIdleConnectionsAndAnswersTheRequester) {
  auto result = client([&]() -> asio::awaitable<std::pair<std::vector<std::string>, bool>> {
    auto idle = co_await ls::connect(path_);
    auto r = co_await exchange(path_, "{\"jsonrpc\":\"2.0\",\"method\":\"shutdown\",\"id\":1}\n", 1);
    bool idle_closed = false;
    if (idle) {
      std::string buf;
      auto [ec, n] = co_await asio::async_read_until(*idle, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
      (void)n;
      idle_closed = ec == asio::error::eof;
    }
    co_return std::pair{r, idle_closed};
  });
  ASSERT_EQ(result.first.size(), 1u);
  EXPECT_EQ(result.first[0], R"({"jsonrpc":"2.0","result":{"ok":true},"id":1})");
  EXPECT_TRUE(result.second);
  EXPECT_TRUE(logged(bd::server::LogLevel::debug, "connection closing due to daemon shutdown"));
}

// A shutdown raised while a request runs lets that request finish and be answered; then the
// connection ends and takes no further request, even one the client had already sent.
TEST_F(BleServerTest, ShutdownAnswersTheRequestInFlightAndTakesNoMore) {
  auto result = client([&]() -> asio::awaitable<std::pair<std::string, bool>> {
    auto s = co_await ls::connect(path_);
    if (!s) co_return std::pair{std::string(), false};
    std::string wire =
        "{\"jsonrpc\":\"2.0\",\"method\":\"hold\",\"id\":1}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":2}\n";
    co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
    // Once the request runs, the shutdown comes from another connection; then the request ends.
    (void)co_await hold_started_->wait();
    auto stop = co_await exchange(path_, "{\"jsonrpc\":\"2.0\",\"method\":\"shutdown\",\"id\":9}\n", 1);
    hold_release_->notify_one();
    if (stop.size() != 1) co_return std::pair{std::string("no shutdown reply"), false};
    co_return co_await rest_until_closed(*s);
  });
  EXPECT_EQ(result.first, "{\"jsonrpc\":\"2.0\",\"result\":\"held\",\"id\":1}\n");
  EXPECT_TRUE(result.second) << "the connection stayed open after the shutdown";
}

// A stopping daemon refuses what it no longer takes, and each refusal names the request it
// refuses by that request's id, so that a client with several sent can tell which went
// unserved; the id is null when the line held none that could be read.
TEST_F(BleServerTest, AStoppingDaemonsRefusalNamesItsRequest) {
  struct Case {
    const char* why;
    std::string line;
    std::string id;
  };
  const Case cases[] = {
      {"a number", R"({"jsonrpc":"2.0","method":"ping","id":7})", "7"},
      {"a text", R"({"jsonrpc":"2.0","method":"publish","params":1,"id":"c3-41"})", R"("c3-41")"},
      {"no id", R"({"jsonrpc":"2.0","method":"ping"})", "null"},
      {"a line that is no request", R"({"jsonrpc":"2.0","method":5,"id":9})", "null"},
      {"a line that is no JSON", R"({"jsonrpc":"2.0","id":)", "null"},
  };
  state_->stop_requests();
  auto replies = client([&]() -> asio::awaitable<std::vector<std::vector<std::string>>> {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : cases) out.push_back(co_await exchange(path_, c.line + "\n", 2));
    co_return out;
  });
  ASSERT_EQ(replies.size(), std::size(cases));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(cases[i].why);
    ASSERT_EQ(replies[i].size(), 1u) << "one refusal, then the end of the connection";
    EXPECT_EQ(replies[i][0],
              R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"daemon is shutting down"},"id":)" + cases[i].id + "}");
  }
}

// The client sends its last request without a line feed and ends its side: the request is
// served and the daemon ends the connection, without waiting for the client to close.
TEST_F(BleServerTest, EndOfInputAfterAnUnterminatedLineEndsTheConnection) {
  auto result = client([&]() -> asio::awaitable<std::pair<std::string, bool>> {
    auto s = co_await ls::connect(path_);
    if (!s) co_return std::pair{std::string(), false};
    std::string wire = "{\"jsonrpc\":\"2.0\",\"method\":\"publish\",\"params\":0,\"id\":3}";
    co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
    std::error_code ignored;
    s->shutdown(ls::Socket::shutdown_send, ignored);
    co_return co_await rest_until_closed(*s);
  });
  EXPECT_EQ(result.first, "{\"jsonrpc\":\"2.0\",\"result\":0,\"id\":3}\n");
  EXPECT_TRUE(result.second) << "the daemon kept the connection open";
}

// The client leaves while its method runs: no reply is written, and the end is logged as a
// hang-up, not as a connection error.
TEST_F(BleServerTest, ClientLeavingMidRequestIsAHangup) {
  client([&]() -> asio::awaitable<int> {
    auto s = co_await ls::connect(path_);
    if (!s) co_return 0;
    std::string wire = "{\"jsonrpc\":\"2.0\",\"method\":\"slow\",\"id\":1}\n";
    co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
    s->close();
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(150));
    co_await t.async_wait(zv::core::use_nothrow);
    co_return 1;
  });
  EXPECT_TRUE(logged(bd::server::LogLevel::debug, "client hangup: "));
  EXPECT_FALSE(logged(bd::server::LogLevel::warn, "connection error: "));
}

// A client that leaves cuts short the wait its request is in (here one that would last until
// the test lets go), so a client gone holds nothing of the daemon. One that only ended its
// sending side still waits for its answer, and gets it.
TEST_F(BleServerTest, AClientThatLeavesCancelsItsRequest) {
  auto result = client([&]() -> asio::awaitable<std::pair<bool, std::vector<std::string>>> {
    auto s = co_await ls::connect(path_);
    if (!s) co_return std::pair{false, std::vector<std::string>{}};
    std::string wire = "{\"jsonrpc\":\"2.0\",\"method\":\"hold\",\"id\":1}\n";
    co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
    (void)co_await hold_started_->wait();
    s->close();
    // The watchdog's bound (a hang) is far past what the cut needs.
    const std::error_code hung = std::make_error_code(std::errc::timed_out);
    auto waited = co_await zv::core::with_timeout(hold_cut_->wait(), zv::testkit::hang_limit, hung);
    auto half_closed = co_await exchange(path_, "{\"jsonrpc\":\"2.0\",\"method\":\"slow\",\"id\":2}\n", 1);
    co_return std::pair{waited.has_value(), half_closed};
  });
  EXPECT_TRUE(result.first) << "the request of the client that left ran on";
  ASSERT_EQ(result.second.size(), 1u);
  EXPECT_EQ(result.second[0], R"({"jsonrpc":"2.0","result":"late","id":2})");
  EXPECT_TRUE(logged(bd::server::LogLevel::debug, "client hangup: client left while its request ran"));
}

// Lines a client can cause at will (here a bad line per connection) are folded once they
// repeat: the first few pass, the count of the rest comes as one line.
class BleServerRepeatsTest : public BleServerTest {
 protected:
  bd::server::ServerLimits limits() const override {
    bd::server::ServerLimits l;
    l.repeats = {.burst = 3, .window = std::chrono::hours(1)};
    return l;
  }
};

TEST_F(BleServerRepeatsTest, RepeatedClientErrorsAreFolded) {
  constexpr int clients = 40;
  auto ended = client([&]() -> asio::awaitable<int> {
    int n = 0;
    for (int i = 0; i < clients; ++i) {
      auto r = co_await exchange(path_, "\xff\n", 1);
      n += r.empty();
    }
    co_return n;
  });
  EXPECT_EQ(ended, clients);
  // The accept loop has ended (the fixture's client helper raises the shutdown): what it held
  // is written.
  const auto lines = lines_logged("read error: ");
  ASSERT_EQ(lines.size(), 4u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(lines[static_cast<std::size_t>(i)], "read error: stream did not contain valid UTF-8");
  EXPECT_EQ(lines[3], "read error: … (37 more like this)");
  EXPECT_EQ(count_logged(bd::server::LogLevel::warn, "read error: "), 4);
}

// A server that may serve 4 clients at once refuses the fifth at once, saying why; a place
// comes free when a client leaves. Half the places at most may hold an event subscription.
class BleServerCapTest : public BleServerTest {
 protected:
  bd::server::ServerLimits limits() const override {
    bd::server::ServerLimits l;
    l.max_connections = 4;
    l.idle_limit = std::chrono::hours(1);
    return l;
  }
};

TEST_F(BleServerCapTest, ConnectionsPastTheCapAreRefusedAtOnce) {
  struct Seen {
    std::string refused;  // what the fifth client read before its end
    bool refused_closed = false;
    std::vector<std::string> subscriptions;
    std::vector<std::string> later;  // a client served once a place came free
  };
  auto seen = client([&]() -> asio::awaitable<Seen> {
    Seen out;
    std::vector<ls::Socket> held;
    for (int i = 0; i < 4; ++i) {
      auto s = co_await ls::connect(path_);
      if (!s) co_return out;
      held.push_back(std::move(*s));
    }
    // Each place is taken once its client is served; the subscriptions show it.
    const std::string subscribe = "{\"jsonrpc\":\"2.0\",\"method\":\"events.subscribe\",\"id\":1}\n";
    for (int i = 0; i < 3; ++i) {
      auto& s = held[static_cast<std::size_t>(i)];
      co_await asio::async_write(s, asio::buffer(subscribe), zv::core::use_nothrow);
      std::string buf;
      auto [ec, n] = co_await asio::async_read_until(s, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
      out.subscriptions.push_back(ec ? "read: " + ec.message() : buf.substr(0, n - 1));
    }
    auto fifth = co_await ls::connect(path_);
    if (!fifth) co_return out;
    auto [text, closed] = co_await rest_until_closed(*fifth);
    out.refused = text;
    out.refused_closed = closed;
    // A client leaves; the next one finds its place, once the server has seen it go.
    held.back().close();
    held.pop_back();
    for (int attempt = 0; attempt < 1000 && out.later.empty(); ++attempt) {
      auto r = co_await exchange(path_, "{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":5}\n", 1);
      if (!r.empty() && r[0].find("too many connections") == std::string::npos) out.later = r;
    }
    co_return out;
  });
  ASSERT_EQ(seen.subscriptions.size(), 3u);
  EXPECT_EQ(seen.subscriptions[0], R"({"jsonrpc":"2.0","result":{"subscribed":true},"id":1})");
  EXPECT_EQ(seen.subscriptions[1], R"({"jsonrpc":"2.0","result":{"subscribed":true},"id":1})");
  EXPECT_EQ(seen.subscriptions[2],
            R"x({"jsonrpc":"2.0","error":{"code":-32600,"message":"too many event subscriptions (limit 2)"},"id":1})x");
  EXPECT_EQ(seen.refused,
            "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32600,\"message\":\"too many connections (limit 4)\"}}\n");
  EXPECT_TRUE(seen.refused_closed);
  ASSERT_EQ(seen.later.size(), 1u);
  EXPECT_TRUE(seen.later[0].starts_with(R"({"jsonrpc":"2.0","result":{"uptime_ms":)")) << seen.later[0];
  EXPECT_TRUE(logged(bd::server::LogLevel::warn, "refused a client: too many connections (limit 4)"));
}

// A connection that sends no request within the idle limit is closed; one that subscribed
// waits for events and stays; a client that sends at once is served.
class BleServerIdleTest : public BleServerTest {
 protected:
  bd::server::ServerLimits limits() const override {
    bd::server::ServerLimits l;
    l.idle_limit = std::chrono::milliseconds(250);
    return l;
  }
};

TEST_F(BleServerIdleTest, IdleConnectionsAreClosedSubscribersStay) {
  struct Seen {
    std::string subscribed;
    std::pair<std::string, bool> idle;  // what the idle client read, and whether it ended
    std::string event;                  // what the subscriber got after the idle client's end
    std::vector<std::string> prompt;
  };
  auto seen = client([&]() -> asio::awaitable<Seen> {
    Seen out;
    auto sub = co_await ls::connect(path_);
    if (!sub) co_return out;
    const std::string subscribe = "{\"jsonrpc\":\"2.0\",\"method\":\"events.subscribe\",\"id\":1}\n";
    co_await asio::async_write(*sub, asio::buffer(subscribe), zv::core::use_nothrow);
    std::string buf;
    auto [ec, n] = co_await asio::async_read_until(*sub, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
    if (ec) co_return out;
    out.subscribed = buf.substr(0, n - 1);
    buf.erase(0, n);
    // Its subscription came before this client connected, so its limit, had it one, would
    // have passed first.
    auto idle = co_await ls::connect(path_);
    if (!idle) co_return out;
    out.idle = co_await rest_until_closed(*idle);
    state_->publish(bd::rpc::RpcEvent::make("tick", json(1)));
    auto [ec2, n2] = co_await asio::async_read_until(*sub, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
    if (!ec2) out.event = buf.substr(0, n2 - 1);
    out.prompt = co_await exchange(path_, "{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":2}\n", 1);
    co_return out;
  });
  EXPECT_EQ(seen.subscribed, R"({"jsonrpc":"2.0","result":{"subscribed":true},"id":1})");
  EXPECT_EQ(seen.idle.first, "") << "an idle connection is closed without a word";
  EXPECT_TRUE(seen.idle.second) << "the idle connection was left open";
  EXPECT_TRUE(seen.event.starts_with(R"({"jsonrpc":"2.0","event":"tick","data":1,)")) << seen.event;
  ASSERT_EQ(seen.prompt.size(), 1u);
  EXPECT_TRUE(seen.prompt[0].ends_with(R"("id":2})")) << seen.prompt[0];
  EXPECT_TRUE(logged(bd::server::LogLevel::debug, "closing idle connection: no request for 250ms"));
}

TEST_F(BleServerTest, SecondServerOnTheSameNameIsRefused) {
  auto second = ls::listen(io_.get_executor(), path_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ls::LocalError::Kind::in_use);
}

}  // namespace

}  // namespace ble_daemon_test
