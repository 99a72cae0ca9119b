// gzip: arbitrary bytes must decompress or fail cleanly within the output cap;
// what decompresses must survive our own compress/decompress, and so must the
// raw input.
#include <cstddef>
#include <cstdint>

#include <zv/core/fatal.hpp>
#include <zv/core/gzip.hpp>

namespace gz = zv::core::gzip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t cap = 1u << 20;
  const std::span<const std::uint8_t> input{data, size};
  if (auto out = gz::decompress(input, cap)) {
    if (out->size() > cap) zv::core::fatal("gzip: output beyond the cap");
    auto again = gz::compress(*out);
    if (!again) zv::core::fatal("gzip: compress failed");
    auto back = gz::decompress(*again, cap);
    if (!back || *back != *out) zv::core::fatal("gzip: round trip of decompressed data failed");
  } else if (gz::message(out.error()).empty()) {
    zv::core::fatal("gzip: error without a message");
  }

  const int level = size == 0 ? 6 : data[0] % 10;
  auto packed = gz::compress(input, level);
  if (!packed) zv::core::fatal("gzip: compress failed");
  auto unpacked = gz::decompress(*packed, size);
  if (!unpacked || !std::equal(unpacked->begin(), unpacked->end(), input.begin(), input.end())) {
    zv::core::fatal("gzip: input did not survive compress and decompress");
  }
  return 0;
}
