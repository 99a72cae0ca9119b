#include <zv/cli/daemon/family.hpp>

#include <ostream>

#include <zv/cli/app/context.hpp>
#include <zv/cli/daemon/grammar.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/daemon/control.hpp>

namespace zv::cli::commands::daemon {

namespace {

namespace control = zv::daemon::control;

asio::awaitable<int> run_control(control::Args args, const zv::cli::app::Context& ctx) {
  control::Options options;
  options.json_mode = ctx.json();
  co_return co_await control::run(std::move(args), zv::core::standard_output(), zv::core::standard_error(),
                                  std::move(options));
}

asio::awaitable<int> run_start(Start start, const zv::cli::app::Context& ctx) {
  return run_control(control::Start{.detach = start.detach}, ctx);
}
asio::awaitable<int> run_stop(const zv::cli::app::Context& ctx) { return run_control(control::Stop{}, ctx); }
asio::awaitable<int> run_status(const zv::cli::app::Context& ctx) { return run_control(control::Status{}, ctx); }
asio::awaitable<int> run_restart(const zv::cli::app::Context& ctx) { return run_control(control::Restart{}, ctx); }
asio::awaitable<int> run_socket(const zv::cli::app::Context& ctx) { return run_control(control::Socket{}, ctx); }

}  // namespace

zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "start",
       .about = "Start the daemon (foreground by default)",
       .grammar = start_arguments,
       .read = check_with<read_start>,
       .run = run_with<read_start, run_start>},
      {.word = "stop", .about = "Stop the running daemon", .run = run_with<run_stop>},
      {.word = "status", .about = "Show daemon status (running, PID, uptime)", .run = run_with<run_status>},
      {.word = "restart", .about = "Restart the daemon (stop + start)", .run = run_with<run_restart>},
      {.word = "socket", .about = "Print the RPC socket path", .run = run_with<run_socket>},
  };
  return rows;
}

}  // namespace zv::cli::commands::daemon
