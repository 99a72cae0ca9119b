// Reads arbitrary text as an RFC 3339 date-time; whatever is accepted must
// write back as text that reads to the same instant, in every written form.
#include <zv/core/time.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parse_rfc3339_with_offset(text);
  if (!parsed) {
    if (message(parsed.error()).empty()) __builtin_trap();
    return 0;
  }
  const UtcTime t = parsed->utc;
  if (t.nanos >= 1'000'000'000u) __builtin_trap();
  if (parsed->offset_seconds <= -86'400 || parsed->offset_seconds >= 86'400) __builtin_trap();
  for (auto digits : {SecondsFormat::nanos, SecondsFormat::auto_si}) {
    for (auto suffix : {UtcSuffix::z, UtcSuffix::zero_offset}) {
      auto again = parse_rfc3339(format_rfc3339(t, digits, suffix));
      if (!again || *again != t) __builtin_trap();
    }
  }
  return 0;
}
