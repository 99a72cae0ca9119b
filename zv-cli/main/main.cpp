#include <zv/cli/main.hpp>

int main(int argc, char** argv) { zv::cli::main::start_runtime(argc, argv); }
