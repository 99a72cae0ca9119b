#pragma once
// Running outside programs (decoders, downloaders, recognisers) with an argument vector: the
// child's output is read while it runs, so a talkative child never stalls on a full pipe, and a
// child with a time limit runs in a process group of its own that is killed whole when the
// limit passes (helpers it started included).
//
// Calls block the calling thread until the child has ended; coroutines run them through the
// blocking pool.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zv::platform::child_process {

struct RunRequest {
  // argv[0] is the program: a path when it holds a "/", else looked up on PATH.
  std::vector<std::string> argv;
  std::vector<std::string> extra_env;  // "NAME=value", added to (or replacing in) ours
  // false: the child writes to this program's stdout and stderr.
  bool capture = true;
  // Captured output beyond this many bytes per stream is read and dropped, so the child is
  // never blocked; `out_truncated`/`err_truncated` tell.
  std::size_t max_capture = 64u << 20;
  // Unset: wait for the end however long it takes. Set: the child gets its own process group,
  // and when the limit passes before the child has ended and closed its output, the group is
  // killed (SIGKILL) and reaped.
  std::optional<std::chrono::milliseconds> limit;
  std::optional<std::filesystem::path> working_dir;
};

struct RunResult {
  bool timed_out = false;
  bool success = false;  // ended by exit(0)
  std::string status;    // "exit code: 3", "signal: 9"; empty after a timeout
  std::string out;
  std::string err;
  bool out_truncated = false;
  bool err_truncated = false;
};

// The child's outcome, or the system's text when it cannot be started (no such program, no
// permission, no pipes).
std::expected<RunResult, std::string> run(const RunRequest& request);

// "exit code: N" for a normal end (N in hexadecimal with "0x" when its top bit is set), or
// "signal: N", from a wait(2) status.
std::string describe_wait_status(int wait_status);

}  // namespace zv::platform::child_process
