#include <zv/core/fatal.hpp>

#include <cstdio>
#include <cstdlib>

namespace zv::core {

void fatal(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "zentravoke: internal error: %.*s\n", static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace zv::core
