#pragma once
// The `ondrel` family's row: its grammar and record reader are in the grammar library beside it
// (ondrel/grammar, <zv/cli/grammar/ondrel.hpp>); its runner is here.

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ondrel {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::ondrel
