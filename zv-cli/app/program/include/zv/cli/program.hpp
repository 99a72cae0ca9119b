#pragma once
// The program's table of command families (app/program/src/families.cpp) and the root grammar
// and parse entry bound to it.

#include <span>
#include <string>

#include <zv/args/command.hpp>
#include <zv/cli/app/registry.hpp>

namespace zv::cli {

using zv::cli::app::ParseOutcome;
using zv::cli::app::program_version;

// Every family, in the order of the root help.
app::Families families();

// The root definition, built anew on every call: complete, or with the families as stand-ins as
// the parse entry holds them.
zv::args::Command root_command(app::Subtrees how = app::Subtrees::whole);

// argv as the operating system gave it (argv[0] is the program path).
ParseOutcome parse_root(std::span<const std::string> argv);

}  // namespace zv::cli
