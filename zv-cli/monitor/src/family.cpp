#include <zv/cli/monitor/family.hpp>

#include <string>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::monitor {

namespace out = zv::cli::app::output;

int run_monitor(const MonitorArgs& args, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan(args.session ? "Launching TUI monitor focused on session: " + *args.session
                                    : std::string("Launching TUI monitor (all sessions)"));
  for (const char* line : {
           "┌──────────────── Perception ─────────────────┬─── Devices ─────┐",
           "│  FPS: --    latency p50: --                 │ (none)          │",
           "│  action: --                                 │                 │",
           "├──────────────── BLE / Mock ─────────────────┼─── Log ─────────┤",
           "│  (no active sessions)                       │ (no logs)       │",
           "└─────────────────────────────────────────────┴─────────────────┘",
           "  q quit   p perception   d devices   l log   ? help",
       })
    ctx.out().print_dim(line);
  ctx.out().print_yellow("The live monitor needs the full-screen terminal view, which is not integrated yet.");
  ctx.out().print_dim("The monitor frame is ready; live data will be shown once the daemon's data plane is available.");
  return 0;
}

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx) {
  auto args = parse_monitor_args(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  co_return run_monitor(*args, ctx);
}

}  // namespace zv::cli::commands::monitor
