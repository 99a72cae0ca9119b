#pragma once
// How long a test waits for a sign of life from something it drives (a program's output or end,
// a server's "ready") before it calls it hung. Only a hang waits this long, so the bound sits far
// above what the slowest machine the suite runs on needs (two loaded processors, four times
// slower than a developer's): there a test gets slower, not red. A test that reaches it fails
// instead of holding the run.

#include <chrono>
#include <thread>

namespace zv::testkit {

inline constexpr std::chrono::seconds hang_limit{120};
inline constexpr int hang_limit_ms = static_cast<int>(std::chrono::milliseconds(hang_limit).count());

// Asks `ready` every 20 ms until it holds or `limit` passes, for a sign that nothing announces
// (a daemon's answer over its socket, a file another process writes). A sign on a program's
// output is awaited with RunningProgram::wait_for instead (zv/testkit/program_runner.hpp).
template <class F>
bool eventually(F ready, std::chrono::milliseconds limit = hang_limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zv::testkit
