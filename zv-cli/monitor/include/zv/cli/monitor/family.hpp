#pragma once
// The `monitor` family: the monitor's frame and a note that the live view is not integrated.

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/monitor/grammar.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::monitor {

// Prints the frame (nothing in JSON mode); reads no data and waits for no key. Always 0.
int run_monitor(const MonitorArgs& args, const zv::cli::app::Context& ctx);

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::monitor
