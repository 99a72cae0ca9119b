#include <zv/core/standard_streams.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zv::core {
namespace standard_streams_test {

// Runs `body` in a child whose stdout is a pipe (so the C library buffers it), ends the child
// with _Exit (which flushes nothing) and answers what reached the pipe.
template <class Body>
std::string child_output(Body body) {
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

}  // namespace standard_streams_test
}  // namespace zv::core
