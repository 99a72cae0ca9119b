#pragma once
// UTF-8 validation with the error texts the adapter payload readers report.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zv::protocol::detail {

// Nothing when `bytes` is valid UTF-8; otherwise "invalid utf-8 sequence of N bytes from
// index I" or "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

}  // namespace zv::protocol::detail
