#pragma once
// The small readers the session's line commands share: the outcome word of a DFU exit. Pure
// functions: a value or one error text, nothing printed.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::cli::commands::ble::session {

template <class T>
using WordResult = std::expected<T, std::string>;
using WordSpan = std::span<const std::string>;

// --- DFU outcome ----------------------------------------------------------------------------
enum class DfuOutcome : std::uint8_t { success = 1, failed = 2, aborted = 3 };
std::string_view name(DfuOutcome o);
// No word: aborted.
WordResult<DfuOutcome> parse_dfu_outcome(const std::optional<std::string>& word);

}  // namespace zv::cli::commands::ble::session
