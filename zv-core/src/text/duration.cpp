#include <zv/core/duration.hpp>

#include <algorithm>

namespace zv::core {

namespace {

constexpr std::uint32_t nanos_per_milli = 1'000'000;
constexpr std::uint32_t nanos_per_micro = 1'000;

// `integer` units and `fraction` parts of a unit, where `divisor` is the
// value of the first fraction digit (a tenth of the unit).
std::string format_decimal(bool negative, std::uint64_t integer, std::uint32_t fraction,
                           std::uint32_t divisor, std::optional<int> precision,
                           std::string_view unit) {
  char buf[9] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
  std::size_t pos = 0;
  const std::size_t limit = precision ? static_cast<std::size_t>(std::clamp(*precision, 0, 9)) : 9;
  while (fraction > 0 && pos < limit && divisor > 0) {
    buf[pos] = static_cast<char>('0' + fraction / divisor);
    fraction %= divisor;
    divisor /= 10;
    ++pos;
  }
  bool carry_out = false;
  // Only a fixed precision can leave digits unwritten; round them half up.
  if (fraction > 0 && divisor > 0 && fraction >= divisor * 5) {
    std::size_t i = pos;
    bool carry = true;
    while (carry && i > 0) {
      --i;
      if (buf[i] < '9') {
        ++buf[i];
        carry = false;
      } else {
        buf[i] = '0';
      }
    }
    carry_out = carry;
  }
  const std::size_t end = precision ? limit : pos;
  std::string out;
  if (negative) out += '-';
  if (carry_out && integer == UINT64_MAX) {
    // The count itself overflows: write it as one more than the maximum.
    out += "18446744073709551616";
  } else {
    out += std::to_string(carry_out ? integer + 1 : integer);
  }
  if (end > 0) {
    out += '.';
    out.append(buf, std::min<std::size_t>(end, 9));
  }
  out += unit;
  return out;
}

}  // namespace

std::string format_duration(DurationParts parts, std::optional<int> precision) {
  const bool neg = parts.negative && (parts.seconds != 0 || parts.nanos != 0);
  if (parts.seconds > 0)
    return format_decimal(neg, parts.seconds, parts.nanos, 100'000'000, precision, "s");
  if (parts.nanos >= nanos_per_milli)
    return format_decimal(neg, parts.nanos / nanos_per_milli, parts.nanos % nanos_per_milli,
                          nanos_per_milli / 10, precision, "ms");
  if (parts.nanos >= nanos_per_micro)
    return format_decimal(neg, parts.nanos / nanos_per_micro, parts.nanos % nanos_per_micro,
                          nanos_per_micro / 10, precision, "\u00b5s");
  return format_decimal(neg, parts.nanos, 0, 1, precision, "ns");
}

}  // namespace zv::core
