// Strict base64: every accepted text is the one encoding of its bytes, so a
// decoded text must encode back to itself, and any bytes must survive a trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <zv/core/base64.hpp>
#include <zv/core/fatal.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  if (auto decoded = zv::core::base64::decode(text)) {
    if (zv::core::base64::encode(*decoded) != text) zv::core::fatal("base64: accepted a non-canonical text");
  } else if (zv::core::base64::message(decoded.error()).empty()) {
    zv::core::fatal("base64: error without a message");
  }

  const std::span<const std::uint8_t> bytes{data, size};
  const auto encoded = zv::core::base64::encode(bytes);
  const auto back = zv::core::base64::decode(encoded);
  if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end())) {
    zv::core::fatal("base64: bytes did not survive encode and decode");
  }
  return 0;
}
