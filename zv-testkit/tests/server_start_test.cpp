// The virtual adapter programs started on a socket path: a path that a live server answers on is
// refused (the second program ends with a clear message and leaves the first one reachable); a
// stale socket file nobody answers on is taken over and removed again at the end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>

namespace server_start_test {

namespace tk = zv::testkit;
namespace fs = std::filesystem;

const auto& home = tk::test_home();

struct Double {
  const char* name;
  const char* program;
};
const Double doubles[] = {
    {"BLE adapter", ZV_VIRTUAL_ADAPTER_PROGRAM},
    {"USB adapter", ZV_VIRTUAL_USB_ADAPTER_PROGRAM},
};

sockaddr_un address_of(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

// Whether a server accepts a connection on `path` now.
bool answers(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto addr = address_of(path);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A second program on the path the first serves, in the first's place or beside it, would say
// "ready", take the name over and remove it when it stops: the first would run on unreachable.
TEST(ServerStart, ASecondServerOnTheLivePathOfAnotherIsRefused) {
  for (const auto& d : doubles) {
    SCOPED_TRACE(d.name);
    const std::string path = (home.path() / "live.sock").string();
    tk::ReadyProcess first(d.program, {path});
    tk::RunningProgram second(
        {.program = d.program, .args = {path}, .err = tk::Stream::same_as_stdout(), .stop_signal = SIGTERM});
    ASSERT_TRUE(second.started());
    second.wait_for(tk::Capture::out, "\n");
    if (second.out().starts_with("ready")) {
      ADD_FAILURE() << "the second server serves too: " << second.out();
      continue;
    }
    EXPECT_NE(second.out().find("cannot listen on " + path + ": another server answers there"), std::string::npos)
        << second.out();
    const auto status = second.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(answers(path)) << "the first server is still reachable";
    EXPECT_EQ(first.stop(SIGTERM), 0) << first.output();
    EXPECT_FALSE(fs::exists(path));
  }
}

// A socket file left by a server that is gone (killed, say) answers nobody: it is replaced, and
// the new server removes it as it stops.
TEST(ServerStart, AStaleSocketFileIsReplaced) {
  for (const auto& d : doubles) {
    SCOPED_TRACE(d.name);
    const std::string path = (home.path() / "stale.sock").string();
    {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const auto addr = address_of(path);
      ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
      ::close(fd);
    }
    ASSERT_FALSE(answers(path));
    tk::ReadyProcess server(d.program, {path});
    EXPECT_TRUE(answers(path));
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.output();
    EXPECT_FALSE(fs::exists(path));
  }
}

}  // namespace server_start_test
