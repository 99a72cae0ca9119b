/*
 * Turns text into 16-byte UUIDs and back. Parsing picks a reader by the exact length of the text,
 * and the readers pass runs of hex digits to one helper that appends bytes at a shared position. A
 * reader only succeeds or fails; when there is no result, the whole text is scanned again to build
 * the error, so only failing input pays for the diagnosis. Writing goes through one byte-to-hex
 * helper, where the digit table decides the case.
 */
#include <zv/core/uuid.hpp>

#include <zv/core/unicode.hpp>

namespace zv::core {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends one byte per digit pair at `at`, which carries on from run to run. The runs passed for
// one UUID must total 32 digits, which fills `out` exactly; an odd last digit would be left
// unread.
bool read_hex_run(std::string_view digits, std::array<std::uint8_t, 16>& out, std::size_t& at) {
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    const int hi = hex_value(digits[i]);
    const int lo = hex_value(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[at++] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

std::optional<Uuid> parse_simple(std::string_view s) {
  std::array<std::uint8_t, 16> b{};
  std::size_t at = 0;
  if (!read_hex_run(s, b, at)) return std::nullopt;
  return Uuid(b);
}

// Needs all 36 characters, a length Uuid::parse has tested, because the hyphens are read by index.
std::optional<Uuid> parse_hyphenated(std::string_view s) {
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
  std::array<std::uint8_t, 16> b{};
  std::size_t at = 0;
  for (auto [start, len] : {std::pair{0, 8}, {9, 4}, {14, 4}, {19, 4}, {24, 12}})
    if (!read_hex_run(s.substr(start, len), b, at)) return std::nullopt;
  return Uuid(b);
}

constexpr std::string_view urn_prefix = "urn:uuid:";

// Explains why `input` did not parse, naming the first fault a reader would
// look for: a foreign character, then the shape of the groups.
UuidError explain(std::string_view input) {
  using Kind = UuidError::Kind;
  if (!is_valid_utf8(input)) return {.kind = Kind::not_utf8};
  std::string_view body = input;
  std::size_t offset = 0;
  bool simple = true;
  if (input.size() >= 2 && input.front() == '{' && input.back() == '}') {
    body = input.substr(1, input.size() - 2);
    offset = 1;
    simple = false;
  } else if (input.starts_with(urn_prefix)) {
    body = input.substr(urn_prefix.size());
    offset = urn_prefix.size();
    simple = false;
  }
  std::size_t hyphens = 0;
  std::size_t bounds[4] = {0, 0, 0, 0};
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t at = pos;
    const char32_t c = *next_char(body, pos);
    if (c == '-') {
      // Hyphens past the fourth are counted but not stored; any count other than four is reported
      // before `bounds` is read.
      if (hyphens < 4) bounds[hyphens] = at;
      ++hyphens;
    } else if (c > 0x7F || hex_value(static_cast<char>(c)) < 0) {
      // The index is a one-based byte position in the whole input: in `{12g}` the g is at 2 in the
      // body, and 2 + 1 + 1 gives 4. The test above 0x7F comes first because the cast to char
      // would turn U+0161 into `a`.
      return {.kind = Kind::character, .character = c, .index = at + offset + 1};
    }
  }
  // Only a wrong length leads here, as 32 bare hex digits have already parsed.
  if (hyphens == 0 && simple) return {.kind = Kind::simple_length, .len = input.size()};
  if (hyphens != 4) return {.kind = Kind::group_count, .count = hyphens + 1};
  constexpr std::size_t starts[5] = {0, 9, 14, 19, 24};
  // A group is measured only when the hyphens before it stood in place, so starts[i] is its real
  // start and the subtraction cannot wrap. If the text begins `1234-`, bounds[0] is 4 instead of 8
  // and group 0 is reported with length 4.
  for (std::size_t i = 0; i < 4; ++i)
    if (bounds[i] != starts[i + 1] - 1)
      return {.kind = Kind::group_length, .len = bounds[i] - starts[i], .group = i};
  return {.kind = Kind::group_length, .len = body.size() - starts[4], .group = 4};
}

void append_hex(std::string& out, std::uint8_t b, const char* digits) {
  out += digits[b >> 4];
  out += digits[b & 0xF];
}

std::string hyphenated(const std::array<std::uint8_t, 16>& bytes, const char* digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    append_hex(out, bytes[i], digits);
  }
  return out;
}

}  // namespace

std::string message(const UuidError& e) {
  using Kind = UuidError::Kind;
  switch (e.kind) {
    case Kind::character: {
      std::string out =
          "invalid character: expected an optional prefix of `urn:uuid:` followed by "
          "[0-9a-fA-F-], found `";
      append_utf8(out, e.character);
      return out + "` at " + std::to_string(e.index);
    }
    case Kind::simple_length:
      return "invalid length: expected length 32 for simple format, found " +
             std::to_string(e.len);
    case Kind::group_count:
      return "invalid group count: expected 5, found " + std::to_string(e.count);
    case Kind::group_length: {
      // Indexed by group number, which counts from zero in the message too.
      constexpr std::size_t expected[5] = {8, 4, 4, 4, 12};
      return "invalid group length in group " + std::to_string(e.group) + ": expected " +
             std::to_string(expected[e.group < 5 ? e.group : 4]) + ", found " +
             std::to_string(e.len);
    }
    case Kind::not_utf8:
      return "non-UTF8 input";
  }
  return "failed to parse a UUID";
}

std::expected<Uuid, UuidError> Uuid::parse(std::string_view text) {
  std::optional<Uuid> u;
  if (text.size() == 32) {
    u = parse_simple(text);
  } else if (text.size() == 36) {
    u = parse_hyphenated(text);
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    u = parse_hyphenated(text.substr(1, 36));
  } else if (text.size() == 45 && text.starts_with(urn_prefix)) {
    // The prefix takes 9 of the 45 characters and leaves the 36 that parse_hyphenated needs.
    u = parse_hyphenated(text.substr(urn_prefix.size()));
  }
  if (u) return *u;
  return std::unexpected(explain(text));
}

bool Uuid::is_nil() const {
  for (auto b : bytes_)
    if (b != 0) return false;
  return true;
}

std::string Uuid::to_string() const { return hyphenated(bytes_, "0123456789abcdef"); }

std::string Uuid::to_upper_string() const { return hyphenated(bytes_, "0123456789ABCDEF"); }

std::string Uuid::to_simple_string() const {
  std::string out;
  out.reserve(32);
  for (auto b : bytes_) append_hex(out, b, "0123456789abcdef");
  return out;
}

std::expected<std::vector<Uuid>, UuidError> parse_uuids(std::span<const std::string> texts) {
  std::vector<Uuid> out;
  out.reserve(texts.size());
  for (const auto& t : texts) {
    auto u = Uuid::parse(t);
    // The first bad text ends the whole call, and the UUIDs read before it are dropped.
    if (!u) return std::unexpected(u.error());
    out.push_back(*u);
  }
  return out;
}

}  // namespace zv::core

// Folds the bytes in order, so the same bytes in another order generally hash differently. The
// multiplication relies on unsigned wraparound.
std::size_t std::hash<zv::core::Uuid>::operator()(const zv::core::Uuid& u) const noexcept {
  std::uint64_t h = 1469598103934665603ULL;
  for (auto b : u.bytes()) {
    h ^= b;
    h *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(h);
}
