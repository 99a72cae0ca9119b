#pragma once
// The small readers the session's line commands share: Joy-Con 2 sides and the `jc2 imu` / `jc2 rumble` words, the
// outcome word of a DFU exit, file-path words, JSON files and the test for a lost link. Pure functions: a value or one
// error text, nothing printed.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::cli::commands::ble::session {

template <class T>
using WordResult = std::expected<T, std::string>;
using WordSpan = std::span<const std::string>;

// --- sides, IMU, rumble, DFU outcome ------------------------------------------------------
// left 0, right 1, both or empty 0xFF.
WordResult<std::uint8_t> parse_jc2_imu_side(std::string_view word);
WordResult<std::uint8_t> parse_session_jc2_side(std::string_view word);
// both or empty 0x00, left 0x01, right 0x02.
WordResult<std::uint8_t> jc2_side_param(std::string_view word);
// The side text of the next words ("--side X", "--side=X", "X"), else `fallback`; consumes
// what it read from `words`.
std::string take_side_option(WordSpan& words, std::string_view fallback);
// (on, side byte) of `jc2 imu <on|off> [--left|--right|--both|--side X]`.
WordResult<std::pair<bool, std::uint8_t>> parse_jc2_imu_action(std::string_view action, WordSpan rest);
// (effect byte, side byte) of `jc2 rumble [short|long|stop] [--side X] [--effect X]`.
WordResult<std::pair<std::uint8_t, std::uint8_t>> parse_jc2_rumble_args(WordSpan words);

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
