#include <zv/platform/local_socket.hpp>
#include <zv/platform/process.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdlib>
#include <filesystem>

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

  // The awaitable is made inside the loop: Asio frames must be made and freed on its threads.
  template <class F>
  auto run(F make) {
    std::optional<typename decltype(make())::value_type> out;
    asio::co_spawn(io_, [&]() -> asio::awaitable<void> { out.emplace(co_await make()); },
                   asio::detached);
    io_.run();
    io_.restart();
    return std::move(*out);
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
  auto again = ls::listen(io_.get_executor(), path);
  EXPECT_TRUE(again) << again.error().message();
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
