/*
 * Words the errors of a JC2 backend for people, with the time limit of an expired operation shown
 * in the largest unit that fits.
 */
#include "zv/protocol/jc2_backend_error.hpp"

#include <fmt/format.h>

namespace zv::protocol::jc2 {

namespace {

// Pads the fraction to the unit's full width before cutting trailing zeros, so leading zeros
// survive: 1,050,000 ns is 1 ms and 50000, padded to 050000, cut to 05, printed as 1.05ms. A zero
// fraction prints no point.
std::string with_fraction(std::uint64_t whole, std::uint64_t frac, int digits, std::string_view unit) {
  std::string out = std::to_string(whole);
  if (frac != 0) {
    std::string f = fmt::format("{:0{}}", frac, digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += '.';
    out += f;
  }
  out += unit;
  return out;
}

}  // namespace

// A negative duration counts as zero and gives "0ns". 1,500 ns goes to the microsecond branch as 1
// and 500, which prints 1.5 with its unit.
std::string format_duration(std::chrono::nanoseconds d) {
  auto ns = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
  if (ns >= 1'000'000'000) return with_fraction(ns / 1'000'000'000, ns % 1'000'000'000, 9, "s");
  if (ns >= 1'000'000) return with_fraction(ns / 1'000'000, ns % 1'000'000, 6, "ms");
  if (ns >= 1'000) return with_fraction(ns / 1'000, ns % 1'000, 3, "\u00b5s");
  return std::to_string(ns) + "ns";
}

std::string BackendError::message() const {
  switch (kind) {
    case Kind::NotFound: return "device not found: " + text;
    case Kind::PermissionDenied: return "permission denied: " + text;
    case Kind::Disconnected: return "disconnected: " + text;
    case Kind::Timeout: return "operation timed out after " + format_duration(timeout);
    case Kind::ProtocolMismatch: return "protocol mismatch: " + text;
    case Kind::Unsupported: return "capability unsupported on this backend: " + text;
    case Kind::Backend: return "backend-specific: " + text;
    case Kind::Io: return "io: " + io.message();
    case Kind::Canceled: return "canceled";
  }
  return "backend error";
}

}  // namespace zv::protocol::jc2
