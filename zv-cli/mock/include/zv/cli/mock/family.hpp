#pragma once
// The hidden `mock` command: it prints its settings and says that its backends are not part of
// this program.

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/mock/grammar.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::mock {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);
// Status 1.
int run(const MockArgs& args);

}  // namespace zv::cli::commands::mock
