#pragma once
// The small readers the session's line commands share: the outcome word of a DFU exit, file-path
// words, JSON files and the test for a lost link. Pure functions: a value or one error text,
// nothing printed.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::cli::commands::ble::session {

template <class T>
using WordResult = std::expected<T, std::string>;
using WordSpan = std::span<const std::string>;

// --- DFU outcome ----------------------------------------------------------------------------
enum class DfuOutcome : std::uint8_t { success = 1, failed = 2, aborted = 3 };
std::string_view name(DfuOutcome o);
// No word: aborted.
WordResult<DfuOutcome> parse_dfu_outcome(const std::optional<std::string>& word);

// --- files and JSON ------------------------------------------------------------------------
WordResult<std::string> take_mapping_file_path(WordSpan words);
WordResult<nlohmann::json> read_json_file(const std::string& path);
// Shallow: the patch's members replace the base's; a non-object on either side keeps the base.
nlohmann::json merge_json_objects(nlohmann::json base, const nlohmann::json& patch);

}  // namespace zv::cli::commands::ble::session
