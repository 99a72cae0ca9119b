// The bodies of SMP replies as an adapter may answer an image-management request, chosen by the
// fuzz input: progress of an upload (the chunk's end or any offset), the refusal forms (the
// legacy {"rc": N}, the newer {"err": {"group": G, "rc": N}} and {"rc": N, "rsn": text}), a
// last reply with "match", an image-state list, and raw CBOR.
//
// Input: a body byte (0: "off" at the chunk's end with rc 0, 1: "off" of two bytes, 2: {"rc": N},
// 3: {"err": {"group": G, "rc": N}}, 4: {"rc": N, "rsn": text}, 5: "off" at the chunk's end with
// "match" (a flag), 6: an image-state list (a byte for how many slots, 0..2, each a slot byte,
// a version text and two flags), 7: raw CBOR: length byte and bytes) and its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zv/core/bytes.hpp>
#include <zv/core/cbor.hpp>

#include "support/input.hpp"

namespace zv::fuzz {

struct SmpReplyBody {
  core::Bytes bytes;
  std::optional<std::uint64_t> off;  // the offset it names, if any
  bool refusal = false;              // a non-zero rc, in either form
  bool mismatch = false;             // "match": false
};

inline core::cbor::CborValue cbor_map(std::vector<std::pair<std::string, core::cbor::CborValue>> entries) {
  core::cbor::CborMap m;
  for (auto& [key, value] : entries) m.emplace_back(core::cbor::CborValue::text(key), std::move(value));
  return core::cbor::CborValue(std::move(m));
}

inline SmpReplyBody smp_reply_body(Input& in, std::uint64_t chunk_end) {
  namespace cb = core::cbor;
  using V = cb::CborValue;
  SmpReplyBody out;
  switch (in.in_range<int>(0, 7)) {
    case 0:
      out.off = chunk_end;
      out.bytes = cb::encode(cbor_map({{"rc", V::unsigned_integer(0)}, {"off", V::unsigned_integer(chunk_end)}}));
      break;
    case 1:
      out.off = in.number<std::uint16_t>();
      out.bytes = cb::encode(cbor_map({{"off", V::unsigned_integer(*out.off)}}));
      break;
    case 2: {
      const auto rc = in.number<std::uint8_t>();
      out.refusal = rc != 0;
      out.bytes = cb::encode(cbor_map({{"rc", V::unsigned_integer(rc)}}));
      break;
    }
    case 3: {
      const auto group = in.number<std::uint8_t>();
      const auto rc = in.number<std::uint8_t>();
      out.refusal = rc != 0;
      out.bytes = cb::encode(
          cbor_map({{"err", cbor_map({{"group", V::unsigned_integer(group)}, {"rc", V::unsigned_integer(rc)}})}}));
      break;
    }
    case 4: {
      const auto rc = in.number<std::uint8_t>();
      out.refusal = rc != 0;
      out.bytes = cb::encode(cbor_map({{"rc", V::unsigned_integer(rc)}, {"rsn", V::text(in.text(32))}}));
      break;
    }
    case 5: {
      const bool match = in.flag();
      out.mismatch = !match;
      out.off = chunk_end;
      out.bytes = cb::encode(cbor_map({{"off", V::unsigned_integer(chunk_end)}, {"match", V::boolean(match)}}));
      break;
    }
    case 6: {
      std::vector<V> slots;
      for (auto n = in.in_range<int>(0, 2); n > 0; --n) {
        const auto slot = in.number<std::uint8_t>();
        const auto version = in.text(16);
        const bool active = in.flag(), confirmed = in.flag();
        const std::vector<std::uint8_t> hash(32, slot);
        slots.push_back(cbor_map({{"slot", V::unsigned_integer(slot)},
                                  {"version", V::text(version)},
                                  {"hash", V::bytes(hash)},
                                  {"active", V::boolean(active)},
                                  {"confirmed", V::boolean(confirmed)}}));
      }
      out.bytes = cb::encode(cbor_map({{"images", V(std::move(slots))}}));
      break;
    }
    default: {
      const auto raw = in.sized_bytes(255);
      out.bytes.assign(raw.begin(), raw.end());
    }
  }
  return out;
}

}  // namespace zv::fuzz
