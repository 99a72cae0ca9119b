#pragma once
// The `doctor` family's runner.

#include <asio/awaitable.hpp>

#include <zv/args/matches.hpp>
#include <zv/cli/doctor/grammar.hpp>

namespace zv::cli::app {
class Context;
}
namespace zv::cli::app::output {
class Sink;
}

namespace zv::cli::commands::doctor {

// Runs the chosen sections and prints the report; 0 all passed, 1 warnings (or an unknown
// section), 2 failures. The JSON form ends with the same status as the text form.
asio::awaitable<int> run(DoctorArgs args, const zv::cli::app::output::Sink& out);

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::doctor
