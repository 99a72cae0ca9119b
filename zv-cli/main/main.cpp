#include <zv/cli/main.hpp>

int main(int argc, char** argv) { return zv::cli::main::run(argc, argv); }
