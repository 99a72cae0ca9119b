#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/platform/process.hpp>
#include <zv/testkit/foreign_server.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/program_runner.hpp>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <asio/co_spawn.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace local_socket_test {

namespace ls = zv::platform::local_socket;

namespace {

class LocalSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zv-ls-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  template <class F>
  auto run(F make) {
    return zv::core::run_to_end(io_, make());
  }

  std::filesystem::path dir_;
  asio::io_context io_;
};

TEST_F(LocalSocketTest, PathLivesInTheRuntimeFolder) {
  auto p = ls::socket_path("zentravoke-7");
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(*p, dir_ / "zentravoke-7.sock");
}

TEST_F(LocalSocketTest, ServerSocketIsPrivateAndUnique) {
  auto path = *ls::socket_path("unique");
  auto first = ls::listen(io_.get_executor(), path);
  ASSERT_TRUE(first) << first.error().message();
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(ls::exists(path));

  auto second = ls::listen(io_.get_executor(), path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, ls::LocalError::Kind::in_use);

  first->close();
  EXPECT_FALSE(ls::exists(path)) << "the server removes its socket when it stops";
  auto third = ls::listen(io_.get_executor(), path);
  EXPECT_TRUE(third) << "the name is free again";
}

TEST_F(LocalSocketTest, ConnectReportsMissingAndStaleServers) {
  auto path = *ls::socket_path("absent");
  auto r = run([&] { return ls::connect(path); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ls::LocalError::Kind::not_found);

  {
    // A server that died leaves its socket file behind: connecting is refused at once, and a
    // new server takes the name over.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto stale = run([&] { return ls::connect(path); });
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, ls::LocalError::Kind::refused);
  EXPECT_EQ(ls::answers(path), false);
  auto again = ls::listen(io_.get_executor(), path);
  EXPECT_TRUE(again) << again.error().message();
}

// Only a socket that nobody answers on is a dead server's leftover. A server of another
// program there (it holds no lock of ours) keeps its socket and its clients, whether it takes
// new ones or its backlog is full, and the server that would have taken the name says why not.
TEST_F(LocalSocketTest, ASocketSomeoneAnswersOnIsNotReplaced) {
  const auto path = *ls::socket_path("taken");
  EXPECT_EQ(ls::answers(path), false) << "nothing there";
  struct Case {
    const char* why;
    bool full;
  };
  const Case cases[] = {{"a server that takes connections", false},
                        {"a server whose backlog is full: a connection is turned away, not refused", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::ForeignServer other(path, c.full);
    EXPECT_EQ(ls::answers(path), true);
    auto taken = ls::listen(io_.get_executor(), path);
    ASSERT_FALSE(taken) << "the other server's socket was replaced";
    EXPECT_EQ(taken.error().kind, ls::LocalError::Kind::live);
    EXPECT_EQ(taken.error().message(), "another server answers at " + path.string());
    EXPECT_EQ(taken.error().cause(), "another server answers there");
    EXPECT_TRUE(other.holds_path());
    EXPECT_TRUE(other.reached()) << "its clients reach it still";
  }
  auto after = ls::listen(io_.get_executor(), path);
  EXPECT_TRUE(after) << "a refusal lets go of the name: " << after.error().message();
}

TEST_F(LocalSocketTest, ClientAndServerSeeEachOther) {
  auto path = *ls::socket_path("pair");
  auto l = ls::listen(io_.get_executor(), path);
  ASSERT_TRUE(l);
  bool accepted = false;
  asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
    auto s = co_await ls::accept(*l);
    accepted = s.has_value();
  }, asio::detached);
  auto c = run([&] { return ls::connect(path); });
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(ls::peer_uid(*c), static_cast<long>(::geteuid()));
}

TEST_F(LocalSocketTest, SomethingElseAtTheSocketPathIsLeftAlone) {
  auto path = *ls::socket_path("blocked");
  ASSERT_TRUE(std::filesystem::create_directory(path));
  auto l = ls::listen(io_.get_executor(), path);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().kind, ls::LocalError::Kind::io);
  EXPECT_EQ(l.error().code, std::errc::file_exists);
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

// What the system refuses comes back naming the socket's path and the cause in words.
TEST_F(LocalSocketTest, FailuresNameThePathAndTheCause) {
  const std::string long_name = (dir_ / std::string(120, 'n')).string() + ".sock";
  const auto missing_folder = dir_ / "gone" / "s.sock";
  const auto a_file = dir_ / "file.sock";
  { std::ofstream(a_file) << "x"; }
  struct C {
    const char* why;
    std::filesystem::path path;
    std::string text;
  };
  const C cases[] = {
      {"a path longer than a socket address holds", long_name, long_name + ": File name too long"},
      {"a folder that does not exist", missing_folder,
       missing_folder.string() + ": lock file " + missing_folder.string() + ".lock: No such file or directory"},
      {"a plain file in the way", a_file, a_file.string() + ": a file that is not a socket is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto l = ls::listen(io_.get_executor(), c.path);
    ASSERT_FALSE(l);
    EXPECT_EQ(l.error().kind, ls::LocalError::Kind::io);
    EXPECT_EQ(l.error().message(), c.text);
  }
  // (A path object, not the text: the awaitable keeps a reference to it.)
  const std::filesystem::path long_path = long_name;
  auto too_long = run([&] { return ls::connect(long_path); });
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), long_name + ": File name too long");
  EXPECT_EQ(too_long.error().cause(), "File name too long") << "the cause alone, for a text naming the path";
}

// A runtime folder that is not a usable absolute one gives way to the home's own, made
// private; a home where that folder cannot be made is a folder failure, not a crash.
TEST_F(LocalSocketTest, RuntimeFolderFallsBackToTheHome) {
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const auto home = dir_ / "home";
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", "relative/run", 1);
  auto dir = ls::runtime_dir();
  ASSERT_TRUE(dir) << dir.error().message();
  EXPECT_EQ(*dir, home / ".zentravoke" / "run");
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A shared folder is not taken as the runtime folder either; a wide-open one of ours is
  // narrowed again.
  ::chmod(dir->c_str(), 0755);
  ::setenv("XDG_RUNTIME_DIR", "/tmp", 1);
  auto again = ls::runtime_dir();
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, home / ".zentravoke" / "run");
  ASSERT_EQ(::stat(again->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const auto blocked = dir_ / "blocked-home";
  std::filesystem::create_directories(blocked);
  { std::ofstream(blocked / ".zentravoke") << "not a folder"; }
  ::setenv("HOME", blocked.c_str(), 1);
  auto refused = ls::socket_path("s");
  if (saved_home.empty()) ::unsetenv("HOME");
  else ::setenv("HOME", saved_home.c_str(), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ls::LocalError::Kind::no_folder);
  EXPECT_TRUE(refused.error().message().starts_with("cannot prepare the socket folder: ")) << refused.error().message();
}

// A peer that only ended its sending side still reads its answer: it has not left. One that
// closed has, and a wait for that ends then, leaving what the peer sent for the next read.
TEST_F(LocalSocketTest, APeerHasLeftOnlyOnceItClosed) {
  ls::Socket ours(io_), theirs(io_);
  asio::local::connect_pair(ours, theirs);
  EXPECT_FALSE(ls::peer_closed(ours));
  std::error_code ec;
  asio::write(theirs, asio::buffer(std::string("abc")), ec);
  theirs.shutdown(ls::Socket::shutdown_send, ec);
  EXPECT_FALSE(ls::peer_closed(ours)) << "a half-close is no hang-up";
  bool woke = false;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        co_await ls::wait_peer_closed(ours);
        woke = true;
      },
      asio::detached);
  io_.poll();
  EXPECT_FALSE(woke);
  theirs.close();
  io_.run_for(zv::testkit::hang_limit);
  EXPECT_TRUE(woke);
  EXPECT_TRUE(ls::peer_closed(ours));
  std::string got(3, '\0');
  EXPECT_EQ(asio::read(ours, asio::buffer(got), ec), 3u);
  EXPECT_EQ(got, "abc");
}

// The peer checks need a second user: the tests run as root and fork a child that drops to
// nobody (65534). File modes alone would keep that user out, so each test opens them up to
// show that the uid check stands on its own.
constexpr uid_t other_uid = 65534;

bool drop_to_other_user() { return ::setgid(other_uid) == 0 && ::setuid(other_uid) == 0; }

TEST_F(LocalSocketTest, ServerClosesClientsOfAnotherUserUnserved) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another uid";
  auto path = *ls::socket_path("peer-server");
  auto l = ls::listen(io_.get_executor(), path);
  ASSERT_TRUE(l) << l.error().message();
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit 0: the server closed us without a byte; 1: setup failed; 2: the server kept us.
    if (!drop_to_other_user()) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 2);
  }

  // The foreign client is dropped inside accept; the next accepted client is our own.
  std::optional<long> accepted_uid;
  asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
    auto s = co_await ls::accept(*l);
    if (s) accepted_uid = ls::peer_uid(*s);
  }, asio::detached);
  int ws = 0;
  for (int i = 0; i < 500 && ::waitpid(child, &ws, WNOHANG) == 0; ++i) {
    io_.poll();
    io_.restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(WIFEXITED(ws)) << "child did not finish";
  EXPECT_EQ(WEXITSTATUS(ws), 0) << "the foreign client must be closed unserved";
  EXPECT_FALSE(accepted_uid) << "accept returned a client of another user";

  auto own = run([&] { return ls::connect(path); });
  ASSERT_TRUE(own) << own.error().message();
  io_.run_for(std::chrono::seconds(5));
  EXPECT_EQ(accepted_uid, static_cast<long>(::geteuid()));
}

TEST_F(LocalSocketTest, ClientRefusesAServerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a server under another uid";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
  const auto path = dir_ / "foreign.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    if (!drop_to_other_user()) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) ::_exit(1);
    ::chmod(path.c_str(), 0666);
    const char ok = 'r';
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  const bool up = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (up) {
    auto r = run([&] { return ls::connect(path); });
    EXPECT_FALSE(r) << "connected to another user's server";
    if (!r) {
      EXPECT_EQ(r.error().kind, ls::LocalError::Kind::peer_uid) << r.error().message();
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(up) << "the foreign server did not start";
}

TEST(ProcessTest, OnlyThisProgramIsTerminated) {
  using namespace zv::platform::process;
  using K = TerminateError::Kind;

  // A process of another program, as a pid file left by a crash may name after id reuse.
  zv::testkit::RunningProgram sleeper({.program = "/bin/sleep", .args = {"30"}, .env = zv::testkit::Environment{}});
  ASSERT_TRUE(sleeper.started());
  const pid_t stranger = sleeper.pid();
  auto refused = terminate_this_program(static_cast<Pid>(stranger));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, K::not_this_program);
  EXPECT_TRUE(alive(static_cast<Pid>(stranger))) << "another program must never be signalled";
  sleeper.stop(SIGKILL);

  // A process that has ended and been reaped: its id names nothing of ours.
  auto gone = terminate_this_program(static_cast<Pid>(stranger));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, K::not_this_program);

  // A copy of this program is ended.
  const pid_t twin = ::fork();
  ASSERT_GE(twin, 0);
  if (twin == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_TRUE(terminate_this_program(static_cast<Pid>(twin)));
  EXPECT_TRUE(wait_for_exit(static_cast<Pid>(twin), std::chrono::seconds(5)));
  ::waitpid(twin, nullptr, WNOHANG);
}

TEST(ProcessTest, LivenessAndIdentity) {
  using namespace zv::platform::process;
  EXPECT_TRUE(alive(current_pid()));
  EXPECT_TRUE(is_this_program(current_pid()));
  EXPECT_FALSE(alive(0));
  EXPECT_FALSE(alive(4294967295u));
  // pid 1 is not this program, whatever it is.
  EXPECT_FALSE(is_this_program(1));
}

}  // namespace

}  // namespace local_socket_test
