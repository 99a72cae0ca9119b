#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::core::hex {

// Two lower-case digits per byte, no separators: {0x0a, 0xff} -> "0aff".
std::string encode(std::span<const std::uint8_t> data);
// Two upper-case digits per byte, no separators: {0x0a, 0xff} -> "0AFF".
std::string encode_upper(std::span<const std::uint8_t> data);
// Upper-case digit pairs joined by single blanks: {0x01, 0xa0} -> "01 A0".
std::string encode_upper_spaced(std::span<const std::uint8_t> data);
// One text of two upper-case digits per byte, for callers that join them their own way:
// {0x0a, 0xff} -> {"0A", "FF"}.
std::vector<std::string> encode_upper_pairs(std::span<const std::uint8_t> data);

bool is_hex_digit(char c) noexcept;

// A number written as the kernel writes an id in sysfs and uevent texts: one to eight hex
// digits in either case and nothing else, so that no "0x", sign, blank or trailing text passes
// and no longer number wraps into another id. Empty when `text` is anything else.
std::optional<std::uint32_t> parse_id_field(std::string_view text);

// Strict decoding: digits 0-9, a-f, A-F only, an even number of them.
struct HexError {
  enum class Kind { odd_length, invalid_character };
  Kind kind;
  std::size_t position = 0;   // byte offset of the offending character
  std::uint8_t character = 0;  // the offending byte
};
// "Odd number of digits" or "Invalid character 'g' at position 1".
std::string message(const HexError& e);

std::expected<std::vector<std::uint8_t>, HexError> decode(std::string_view text);

// Pairwise decoding the way an unsigned base-16 number parser reads each pair:
// a pair may also be "+" followed by one digit ("+f" is 0x0f).
struct PairError {
  enum class Kind { odd_length, invalid_pair };
  Kind kind;
  std::size_t position = 0;  // byte offset of the pair: 0, 2, 4, ...
};
// "odd number of hex characters" or
// "invalid hex at position 2: invalid digit found in string".
std::string message(const PairError& e);

std::expected<std::vector<std::uint8_t>, PairError> decode_pairs(std::string_view text);

// The tolerant form typed by users before strict decoding: leading "0x" removed
// repeatedly, then leading "0X" removed repeatedly, then every Unicode
// White_Space character removed from the rest. Invalid UTF-8 is kept as is.
// "0x01 02" -> "0102"; "0X0x01" -> "0x01" (the lower-case prefix goes first).
std::string compact(std::string_view text);

}  // namespace zv::core::hex
