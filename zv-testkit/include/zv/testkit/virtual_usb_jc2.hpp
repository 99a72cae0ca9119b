#pragma once
// The Joy-Con 2 side of the virtual USB adapter: the link state that Jc2Control frames move
// and query.

#include <cstdint>
#include <vector>

namespace zv::testkit {

struct VirtualJc2 {
  // The 14-byte status snapshot the status query answers (state, links, batteries, RSSI,
  // colours, passthrough); tests may put any bytes here, malformed ones included.
  std::vector<std::uint8_t> status = std::vector<std::uint8_t>(14, 0);
  // The parser-family reply (left, right).
  std::vector<std::uint8_t> family{0, 0};
  // Every JC2 frame received (sub-command byte first), in order.
  std::vector<std::vector<std::uint8_t>> frames;
};

}  // namespace zv::testkit
