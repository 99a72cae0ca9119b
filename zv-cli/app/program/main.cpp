#include <zv/cli/app/main.hpp>
#include <zv/cli/program.hpp>

int main(int argc, char** argv) { zv::cli::main::start_runtime(zv::cli::families(), argc, argv); }
