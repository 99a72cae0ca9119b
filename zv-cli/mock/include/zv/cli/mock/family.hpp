#pragma once
// The hidden `mock` command: it prints its settings and says that its backends are not part of
// this program.

#include <zv/cli/app/rows.hpp>
#include <zv/cli/mock/grammar.hpp>

namespace zv::cli::commands::mock {

// The rows of the family (see zv/cli/app/rows.hpp).
zv::cli::app::Subcommands subcommands();
// Each status 1.
int run_ondrel(const Ondrel& o);
int run_app(const App& a);
int run_record(const Record& r);
int run_replay(const Replay& r);

}  // namespace zv::cli::commands::mock
