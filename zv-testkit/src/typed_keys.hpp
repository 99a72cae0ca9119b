#pragma once
// Keys written to a terminal's master side as a user types them: all of them, past interruptions.

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace zv::testkit::detail {

// False when they could not all be written.
inline bool type_keys(int master, std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t w = ::write(master, keys.data(), keys.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    keys.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

}  // namespace zv::testkit::detail
