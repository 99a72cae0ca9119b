#pragma once
// Small readers and names the session's line groups and frame descriptions share.

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <zv/core/bytes.hpp>

namespace zv::cli::commands::ble::session {

template <std::size_t N>
core::Bytes bytes_of(const std::array<std::uint8_t, N>& a) {
  return core::Bytes(a.begin(), a.end());
}

// Bytes as the session echoes them: "[0a, ff]".
inline std::string raw_list(const core::Bytes& b) {
  std::vector<std::string> parts;
  for (auto v : b) parts.push_back(fmt::format("{:02x}", v));
  return fmt::format("[{}]", fmt::join(parts, ", "));
}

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

}  // namespace zv::cli::commands::ble::session
