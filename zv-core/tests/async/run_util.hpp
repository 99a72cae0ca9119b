#pragma once
// Runs a loop until idle for the async tests, with one or more threads.

#include <asio/io_context.hpp>

namespace zv::core::testing {

void run_loop(asio::io_context& ctx, unsigned threads = 1);

}  // namespace zv::core::testing
