#pragma once

#include <cstdint>
#include <span>

namespace zv::core::crc {

// CRC-16/CCITT-FALSE (catalogued as CRC-16/IBM-3740): poly 0x1021, init 0xFFFF,
// no reflection, no final XOR. Check value of "123456789": 0x29B1.
std::uint16_t crc16_ccitt_false(std::span<const std::uint8_t> data) noexcept;
// Continues a CRC-16/CCITT-FALSE over more data; start from 0xFFFF.
std::uint16_t crc16_ccitt_false_update(std::uint16_t crc, std::span<const std::uint8_t> data) noexcept;

// CRC-32 of IEEE 802.3 and zlib: reflected poly 0xEDB88320, init and final XOR
// all ones. Check value of "123456789": 0xCBF43926.
std::uint32_t crc32(std::span<const std::uint8_t> data) noexcept;
// Continues a CRC-32 the way zlib's crc32() does: pass the previous result
// (0 for none) and the next data; crc32_update(crc32(a), b) == crc32(a + b).
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) noexcept;

// Plain byte sums, each byte taken as unsigned: modulo 256 and modulo 2^32.
std::uint8_t sum8(std::span<const std::uint8_t> data) noexcept;
std::uint32_t sum32(std::span<const std::uint8_t> data) noexcept;

// Any CRC of up to 64 bits in the catalogue's (Rocksoft) parameter model.
// Bit-at-a-time: for checks and rare variants, not for bulk data.
struct Params {
  unsigned width;        // 1..64
  std::uint64_t poly;    // normal (unreflected) form
  std::uint64_t init;
  bool refin;
  bool refout;
  std::uint64_t xorout;
};
inline constexpr Params crc16_ccitt_false_params{16, 0x1021, 0xffff, false, false, 0};
inline constexpr Params crc32_params{32, 0x04c11db7, 0xffffffff, true, true, 0xffffffff};

std::uint64_t compute(const Params& p, std::span<const std::uint8_t> data) noexcept;

}  // namespace zv::core::crc
