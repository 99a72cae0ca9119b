// INFO frames as the fuzz programs of the adapter's links write them: [type][length][payload],
// and the frames of no kind in particular that any device may send instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <zv/core/bytes.hpp>

#include "support/input.hpp"

namespace zv::fuzz {

inline core::Bytes info_frame(std::uint8_t type, std::span<const std::uint8_t> payload) {
  core::Bytes f{type, static_cast<std::uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

// Raw bytes (length byte and bytes), or else a frame of any type byte with a payload of up to
// `max` bytes (type byte, length byte and bytes).
inline core::Bytes stray_frame(Input& in, bool raw, std::size_t max) {
  if (raw) {
    const auto bytes = in.sized_bytes(max);
    return core::Bytes(bytes.begin(), bytes.end());
  }
  const auto type = in.number<std::uint8_t>();
  return info_frame(type, in.sized_bytes(max));
}

}  // namespace zv::fuzz
