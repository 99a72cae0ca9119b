/*
 * Builds byte vectors for tests from hex text, pairing digits in the order they come.
 */
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace zv::protocol::test {

// "04 01 FF" -> {0x04, 0x01, 0xFF}; blanks between bytes are optional.
inline std::vector<std::uint8_t> hex(std::string_view s) {
  std::vector<std::uint8_t> out;
  int hi = -1;
  for (char c : s) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // Skipping keeps a held high digit, so "0 4" still gives 0x04; a last unpaired digit is
    // dropped.
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

}  // namespace zv::protocol::test
