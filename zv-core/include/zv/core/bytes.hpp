#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zv::core {

using Bytes = std::vector<std::uint8_t>;

// Reads fixed-width values from a byte span without ever passing its end.
//
// A read that does not fit sets the failed flag, consumes nothing and yields
// zero (an empty span for bytes()). Once failed, every later read fails too,
// so a decoder can read a whole record and check failed() once at the end.
// A failed reader reports nothing remaining and is at its end.
// The reader borrows the span; the caller keeps the bytes alive.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) noexcept : data_{data} {}

  std::uint8_t u8() noexcept;
  std::uint16_t u16_le() noexcept;
  std::uint16_t u16_be() noexcept;
  std::uint32_t u24_le() noexcept;
  std::uint32_t u24_be() noexcept;
  std::uint32_t u32_le() noexcept;
  std::uint32_t u32_be() noexcept;
  std::uint64_t u64_le() noexcept;
  std::uint64_t u64_be() noexcept;

  std::int8_t i8() noexcept;
  std::int16_t i16_le() noexcept;
  std::int16_t i16_be() noexcept;
  std::int32_t i32_le() noexcept;
  std::int32_t i32_be() noexcept;
  std::int64_t i64_le() noexcept;
  std::int64_t i64_be() noexcept;

  // IEEE 754 binary32 / binary64, little-endian.
  float f32_le() noexcept;
  double f64_le() noexcept;

  // The next n bytes, borrowed from the underlying span.
  std::span<const std::uint8_t> bytes(std::size_t n) noexcept;

  // The next N bytes copied into an array (zeros when they are not there).
  template <std::size_t N>
  std::array<std::uint8_t, N> array() noexcept {
    std::array<std::uint8_t, N> out{};
    const auto s = bytes(N);
    for (std::size_t i = 0; i < s.size(); ++i) out[i] = s[i];
    return out;
  }

  void skip(std::size_t n) noexcept;

  // Everything not yet read; the reader is then at the end. Never fails.
  std::span<const std::uint8_t> rest() noexcept;

  std::size_t remaining() const noexcept { return failed_ ? 0 : data_.size() - pos_; }
  std::size_t position() const noexcept { return pos_; }
  bool at_end() const noexcept { return remaining() == 0; }
  bool failed() const noexcept { return failed_; }

 private:
  // Start of the next n bytes, or nullptr (and failed) when they are not there.
  const std::uint8_t* take(std::size_t n) noexcept;

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

// Appends fixed-width values to a growing byte buffer. Never fails.
class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::size_t reserve) { buf_.reserve(reserve); }

  ByteWriter& u8(std::uint8_t v);
  ByteWriter& u16_le(std::uint16_t v);
  ByteWriter& u16_be(std::uint16_t v);
  ByteWriter& u24_le(std::uint32_t v);
  ByteWriter& u24_be(std::uint32_t v);
  ByteWriter& u32_le(std::uint32_t v);
  ByteWriter& u32_be(std::uint32_t v);
  ByteWriter& u64_le(std::uint64_t v);
  ByteWriter& u64_be(std::uint64_t v);

  ByteWriter& i8(std::int8_t v);
  ByteWriter& i16_le(std::int16_t v);
  ByteWriter& i16_be(std::int16_t v);
  ByteWriter& i32_le(std::int32_t v);
  ByteWriter& i32_be(std::int32_t v);
  ByteWriter& i64_le(std::int64_t v);
  ByteWriter& i64_be(std::int64_t v);

  ByteWriter& f32_le(float v);
  ByteWriter& f64_le(double v);

  ByteWriter& bytes(std::span<const std::uint8_t> data);
  ByteWriter& zeros(std::size_t n);

  // Overwrite bytes already written, e.g. a length or checksum field that is
  // known only at the end. Writing past size() is a broken invariant (fatal).
  void put_u16_be_at(std::size_t offset, std::uint16_t v);
  void put_u32_le_at(std::size_t offset, std::uint32_t v);

  std::size_t size() const noexcept { return buf_.size(); }
  std::span<const std::uint8_t> view() const noexcept { return buf_; }
  Bytes take() && noexcept { return std::move(buf_); }

 private:
  Bytes buf_;
};

}  // namespace zv::core
