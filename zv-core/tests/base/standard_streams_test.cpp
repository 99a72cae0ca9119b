#include <zv/core/standard_streams.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zv::core {
namespace standard_streams_test {

// Runs `body` in a child whose stdout is a pipe (so the C library buffers it), ends the child
// with _Exit (which flushes nothing) and answers what reached the pipe, and the child's exit
// status in `status` when asked.
template <class Body>
std::string child_output(Body body, int* exit_status = nullptr) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    body();
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (exit_status) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The program ends with _Exit after flush_standard_streams: text written through the streams
// must be out by then, as it was when <iostream>'s streams were flushed there.
TEST(StandardStreams, FlushPushesOutWhatWasWrittenThroughThem) {
  EXPECT_EQ(child_output([] {
              standard_output() << "through the stream\n";
              flush_standard_streams();
            }),
            "through the stream\n");
  // Without the flush the text stays in the buffer: the case above shows the flush, not a
  // pipe that happened to be written at once.
  EXPECT_EQ(child_output([] { standard_output() << "kept back\n"; }), "");
}

// A stopped command says nothing more, whether it prints through the program's line writers or
// through the C++ streams it was handed: what reaches them while the output is muted is dropped,
// and what comes after the mute ends is written.
TEST(StandardStreams, WhatTheyAreGivenWhileTheOutputIsMutedIsDropped) {
  EXPECT_EQ(child_output([] {
              auto& out = standard_output();
              out << "before\n";
              mute_output();
              out << "while stopped: " << 42 << '\n' << std::flush;
              standard_error() << "an error the stop caused" << std::endl;
              unmute_output();
              out << "after\n";
              flush_standard_streams();
            }),
            "before\nafter\n");
}

// A session's watchdog and its main task may both end the process: the one that comes second,
// while the first releases the links, must neither cut that release short nor replace its status.
void release_while_another_thread_leaves() {
  std::fputs("release began\n", stdout);
  std::thread([] { exit_at_once(2); }).detach();
  // Long enough for the other thread to end the process if it does not wait; a wait that is too
  // short on a slow machine only hides the fault, it cannot fail a sound exit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::fputs("release ended\n", stdout);
}

TEST(StandardStreams, ASecondCallerOfExitAtOnceWaitsForTheFirstToEnd) {
  int status = 0;
  const auto out = child_output(
      [] {
        at_exit_at_once(release_while_another_thread_leaves);
        exit_at_once(1);
      },
      &status);
  EXPECT_EQ(out, "release began\nrelease ended\n");
  EXPECT_EQ(status, 1) << "the status of the caller that came first";
}

// The files of the program (tests and the test kit are not part of it) with a line that
// `matches`, one path a line, and how many files were read.
std::string program_files_with(const std::function<bool(std::string)>& matches, std::size_t& read) {
  namespace fs = std::filesystem;
  auto is_test_code = [](const fs::path& p) {
    for (const auto& part : p) {
      const auto s = part.string();
      if (s == "zv-testkit" || s.ends_with("tests") || s.ends_with("_test.cpp")) return true;
    }
    return false;
  };
  std::string found;
  read = 0;
  for (const auto& package : fs::directory_iterator(ZV_SOURCE_DIR)) {
    if (!package.is_directory() || !package.path().filename().string().starts_with("zv-")) continue;
    for (const auto& e : fs::recursive_directory_iterator(package.path())) {
      const auto ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
      const auto relative = fs::relative(e.path(), ZV_SOURCE_DIR);
      if (is_test_code(relative)) continue;
      std::ifstream in(e.path());
      ++read;
      for (std::string line; std::getline(in, line);) {
        if (matches(line)) {
          found += relative.string() + "\n";
          break;
        }
      }
    }
  }
  return found;
}

// Every file of the program that includes <iostream> brings back the work before main that the
// streams above put off to first use.
TEST(StandardStreams, NoFileOfTheProgramIncludesIostream) {
  // A line that, without its blanks, starts with #include<iostream>.
  auto includes_iostream = [](std::string line) {
    std::erase_if(line, [](char c) { return c == ' ' || c == '\t'; });
    return line.starts_with("#include<iostream>");
  };
  std::size_t read = 0;
  const auto found = program_files_with(includes_iostream, read);
  EXPECT_GT(read, 100u) << "the sources were not found under " << ZV_SOURCE_DIR;
  EXPECT_EQ(found, "") << "use zv/core/standard_streams.hpp instead";
}

// While a command runs, which of our listeners a Ctrl+C, SIGTERM or SIGHUP goes to is decided in
// one place (zv/core/async_signal.hpp); a signal_set of its own would hear the signal as well,
// and the command would be cancelled while it handles its own Ctrl+C.
TEST(StandardStreams, NoFileOfTheProgramListensForSignalsOnItsOwn) {
  auto uses_signal_set = [](const std::string& line) {
    return line.find("asio::signal_set") != std::string::npos || line.find("asio/signal_set.hpp") != std::string::npos;
  };
  std::size_t read = 0;
  auto found = program_files_with(uses_signal_set, read);
  EXPECT_GT(read, 100u) << "the sources were not found under " << ZV_SOURCE_DIR;
  const std::string the_one_place = "zv-core/src/async/signal.cpp\n";
  if (auto at = found.find(the_one_place); at != std::string::npos) found.erase(at, the_one_place.size());
  EXPECT_EQ(found, "") << "listen through zv::core::SignalListener, ctrl_c or stop_request instead";
}

}  // namespace standard_streams_test
}  // namespace zv::core
