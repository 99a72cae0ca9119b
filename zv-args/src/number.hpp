#pragma once

// Decimal integers as the parser reads them: an optional leading '+' (and '-'
// for signed values), then digits only. The error texts are the ones users of
// the original tools saw, so scripts matching them keep working.

#include <cstdint>
#include <expected>
#include <string_view>

namespace zv::args::detail {

enum class IntError { empty, invalid_digit, pos_overflow, neg_overflow };
std::string_view message(IntError);

std::expected<std::uint64_t, IntError> parse_u64(std::string_view text);
std::expected<std::int64_t, IntError> parse_i64(std::string_view text);

}  // namespace zv::args::detail
