#pragma once
// The hidden `mock` command: it prints its settings and says that its backends are not part of
// this program.

#include <zv/cli/app/rows.hpp>
#include <zv/cli/mock/grammar.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::mock {

// The rows of the family (see zv/cli/app/rows.hpp).
zv::cli::app::Subcommands subcommands();
// Each status 1.
int run_ondrel(const Ondrel& o, const zv::cli::app::Context& ctx);
int run_app(const App& a, const zv::cli::app::Context& ctx);
int run_record(const Record& r, const zv::cli::app::Context& ctx);
int run_replay(const Replay& r, const zv::cli::app::Context& ctx);

}  // namespace zv::cli::commands::mock
