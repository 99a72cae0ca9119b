#pragma once
// The `oa` family's runner; the grammar and record are in <zv/cli/grammar/oa.hpp>.

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::oa {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::oa
