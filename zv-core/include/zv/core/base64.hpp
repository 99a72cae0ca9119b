#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 by RFC 4648 section 4: standard alphabet, '=' padding, one line.
namespace zv::core::base64 {

// Output length is exactly 4 * ceil(n / 3).
std::string encode(std::span<const std::uint8_t> data);

// Why strict decoding refused a text. Offsets are zero-based byte positions in
// the text; groups of four are counted from its start.
struct Base64Error {
  enum class Kind {
    // A byte outside the alphabet, or a '=' where a data character is needed.
    invalid_byte,
    // The final group holds a single data character.
    invalid_length,
    // The last data character carries bits beyond the data.
    invalid_last_symbol,
    // A final group of two or three characters not completed by exactly two
    // or one '='.
    invalid_padding,
  };
  Kind kind;
  std::size_t offset = 0;  // invalid_byte, invalid_last_symbol; length for invalid_length
  std::uint8_t byte = 0;   // invalid_byte, invalid_last_symbol
};

// "Invalid symbol {byte}, offset {offset}.", "Invalid input length: {length}",
// "Invalid last symbol {byte}, offset {offset}." or "Invalid padding"; bytes in
// decimal.
std::string message(const Base64Error& e);

// Strict decoding: the empty text, or a multiple of four alphabet characters
// whose final group may end in one or two '='; canonical padding and no stray
// bits. No whitespace anywhere.
std::expected<std::vector<std::uint8_t>, Base64Error> decode(std::string_view text);

}  // namespace zv::core::base64
