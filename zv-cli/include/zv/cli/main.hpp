#pragma once

namespace zv::cli::main {

// Runs one invocation of the program and returns its exit status.
int run(int argc, char** argv);

}  // namespace zv::cli::main
