// Arbitrary bytes taken apart into the choices a fuzz program makes: flags, numbers in a range,
// byte strings, texts. Everything is read from the front, a byte at a time, so that a seed can be
// written by hand: a flag is one byte (its low bit), a number in a range as many bytes as the
// range needs (little-endian, then reduced into the range), a text its length byte and then its
// bytes. Past the end every choice is zero, the smallest value or an empty string.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace zv::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}
  explicit Input(std::span<const std::uint8_t> data) : rest_(data) {}

  std::size_t remaining() const { return rest_.size(); }
  bool empty() const { return rest_.empty(); }

  bool flag() { return (byte() & 1) != 0; }

  // A whole value of T's width.
  template <class T>
  T number() {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>(v | (static_cast<U>(byte()) << (8 * i)));
    return static_cast<T>(v);
  }

  // A value in [lo, hi], from just the bytes the width of the range needs.
  template <class T>
  T in_range(T lo, T hi) {
    static_assert(std::is_integral_v<T>);
    if (hi <= lo) return lo;
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8 && (span >> (8 * i)) != 0; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    if (span != std::numeric_limits<std::uint64_t>::max()) v %= span + 1;
    return static_cast<T>(static_cast<std::uint64_t>(lo) + v);
  }

  // The next `n` bytes, fewer at the end.
  std::vector<std::uint8_t> bytes(std::size_t n) {
    n = std::min(n, rest_.size());
    std::vector<std::uint8_t> out(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(n));
    rest_ = rest_.subspan(n);
    return out;
  }
  // A length in [0, max] and then that many bytes.
  std::vector<std::uint8_t> sized_bytes(std::size_t max) { return bytes(in_range<std::size_t>(0, max)); }
  std::string text(std::size_t max) {
    const auto b = sized_bytes(max);
    return std::string(b.begin(), b.end());
  }
  // Everything left.
  std::vector<std::uint8_t> rest() { return bytes(rest_.size()); }

  template <class T, std::size_t N>
  const T& pick(const T (&choices)[N]) {
    return choices[in_range<std::size_t>(0, N - 1)];
  }

 private:
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }

  std::span<const std::uint8_t> rest_;
};

}  // namespace zv::fuzz
