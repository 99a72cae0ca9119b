#include "utf8.hpp"

#include <fmt/format.h>

namespace zv::protocol::detail {

std::optional<std::string> utf8_error(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  std::size_t i = 0;
  auto invalid = [&](std::size_t len) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, i);
  };
  auto incomplete = [&] { return fmt::format("incomplete utf-8 byte sequence from index {}", i); };
  auto cont = [](std::uint8_t c) { return (c & 0xC0) == 0x80; };
  while (i < n) {
    const std::uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    if (c >= 0xC2 && c <= 0xDF) width = 2;
    else if (c >= 0xE0 && c <= 0xEF) width = 3;
    else if (c >= 0xF0 && c <= 0xF4) width = 4;
    else return invalid(1);
    if (i + 1 >= n) return incomplete();
    const std::uint8_t c1 = b[i + 1];
    bool second_ok = cont(c1);
    if (c == 0xE0) second_ok = c1 >= 0xA0 && c1 <= 0xBF;
    else if (c == 0xED) second_ok = c1 >= 0x80 && c1 <= 0x9F;
    else if (c == 0xF0) second_ok = c1 >= 0x90 && c1 <= 0xBF;
    else if (c == 0xF4) second_ok = c1 >= 0x80 && c1 <= 0x8F;
    if (!second_ok) return invalid(1);
    for (std::size_t k = 2; k < width; ++k) {
      if (i + k >= n) return incomplete();
      if (!cont(b[i + k])) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace zv::protocol::detail
