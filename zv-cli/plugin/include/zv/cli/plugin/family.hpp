#pragma once
// The `plugin` family: a placeholder that prints fixed human lines (nothing in JSON mode) and
// touches no file.

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/plugin/grammar.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::plugin {

// `list` 0; `info` and `remove` find no plugin, 1; `install` is not built yet and says so, 1.
int run_plugin(const PluginArgs& args);

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::plugin
