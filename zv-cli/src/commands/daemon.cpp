#include <zv/cli/commands/daemon.hpp>

#include <iostream>

#include <zv/cli/output.hpp>

namespace zv::cli::commands::daemon {

asio::awaitable<int> run(Args args) {
  zv::daemon::control::Options options;
  options.json_mode = zv::cli::output::json_mode();
  co_return co_await zv::daemon::control::run(std::move(args), std::cout, std::cerr, std::move(options));
}

}  // namespace zv::cli::commands::daemon
