/*
 * Decodes integers and byte runs from a borrowed span and builds them up in an owned vector,
 * spelling out the byte order with shifts so that the host's own order does not matter. The reader
 * moves a cursor forward and keeps a failure flag that nothing clears, and the writer appends at
 * the end of its buffer until the finished bytes are taken out.
 */
#pragma once
// Bounded little/big-endian reading and writing for the adapter's binary formats.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace zv::protocol::detail {

// Reads fixed-width fields; a read past the end yields zero and marks the reader failed,
// so a decoder can read a whole record and check once.
class Reader {
 public:
  // Borrows the bytes, which must outlive the reader. pos lets decoding start inside a larger
  // buffer and must not exceed its size, since remaining() subtracts it unsigned.
  explicit Reader(std::span<const std::uint8_t> data, std::size_t pos = 0) : data_(data), pos_(pos) {}
  std::uint8_t u8() {
    if (pos_ + 1 > data_.size()) return fail<std::uint8_t>();
    return data_[pos_++];
  }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint16_t u16_le() {
    if (pos_ + 2 > data_.size()) return fail<std::uint16_t>();
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::int16_t i16_le() { return static_cast<std::int16_t>(u16_le()); }
  std::uint16_t u16_be() {
    if (pos_ + 2 > data_.size()) return fail<std::uint16_t>();
    std::uint16_t v = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  std::uint32_t u32_le() {
    if (pos_ + 4 > data_.size()) return fail<std::uint32_t>();
    std::uint32_t v = 0;
    // Goes from the top byte down: 78 56 34 12 grows through 0x12, 0x1234 and 0x123456 to
    // 0x12345678.
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
  }
  std::uint64_t u64_le() {
    if (pos_ + 8 > data_.size()) return fail<std::uint64_t>();
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 8;
    return v;
  }
  // All or nothing: with fewer than N bytes left the result is all zeros, not a partly filled
  // array.
  template <std::size_t N>
  std::array<std::uint8_t, N> bytes() {
    std::array<std::uint8_t, N> out{};
    if (pos_ + N > data_.size()) return fail<std::array<std::uint8_t, N>>();
    for (std::size_t i = 0; i < N; ++i) out[i] = data_[pos_ + i];
    pos_ += N;
    return out;
  }
  void skip(std::size_t n) {
    if (pos_ + n > data_.size()) {
      failed_ = true;
      pos_ = data_.size();
      return;
    }
    pos_ += n;
  }
  bool failed() const { return failed_; }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return data_.size() - pos_; }

 private:
  // Moving the cursor to the end keeps a later, smaller field from being read out of the
  // leftovers: with three bytes left, a failed u32_le() followed by u8() gives 0, not the first of
  // the three.
  template <class T>
  T fail() {
    failed_ = true;
    pos_ = data_.size();
    return T{};
  }
  std::span<const std::uint8_t> data_;
  std::size_t pos_;
  bool failed_ = false;
};

class Writer {
 public:
  explicit Writer(std::size_t reserve = 0) { out_.reserve(reserve); }
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16_le(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void i16_le(std::int16_t v) { u16_le(static_cast<std::uint16_t>(v)); }
  void u16_be(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
    out_.push_back(static_cast<std::uint8_t>(v));
  }
  void u32_le(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64_le(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
  std::vector<std::uint8_t>& data() { return out_; }
  // Moves the buffer out, so this is the last call to make on a writer.
  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

}  // namespace zv::protocol::detail
