#pragma once
// How long a test waits for a sign of life from something it drives (a program's output or end,
// a server's "ready") before it calls it hung. Only a hang waits this long, so the bound sits far
// above what the slowest machine the suite runs on needs (two loaded processors, four times
// slower than a developer's): there a test gets slower, not red. A test that reaches it fails
// instead of holding the run.

#include <chrono>

namespace zv::testkit {

inline constexpr std::chrono::seconds hang_limit{120};
inline constexpr int hang_limit_ms = static_cast<int>(std::chrono::milliseconds(hang_limit).count());

}  // namespace zv::testkit
