// Text routines over arbitrary bytes: every result that claims to be text
// must be valid UTF-8, and every parse that succeeds must round-trip.
#include <zv/core/debug.hpp>
#include <zv/core/number.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/core/uuid.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A broken property ends in __builtin_trap, which the fuzzer records as a crash; input that is
// merely refused passes through to the return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string clean = from_utf8_lossy(text);
  if (!is_valid_utf8(clean)) __builtin_trap();
  // Repair may alter only malformed input: text that is already valid has to come back byte for
  // byte.
  if (is_valid_utf8(text) && clean != text) __builtin_trap();
  if (!is_valid_utf8(to_lowercase(text))) __builtin_trap();
  if (!is_valid_utf8(to_debug(std::string_view(text)))) __builtin_trap();
  // The bound is two columns per counted character, so 3 characters may take at most 6.
  if (display_width(text) > 2 * char_count(text)) __builtin_trap();

  const std::string_view trimmed = trim(text);
  if (trim(trimmed) != trimmed) __builtin_trap();
  for (std::string_view word : split_whitespace(text))
    if (word.empty() || trim(word) != word) __builtin_trap();
  for (const auto& piece : split_trimmed_strings(text))
    if (piece.empty() || piece.find(',') != std::string::npos) __builtin_trap();

  // The values are compared, not the texts, so input spelled differently from to_string's output
  // still passes.
  if (auto u = Uuid::parse(text)) {
    auto back = Uuid::parse(u->to_string());
    if (!back || *back != *u) __builtin_trap();
  } else if (message(u.error()).empty()) {
    __builtin_trap();
  }

  if (auto i = parse_int<std::int64_t>(text)) {
    // A failed second parse also traps, since an empty result never equals one holding a value.
    if (parse_int<std::int64_t>(std::to_string(*i)) != i) __builtin_trap();
  }
  // NaN is unequal to itself, so the comparisons below would trap on it; infinities are skipped
  // too.
  if (auto f = parse_f64(text); f && std::isfinite(*f)) {
    if (*parse_f64(format_f64_shortest(*f)) != *f) __builtin_trap();
    if (*parse_f64(format_f64_debug(*f)) != *f) __builtin_trap();
  }
  return 0;
}
