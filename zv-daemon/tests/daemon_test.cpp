#include <zv/daemon/control.hpp>
#include <zv/daemon/lifecycle.hpp>
#include <zv/daemon/session.hpp>
#include <zv/daemon/supervisor.hpp>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <filesystem>
#include <sstream>

#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/client.hpp>
#include <zv/testkit/foreign_server.hpp>
#include <zv/testkit/patience.hpp>

namespace daemon_test {

namespace d = zv::daemon;
using d::lifecycle::SupervisorState;

namespace {

TEST(Lifecycle, FollowsItsTable) {
  d::lifecycle::Lifecycle l;
  auto bad = l.transition(SupervisorState::running);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid transition: stopped -> running");
  EXPECT_EQ(l.current(), SupervisorState::stopped);
  for (auto s : {SupervisorState::starting, SupervisorState::failed, SupervisorState::starting,
                 SupervisorState::running, SupervisorState::draining, SupervisorState::stopped}) {
    EXPECT_TRUE(l.transition(s)) << d::lifecycle::name(s);
  }
  EXPECT_FALSE(l.transition(SupervisorState::stopped)) << "staying put is refused";
}

TEST(Supervisor, PipeNameFollowsUid) {
  ::setenv("UID", "1001", 1);
  EXPECT_EQ(d::supervisor::default_pipe_name(), "zentravoke-1001");
  ::unsetenv("UID");
  EXPECT_EQ(d::supervisor::default_pipe_name(), "zentravoke-0");
}

class DaemonCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zv-daemon-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    d::supervisor::DaemonConfig c;
    c.pipe_name = "zentravoke-test";
    c.socket = dir_ / "zentravoke-test.sock";
    c.drain_timeout = std::chrono::milliseconds(100);
    options_.config = c;
    options_.watch_ctrl_c = false;
    options_.restart_pause = std::chrono::milliseconds(10);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Outcome {
    int status = -1;
    std::string out, err;
  };

  // Starts `args` as a task; returns where its outcome lands once the loop has run.
  std::shared_ptr<Outcome> spawn(d::control::Args args, d::control::Options o) {
    auto result = std::make_shared<Outcome>();
    asio::co_spawn(io_, [args, o, result]() -> asio::awaitable<void> {
      std::ostringstream out, err;
      result->status = co_await d::control::run(args, out, err, o);
      result->out = out.str();
      result->err = err.str();
    }, asio::detached);
    return result;
  }

  // Runs `args` to its end.
  static asio::awaitable<Outcome> command(d::control::Args args, d::control::Options o) {
    std::ostringstream out, err;
    Outcome result;
    result.status = co_await d::control::run(args, out, err, o);
    result.out = out.str();
    result.err = err.str();
    co_return result;
  }

  // Waits until a server answers at `socket` (the daemon is ready), up to the hang limit.
  asio::awaitable<bool> answers(std::filesystem::path socket) {
    const auto deadline = std::chrono::steady_clock::now() + zv::testkit::hang_limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto c = co_await zv::rpc::client::RpcClient::connect(socket);
      if (c) co_return true;
      co_await sleep(5);
    }
    co_return false;
  }

  asio::awaitable<void> sleep(int ms) {
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(ms));
    co_await t.async_wait(zv::core::use_nothrow);
  }

  std::filesystem::path dir_;
  asio::io_context io_;
  d::control::Options options_;
};

TEST_F(DaemonCommandTest, WithoutDaemon) {
  auto stop = spawn(d::control::Stop{}, options_);
  auto status = spawn(d::control::Status{}, options_);
  auto sock = spawn(d::control::Socket{}, options_);
  io_.run();
  EXPECT_EQ(stop->status, 0);
  EXPECT_EQ(stop->out, "\x1b[33mDaemon is not running.\x1b[39m\n");
  EXPECT_EQ(status->out, "\x1b[33mDaemon is not running.\x1b[39m\n");
  EXPECT_EQ(sock->out, (dir_ / "zentravoke-test.sock").string() + "\n");
}

// A daemon serves status, refuses a second start, drains after stop and ends with 0. Each step
// waits for the one before it or for the daemon's state, never for a time, so that a loaded
// machine only makes it slower.
TEST_F(DaemonCommandTest, StartStatusSecondStartStop) {
  // A session the test ends holds the drain open until its status has been seen; the bounds
  // are only there for a hang.
  options_.config->drain_timeout = zv::testkit::hang_limit;
  options_.restart_drain_limit = zv::testkit::hang_limit;
  auto registry = std::make_shared<d::session::SessionRegistry*>(nullptr);
  auto held = std::make_shared<std::shared_ptr<std::atomic<bool>>>();
  options_.on_supervisor = [registry, held](d::supervisor::Supervisor& sup) {
    d::session::Session s{.id = "held", .kind = "test"};
    *held = s.cancel;
    sup.registry().insert(std::move(s));
    *registry = &sup.registry();
  };
  const d::control::Args start = d::control::Start{.detach = true};
  auto daemon = spawn(start, options_);
  auto checks = std::make_shared<std::vector<Outcome>>();
  auto json_opts = options_;
  json_opts.json_mode = true;
  auto ready = std::make_shared<bool>(false);
  asio::co_spawn(io_, [&, checks, ready, registry]() -> asio::awaitable<void> {
    *ready = co_await answers(options_.config->socket);
    if (!*ready) co_return;
    const d::control::Args status = d::control::Status{};
    const d::control::Args second_start = d::control::Start{};
    checks->push_back(co_await command(status, options_));
    checks->push_back(co_await command(second_start, options_));
    checks->push_back(co_await command(status, json_opts));
    auto stop = spawn(d::control::Stop{}, options_);
    // Until the daemon has taken the stop request, a status still finds it running.
    const auto deadline = std::chrono::steady_clock::now() + zv::testkit::hang_limit;
    Outcome drained;
    do {
      drained = co_await command(status, options_);
    } while (drained.out.find("{\"state\":\"running\"}") != std::string::npos &&
             std::chrono::steady_clock::now() < deadline);
    checks->push_back(drained);
    if (*registry) (*registry)->finish("held", d::session::SessionState::completed);
    while (stop->status == -1 && std::chrono::steady_clock::now() < deadline) co_await sleep(5);
    checks->push_back(*stop);
  }, asio::detached);
  io_.run();
  ASSERT_TRUE(*ready) << "the daemon never answered on its socket";
  ASSERT_EQ(checks->size(), 5u);
  EXPECT_EQ((*checks)[0].out, "\x1b[32mDaemon is running\x1b[39m\n\x1b[36m{\"state\":\"running\"}\x1b[39m\n");
  EXPECT_EQ((*checks)[1].status, 5);
  EXPECT_EQ((*checks)[1].err, "\x1b[31mDaemon is already running.\x1b[39m\n");
  EXPECT_EQ((*checks)[2].out, "") << "JSON mode leaves the lines out";
  EXPECT_EQ((*checks)[2].status, 0);
  EXPECT_EQ((*checks)[3].out, "\x1b[32mDaemon is running\x1b[39m\n\x1b[36m{\"state\":\"draining\"}\x1b[39m\n");
  EXPECT_EQ((*checks)[4].out, "\x1b[32mDaemon stopping.\x1b[39m\n");
  EXPECT_EQ((*checks)[4].status, 0);
  ASSERT_TRUE(*held);
  EXPECT_TRUE(**held) << "the drain did not cancel the session";
  EXPECT_EQ(daemon->status, 0);
  EXPECT_EQ(daemon->out,
            "\x1b[33mBackground daemon not yet implemented. Running in foreground.\x1b[39m\n"
            "\x1b[36mStarting daemon on " + (dir_ / "zentravoke-test.sock").string() + "\x1b[39m\n"
            "\x1b[32mDaemon stopped.\x1b[39m\n");
}

TEST_F(DaemonCommandTest, RestartWaitsForTheOldDaemonToDrain) {
  auto first = spawn(d::control::Start{}, options_);
  auto restarted = std::make_shared<std::shared_ptr<Outcome>>();
  auto status = std::make_shared<Outcome>();
  asio::co_spawn(io_, [&, restarted, status]() -> asio::awaitable<void> {
    // Each step waits for the daemon's state, not for a time.
    const bool first_up = co_await answers(options_.config->socket);
    if (first_up) {
      *restarted = spawn(d::control::Restart{}, options_);
      const auto deadline = std::chrono::steady_clock::now() + zv::testkit::hang_limit;
      while (first->status == -1 && std::chrono::steady_clock::now() < deadline) co_await sleep(5);
      // The old daemon is gone with its socket: what answers now is the new one.
      const bool restarted_up = co_await answers(options_.config->socket);
      const d::control::Args status_args = d::control::Status{};
      if (restarted_up) *status = co_await command(status_args, options_);
    }
    spawn(d::control::Stop{}, options_);
  }, asio::detached);
  io_.run();
  EXPECT_EQ(first->status, 0);
  ASSERT_TRUE(*restarted);
  EXPECT_EQ((*restarted)->status, 0) << (*restarted)->err;
  EXPECT_NE((*restarted)->out.find("Daemon stopping."), std::string::npos);
  EXPECT_NE((*restarted)->out.find("Starting daemon on"), std::string::npos);
  EXPECT_NE(status->out.find("{\"state\":\"running\"}"), std::string::npos) << status->out;
}

// The daemon sizes its connection cap from the descriptor limit; at 68 descriptors or fewer it
// serves 4 clients at once. The limit is lowered while the daemon starts and restored after.
class FewDescriptors {
 public:
  FewDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(64, saved_.rlim_max);
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~FewDescriptors() { restore(); }
  void restore() {
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    lowered_ = false;
  }
  bool lowered() const { return lowered_; }

 private:
  rlimit saved_{};
  bool lowered_ = false;
};

// A daemon at its connection cap refuses one more client with an error reply; `status`, `stop`
// and `restart` make that refusal their error (status 1, the daemon's text, the JSON error form
// under --json), and nothing stops or starts. A call whose request cannot be written because the
// refusal already closed the connection still reads the refusal.
TEST_F(DaemonCommandTest, ARefusalByADaemonAtItsCapIsTheCommandsError) {
  options_.restart_drain_limit = zv::testkit::hang_limit;
  FewDescriptors few;
  ASSERT_TRUE(few.lowered());
  auto daemon = spawn(d::control::Start{}, options_);
  struct Seen {
    bool ready = false;
    std::size_t held = 0;
    std::vector<Outcome> refused;
    std::string broken_pipe;
    Outcome stopped;
  };
  auto seen = std::make_shared<Seen>();
  // A refused command has no stop to wait for; should one wait all the same, it gives up at
  // once instead of outliving the held clients' idle limit.
  auto refused_opts = options_;
  refused_opts.restart_drain_limit = std::chrono::milliseconds(1);
  auto json_opts = refused_opts;
  json_opts.json_mode = true;
  namespace rc = zv::rpc::client;
  asio::co_spawn(io_, [&, seen]() -> asio::awaitable<void> {
    seen->ready = co_await answers(options_.config->socket);
    few.restore();
    if (!seen->ready) co_return;
    const auto deadline = std::chrono::steady_clock::now() + zv::testkit::hang_limit;
    // Four clients that were served hold the four places (a place freed by the probe above may
    // come back a moment late, so a refused holder tries again).
    std::vector<rc::RpcClient> held;
    while (held.size() < 4 && std::chrono::steady_clock::now() < deadline) {
      auto c = co_await rc::RpcClient::connect(options_.config->socket);
      if (!c) continue;
      auto r = co_await c->call("daemon.status", std::nullopt);
      if (r && r->result) held.push_back(std::move(*c));
    }
    seen->held = held.size();
    if (held.size() < 4) co_return;
    for (const auto& [args, opts] :
         {std::pair<d::control::Args, d::control::Options>{d::control::Status{}, refused_opts},
          {d::control::Status{}, json_opts},
          {d::control::Stop{}, refused_opts},
          {d::control::Restart{}, refused_opts}})
      seen->refused.push_back(co_await command(args, opts));
    // The refusal is written and the connection closed before this client writes: once a later
    // client's refusal has come, the daemon (on this thread) has refused this one whole.
    auto late = co_await rc::RpcClient::connect(options_.config->socket);
    auto probe = co_await zv::platform::local_socket::connect(options_.config->socket);
    if (late && probe) {
      (void)co_await probe->async_wait(asio::local::stream_protocol::socket::wait_read, zv::core::use_nothrow);
      auto r = co_await late->call("daemon.status", std::nullopt);
      seen->broken_pipe = !r ? "failed: " + r.error().message()
                          : r->error ? r->error->message
                                     : "answered";
    }
    held.clear();
    // The places come free once the daemon has seen its clients go.
    do {
      seen->stopped = co_await command(d::control::Stop{}, options_);
    } while (seen->stopped.status != 0 && std::chrono::steady_clock::now() < deadline);
  }, asio::detached);
  io_.run();
  ASSERT_TRUE(seen->ready) << "the daemon never answered on its socket";
  ASSERT_EQ(seen->held, 4u);
  const std::string red = "\x1b[31mtoo many connections (limit 4)\x1b[39m\n";
  const std::vector<std::pair<const char*, Outcome>> expected{
      {"status", {1, "", red}},
      {"status --json", {1, "{\n  \"message\": \"too many connections (limit 4)\",\n  \"result\": \"error\"\n}\n", ""}},
      {"stop: no stopping line, no wait", {1, "", red}},
      {"restart: the stop fails, nothing starts", {1, "", red}},
  };
  ASSERT_EQ(seen->refused.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(seen->refused[i].status, expected[i].second.status);
    EXPECT_EQ(seen->refused[i].out, expected[i].second.out);
    EXPECT_EQ(seen->refused[i].err, expected[i].second.err);
  }
  EXPECT_EQ(seen->broken_pipe, "too many connections (limit 4)");
  EXPECT_EQ(seen->stopped.status, 0) << seen->stopped.err;
  EXPECT_EQ(daemon->status, 0) << "the one daemon ran until the last stop";
}

// Two starts that raced past the probe, or a server of another program that the probe missed:
// the later daemon cannot take the socket and ends with an error instead of idling without a
// socket, and the other server keeps its socket and its clients.
TEST_F(DaemonCommandTest, SupervisorThatCannotServeItsSocketFails) {
  namespace ls = zv::platform::local_socket;
  struct Case {
    const char* why;
    bool foreign;  // the server there is another program's, which takes no lock
    std::string error;
  };
  const auto& socket = options_.config->socket;
  const Case cases[] = {
      {"a daemon holds the name", false, "another server already serves " + socket.string()},
      {"another program's server answers there", true, "another server answers at " + socket.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::optional<ls::Listener> ours;
    std::optional<zv::testkit::ForeignServer> theirs;
    if (c.foreign) {
      theirs.emplace(socket);
    } else {
      auto l = ls::listen(io_.get_executor(), socket);
      ASSERT_TRUE(l);
      ours.emplace(std::move(*l));
    }
    d::supervisor::Supervisor sup(*options_.config);
    std::optional<std::expected<void, d::supervisor::RunError>> r;
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> { r = co_await sup.run(); }, asio::detached);
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
    ASSERT_TRUE(r) << "the daemon serves";
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().message(), c.error);
    EXPECT_EQ(sup.lifecycle().current(), SupervisorState::stopped);
    if (theirs) {
      EXPECT_TRUE(theirs->holds_path() && theirs->reached()) << "the other server lost its socket";
    }
  }
}

}  // namespace

}  // namespace daemon_test
