/*
 * Computes checksums over byte spans: a table-driven 16-bit CRC, zlib's CRC-32, plain byte sums,
 * and a bitwise CRC of up to 64 bits driven by a parameter set. The update functions take the
 * previous result and return the next, so a message can be fed in pieces, and the one-shot forms
 * call them with the starting value.
 */
#include <zv/core/crc.hpp>

#include <array>

#include <zlib.h>

namespace zv::core::crc {
namespace {

constexpr std::array<std::uint16_t, 256> make_crc16_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    auto c = static_cast<std::uint16_t>(i << 8);
    // Index 1 starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth shifts that bit
    // out and leaves 0x1021.
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}
constexpr auto crc16_table = make_crc16_table();

std::uint64_t reflect(std::uint64_t v, unsigned width) noexcept {
  std::uint64_t r = 0;
  for (unsigned i = 0; i < width; ++i) {
    r = (r << 1) | (v & 1);
    v >>= 1;
  }
  return r;
}

}  // namespace

std::uint16_t crc16_ccitt_false_update(std::uint16_t crc, std::span<const std::uint8_t> data) noexcept {
  for (const auto b : data) {
    crc = static_cast<std::uint16_t>((crc << 8) ^ crc16_table[((crc >> 8) ^ b) & 0xff]);
  }
  return crc;
}

std::uint16_t crc16_ccitt_false(std::span<const std::uint8_t> data) noexcept {
  return crc16_ccitt_false_update(0xffff, data);
}

std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) noexcept {
  return static_cast<std::uint32_t>(::crc32_z(crc, data.data(), data.size()));
}

std::uint32_t crc32(std::span<const std::uint8_t> data) noexcept { return crc32_update(0, data); }

std::uint8_t sum8(std::span<const std::uint8_t> data) noexcept {
  // Dropping the high bits gives the sum modulo 256, so 0xff and 0x02 yield 0x01. Wrapping in
  // sum32 does no harm, as 256 divides 2^32.
  return static_cast<std::uint8_t>(sum32(data));
}

std::uint32_t sum32(std::span<const std::uint8_t> data) noexcept {
  std::uint32_t s = 0;
  for (const auto b : data) s += b;
  return s;
}

std::uint64_t compute(const Params& p, std::span<const std::uint8_t> data) noexcept {
  // Width must be 1 to 64. Shifting a 64-bit value by 64 is undefined, so full width gets its own
  // mask.
  const std::uint64_t mask = p.width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << p.width) - 1;
  const std::uint64_t top = std::uint64_t{1} << (p.width - 1);
  std::uint64_t crc = p.init & mask;
  for (const auto byte : data) {
    // The register always shifts left, so reflected input is handled by reversing each byte here
    // and the register once at the end. The initial value is therefore taken in unreflected form.
    const std::uint64_t in = p.refin ? reflect(byte, 8) : byte;
    for (int bit = 7; bit >= 0; --bit) {
      const bool feedback = ((crc & top) != 0) != (((in >> bit) & 1) != 0);
      crc = (crc << 1) & mask;
      if (feedback) crc ^= p.poly & mask;
    }
  }
  if (p.refout) crc = reflect(crc, p.width);
  // The final XOR comes after the reflection, so xorout applies to the output bit order.
  return (crc ^ p.xorout) & mask;
}

}  // namespace zv::core::crc
