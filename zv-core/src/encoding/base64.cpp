#include <zv/core/base64.hpp>

#include <array>

#include <fmt/format.h>

namespace zv::core::base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t invalid = 0xff;
constexpr char pad = '=';

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = invalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = i;
  return t;
}
constexpr auto table = make_table();

std::uint8_t byte_at(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(text[i]);
}

std::unexpected<Base64Error> invalid_byte(std::size_t offset, std::uint8_t b) {
  return std::unexpected(Base64Error{Base64Error::Kind::invalid_byte, offset, b});
}

}  // namespace

std::string encode(std::span<const std::uint8_t> data) {
  std::string out((data.size() + 2) / 3 * 4, '\0');
  std::size_t o = 0;
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
    out[o++] = alphabet[v >> 18];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = alphabet[(v >> 6) & 63];
    out[o++] = alphabet[v & 63];
  }
  if (const std::size_t left = data.size() - i; left != 0) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (left == 2) v |= std::uint32_t{data[i + 1]} << 8;
    out[o++] = alphabet[v >> 18];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = left == 2 ? alphabet[(v >> 6) & 63] : pad;
    out[o++] = pad;
  }
  return out;
}

std::string message(const Base64Error& e) {
  switch (e.kind) {
    case Base64Error::Kind::invalid_byte:
      return fmt::format("Invalid symbol {}, offset {}.", e.byte, e.offset);
    case Base64Error::Kind::invalid_length: return fmt::format("Invalid input length: {}", e.offset);
    case Base64Error::Kind::invalid_last_symbol:
      return fmt::format("Invalid last symbol {}, offset {}.", e.byte, e.offset);
    case Base64Error::Kind::invalid_padding: return "Invalid padding";
  }
  return "Invalid base64";
}

// The order of the checks decides which fault a bad text reports, and the
// reported texts are compared by users and tests, so it is kept exactly:
// a stray last byte first (a trailing newline is the common mistake), then
// every group but the last in order, then the last group.
std::expected<std::vector<std::uint8_t>, Base64Error> decode(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t rem = n % 4;
  if (rem == 1) {
    const auto last = byte_at(text, n - 1);
    if (last != pad && table[last] == invalid) return invalid_byte(n - 1, last);
  }

  // Every complete group except the final one, which may hold padding.
  std::size_t body = n - rem;
  body = rem == 0 ? (body >= 4 ? body - 4 : 0) : body;

  std::vector<std::uint8_t> out;
  out.reserve((n + 3) / 4 * 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto b = byte_at(text, i + k);
      const auto m = table[b];
      if (m == invalid) return invalid_byte(i + k, b);
      v = v << 6 | m;
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }

  // The final group: one to four characters.
  std::array<std::uint8_t, 4> morsels{};
  std::size_t count = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  std::uint8_t last_symbol = 0;
  for (std::size_t k = 0; body + k < n; ++k) {
    const auto b = byte_at(text, body + k);
    if (b == pad) {
      // '=' may only complete a group that holds two or three characters.
      if (k < 2) return invalid_byte(body + k, b);
      if (pads == 0) first_pad = k;
      ++pads;
      continue;
    }
    // A data character after '=' makes that '=' the fault.
    if (pads > 0) return invalid_byte(body + first_pad, static_cast<std::uint8_t>(pad));
    const auto m = table[b];
    if (m == invalid) return invalid_byte(body + k, b);
    last_symbol = b;
    morsels[count++] = m;
  }
  if (n != 0 && count < 2) {
    return std::unexpected(Base64Error{Base64Error::Kind::invalid_length, body + count});
  }
  if ((pads + count) % 4 != 0) return std::unexpected(Base64Error{Base64Error::Kind::invalid_padding});

  const std::size_t tail_bytes = count * 6 / 8;
  const std::uint32_t v = std::uint32_t{morsels[0]} << 26 | std::uint32_t{morsels[1]} << 20 |
                          std::uint32_t{morsels[2]} << 14 | std::uint32_t{morsels[3]} << 8;
  // Bits the last character carries beyond the data must be zero, so each
  // byte string has exactly one accepted text.
  const std::uint32_t stray_mask = tail_bytes == 0 ? ~0u : ~0u >> (tail_bytes * 8);
  if ((v & stray_mask) != 0) {
    return std::unexpected(
        Base64Error{Base64Error::Kind::invalid_last_symbol, body + count - 1, last_symbol});
  }
  for (std::size_t k = 0; k < tail_bytes; ++k) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
  return out;
}

}  // namespace zv::core::base64
