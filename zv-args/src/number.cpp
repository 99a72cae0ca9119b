/*
 * Reads decimal integers from text and tells apart empty input, stray characters and overflow in
 * either direction. Both parsers strip the sign and then feed one digit at a time to a shared
 * loop, whose step refuses a digit before the value could overflow.
 */
#include "number.hpp"

#include <limits>

namespace zv::args::detail {

std::string_view message(IntError e) {
  switch (e) {
    case IntError::empty: return "cannot parse integer from empty string";
    case IntError::invalid_digit: return "invalid digit found in string";
    case IntError::pos_overflow: return "number too large to fit in target type";
    case IntError::neg_overflow: return "number too small to fit in target type";
  }
  return "invalid integer";
}

namespace {

// Reads the digits left to right; the first fault found wins, so an overflow
// before a stray character reports the overflow.
template <class Step>
std::expected<void, IntError> digits(std::string_view s, IntError overflow, Step step) {
  // Empty text would succeed here, so the parsers reject it themselves, both before and after
  // removing a sign.
  for (char c : s) {
    if (c < '0' || c > '9') return std::unexpected(IntError::invalid_digit);
    if (!step(static_cast<unsigned>(c - '0'))) return std::unexpected(overflow);
  }
  return {};
}

}  // namespace

// A lone "+" is an invalid digit, not empty input. A '-' is not stripped, so "-5" fails as an
// invalid digit too.
std::expected<std::uint64_t, IntError> parse_u64(std::string_view s) {
  if (s.empty()) return std::unexpected(IntError::empty);
  if (s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty()) return std::unexpected(IntError::invalid_digit);
  }
  std::uint64_t v = 0;
  auto r = digits(s, IntError::pos_overflow, [&](unsigned d) {
    // Tests before multiplying. At v = 1844674407370955161, the digit 5 reaches the maximum
    // exactly, and 6 is refused.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
    return true;
  });
  if (!r) return std::unexpected(r.error());
  return v;
}

std::expected<std::int64_t, IntError> parse_i64(std::string_view s) {
  if (s.empty()) return std::unexpected(IntError::empty);
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
    if (s.empty()) return std::unexpected(IntError::invalid_digit);
  }
  std::int64_t v = 0;
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  // Negative numbers are built downwards from 0, because the magnitude of the smallest value,
  // 9223372036854775808, does not fit a positive int64_t.
  auto r = negative ? digits(s, IntError::neg_overflow,
                             [&](unsigned d) {
                               // Division rounds towards zero, which gives the exact limit: at v =
                               // -922337203685477580 the digit 8 is accepted and 9 refused.
                               if (v < (lo + static_cast<std::int64_t>(d)) / 10) return false;
                               v = v * 10 - static_cast<std::int64_t>(d);
                               return true;
                             })
                    : digits(s, IntError::pos_overflow, [&](unsigned d) {
                        if (v > (hi - static_cast<std::int64_t>(d)) / 10) return false;
                        v = v * 10 + static_cast<std::int64_t>(d);
                        return true;
                      });
  if (!r) return std::unexpected(r.error());
  return v;
}

}  // namespace zv::args::detail
