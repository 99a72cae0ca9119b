#pragma once
// The Joy-Con 2 side of the virtual USB adapter: the link state that Jc2Control frames move
// and query, the sub-command server behind the mapping and IMU requests, the raw passthrough
// stream, and the faults tests ask for.

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <zv/protocol/jc2.hpp>
#include <zv/testkit/virtual_adapter_jc2.hpp>

namespace zv::testkit {

struct VirtualJc2 {
  // The 14-byte status snapshot the status query answers (state, links, batteries, RSSI,
  // colours, passthrough); tests may put any bytes here, malformed ones included.
  std::vector<std::uint8_t> status = protocol::jc2::Jc2Status{}.to_bytes();
  // The parser-family reply (left, right).
  std::vector<std::uint8_t> family{0, 0};
  // The server of the legacy record, the v7 table (its max_chunk and echo faults) and the IMU
  // records; built from this when the adapter is first asked.
  // Over USB a write chunk carries up to 96 bytes, whatever the reads are offered.
  VirtualJc2Config server{.v7_write_limit = 96};
  // While passthrough is on, one Jc2RawData frame every `stream_interval`; after
  // `stream_frames` of them (0: no limit) the stream stops.
  std::chrono::milliseconds stream_interval{20};
  std::uint32_t stream_frames = 0;
  // Sub-commands refused with a Nack this many more times (a negative count: always).
  std::map<std::uint8_t, int> refuse;
  // Sub-commands never answered.
  std::set<std::uint8_t> silent;
  // Every JC2 frame received (sub-command byte first), in order.
  std::vector<std::vector<std::uint8_t>> frames;
};

}  // namespace zv::testkit
