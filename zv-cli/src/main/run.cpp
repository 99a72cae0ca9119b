#include <zv/cli/main.hpp>

#include <cstdio>
#include <string_view>

namespace zv::cli::main {

int run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg{argv[i]};
    if (arg == "-V" || arg == "--version") {
      std::printf("zentravoke 3.0.0\n");
      return 0;
    }
  }
  std::fprintf(stderr, "zentravoke: no command given\n");
  return 2;
}

}  // namespace zv::cli::main
