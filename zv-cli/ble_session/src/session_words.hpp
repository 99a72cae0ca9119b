#pragma once
// Small readers and names the session's line groups and frame descriptions share.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace zv::cli::commands::ble::session {

// A decimal word as a number of type T: an optional leading "+", the whole word read; nothing for
// a missing, empty or unreadable word.
template <class T>
std::optional<T> parse_number(std::optional<std::string_view> word) {
  if (!word || word->empty()) return std::nullopt;
  std::string_view t = *word;
  if (t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  T v{};
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// The adapter's device-type byte as the session names it.
inline std::string_view device_type_name(std::uint8_t b) {
  switch (b) {
    case 1:
      return "kbm";
    case 2:
      return "nspro";
    case 3:
      return "xbox360";
    default:
      return "unknown";
  }
}

}  // namespace zv::cli::commands::ble::session
