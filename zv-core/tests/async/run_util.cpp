#include "run_util.hpp"

#include <thread>
#include <vector>

namespace zv::core::testing {

void run_loop(asio::io_context& ctx, unsigned threads) {
  ctx.restart();  // a loop that ran out of work earlier needs this to run again
  std::vector<std::thread> extra;
  for (unsigned i = 1; i < threads; ++i) extra.emplace_back([&] { ctx.run(); });
  ctx.run();
  for (auto& t : extra) t.join();
}

}  // namespace zv::core::testing
