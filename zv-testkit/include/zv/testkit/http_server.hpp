#pragma once
// Runs an HTTP test server's accept loop on a thread of its own. httplib's stop() does nothing
// while the loop has not started yet, after which the loop waits in accept() for ever: a test
// that ends before the thread was first scheduled (a loaded machine) would hang in the join.
// So this returns only once the loop runs.

#include <httplib.h>

#include <chrono>
#include <thread>

#include <zv/testkit/patience.hpp>

namespace zv::testkit {

inline std::thread serve_in_background(httplib::Server& server) {
  std::thread loop([&server] { server.listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + hang_limit;
  while (!server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return loop;
}

}  // namespace zv::testkit
