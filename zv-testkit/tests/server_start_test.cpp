// The virtual adapter programs started on a socket path: a path that a live server answers on is
// refused (the second program ends with a clear message and leaves the first one reachable); a
// stale socket file nobody answers on is taken over and removed again at the end; anything else
// at the path is left as it is; of two started at once on one path, one serves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// A fresh, empty folder of the test home.
fs::path fresh_folder(const std::string& name) {
  const auto dir = home.path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void make_stale_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto addr = address_of(path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The README has users start the doubles by hand: a path typed wrong must not cost them a file,
// nor hang on a link that points nowhere (bind refuses it as taken, connect finds nothing there,
// and the old loop tried again for ever). Only a socket is ever replaced; the rest is refused
// and stays exactly as it was, and the refused program leaves no lock file behind.
TEST(ServerStart, WhatIsNotAStaleSocketIsLeftAsItIsAndRefused) {
  struct Case {
    const char* why;
    std::function<void(const fs::path& at, const fs::path& dir)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a user's file given as the path by mistake",
       [](const fs::path& at, const fs::path&) { std::ofstream(at) << "my notes\n"; },
       "a file that is not a socket is there; it is left as it is"},
      {"a symbolic link that points nowhere",
       [](const fs::path& at, const fs::path& dir) { fs::create_symlink(dir / "nowhere.sock", at); },
       "a symbolic link is there, not a socket; it is left as it is"},
      {"a symbolic link to a user's file",
       [](const fs::path& at, const fs::path& dir) {
         std::ofstream(dir / "target.txt") << "kept\n";
         fs::create_symlink(dir / "target.txt", at);
       },
       "a symbolic link is there, not a socket; it is left as it is"},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
       "a file that is not a socket is there; it is left as it is"},
  };
  for (const auto& d : doubles) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(d.name) + ": " + c.why);
      const auto dir = fresh_folder("occupied");
      const fs::path at = dir / "notes.txt";
      c.make(at, dir);
      const auto before = names_in(dir);
      const auto kind = fs::symlink_status(at).type();
      const auto link = kind == fs::file_type::symlink ? fs::read_symlink(at) : fs::path();
      const auto text = kind == fs::file_type::regular ? contents(at) : std::string();
      tk::RunningProgram server(
          {.program = d.program, .args = {at.string()}, .err = tk::Stream::same_as_stdout(), .stop_signal = SIGTERM});
      ASSERT_TRUE(server.started());
      if (!server.wait_for(tk::Capture::out, "\n") || server.out().starts_with("ready")) {
        ADD_FAILURE() << "no refusal: " << server.out();
        continue;
      }
      EXPECT_EQ(server.wait_exit(), 1) << server.out();
      EXPECT_NE(server.out().find("cannot listen on " + at.string() + ": " + c.reason + "\n"), std::string::npos)
          << server.out();
      EXPECT_EQ(names_in(dir), before);
      EXPECT_EQ(fs::symlink_status(at).type(), kind);
      if (kind == fs::file_type::symlink) {
        EXPECT_EQ(fs::read_symlink(at), link);
      }
      if (kind == fs::file_type::regular) {
        EXPECT_EQ(contents(at), text);
      }
    }
  }
}

// A lock file a double did not make (an empty file of the user's that bears the name, or one a
// killed double left) serves as its lock, and stays when the double stops; only a lock file the
// double made itself goes with it.
TEST(ServerStart, ALockFileTheServerDidNotMakeStaysWhenItStops) {
  for (const auto& d : doubles) {
    SCOPED_TRACE(d.name);
    const auto dir = fresh_folder("locked");
    const std::string path = (dir / "found.sock").string();
    std::ofstream{path + ".lock"};
    tk::ReadyProcess server(d.program, {path});
    EXPECT_TRUE(answers(path));
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.output();
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"found.sock.lock"}) << "the socket goes, the lock file stays";
  }
}

// Two servers started at once on a path whose old socket answers nobody could both find it
// stale; the second then removed the first one's fresh socket and put its own there, and the
// first ran on where no client could reach it. The lock beside the path lets exactly one serve.
// The old fault showed only when the starts met in that window, so several start at once, in
// a few rounds.
TEST(ServerStart, OfSeveralStartedAtOnceOnAStalePathOneServes) {
  const int starters = 4;
  for (const auto& d : doubles) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(d.name) + ", round " + std::to_string(round));
      const auto dir = fresh_folder("racing");
      const std::string path = (dir / "stale.sock").string();
      make_stale_socket(path);
      auto start = [&] {
        return tk::RunningProgram(
            {.program = d.program, .args = {path}, .err = tk::Stream::same_as_stdout(), .stop_signal = SIGTERM});
      };
      std::vector<tk::RunningProgram> servers;
      for (int i = 0; i < starters; ++i) servers.push_back(start());
      int serving = -1, refused = 0;
      for (int i = 0; i < starters; ++i) {
        ASSERT_TRUE(servers[i].wait_for(tk::Capture::out, "\n")) << servers[i].out();
        if (servers[i].out().starts_with("ready")) {
          EXPECT_EQ(serving, -1) << "both serve";
          serving = i;
          continue;
        }
        ++refused;
        EXPECT_NE(servers[i].out().find("cannot listen on " + path + ": another server "), std::string::npos)
            << servers[i].out();
        EXPECT_EQ(servers[i].wait_exit(), 1);
      }
      ASSERT_NE(serving, -1) << "neither serves";
      EXPECT_EQ(refused, starters - 1);
      EXPECT_TRUE(answers(path)) << "the one that serves is reachable";
      EXPECT_EQ(servers[serving].stop(SIGTERM), 0) << servers[serving].out();
      EXPECT_TRUE(names_in(dir).empty()) << "the socket and its lock are gone";
    }
  }
}

}  // namespace server_start_test
