#pragma once

// 128-bit UUIDs: the textual forms people paste, and the one form we write.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::core {

// Why a text is not a UUID. Message texts:
//   character     "invalid character: expected an optional prefix of `urn:uuid:`
//                  followed by [0-9a-fA-F-], found `{character}` at {index}"
//                 (index counts bytes from 1, the prefix or brace included)
//   simple_length "invalid length: expected length 32 for simple format, found {len}"
//   group_count   "invalid group count: expected 5, found {count}"
//   group_length  "invalid group length in group {group}: expected {expected},
//                  found {len}"  (groups numbered from 0; 8, 4, 4, 4, 12)
//   not_utf8      "non-UTF8 input"
struct UuidError {
  enum class Kind { character, simple_length, group_count, group_length, not_utf8 };
  Kind kind = Kind::character;
  char32_t character = 0;
  std::size_t index = 0;
  std::size_t len = 0;
  std::size_t count = 0;
  std::size_t group = 0;
  bool operator==(const UuidError&) const = default;
};
std::string message(const UuidError&);

class Uuid {
 public:
  constexpr Uuid() = default;  // the nil UUID
  constexpr explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}
  // Big-endian: `high` holds bytes 0..7.
  static constexpr Uuid from_u64_pair(std::uint64_t high, std::uint64_t low) {
    std::array<std::uint8_t, 16> b{};
    for (int i = 0; i < 8; ++i) {
      b[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
      b[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    return Uuid(b);
  }

  // Accepted forms, hexadecimal digits in either case:
  //   67e55044-10b1-426f-9247-bb680e5fe0c8          hyphenated (36)
  //   67e5504410b1426f9247bb680e5fe0c8              simple (32)
  //   {67e55044-10b1-426f-9247-bb680e5fe0c8}        braced
  //   urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8 URN (prefix lower case)
  // Nothing else: no blanks, no braces around the simple form.
  static std::expected<Uuid, UuidError> parse(std::string_view text);

  const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
  bool is_nil() const;

  // Lower-case hyphenated, 36 characters.
  std::string to_string() const;
  // Lower-case, 32 digits, no hyphens.
  std::string to_simple_string() const;
  // Upper-case hyphenated.
  std::string to_upper_string() const;

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
  friend constexpr bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

// Parses each text in order; the first text that does not parse ends the
// work and its error is the result (later texts are not looked at).
std::expected<std::vector<Uuid>, UuidError> parse_uuids(std::span<const std::string> texts);

}  // namespace zv::core

template <>
struct std::hash<zv::core::Uuid> {
  std::size_t operator()(const zv::core::Uuid& u) const noexcept;
};
