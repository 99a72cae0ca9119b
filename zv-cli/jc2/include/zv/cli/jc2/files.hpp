#pragma once
// The files of the Joy-Con 2 mapping commands: mapping JSON files read and written, the legacy
// record's field patches, and the local mapping cache.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zv::protocol::jc2 {
struct Jc2MappingV7Config;
}

namespace zv::cli::commands::jc2 {

template <class T>
using FileResult = std::expected<T, std::string>;

// Mapping files are a few kilobytes; a file past this bound is none (/dev/zero, a mistaken path).
inline constexpr std::size_t max_mapping_file_bytes = 4u << 20;

// A file name as the mapping commands show it in their lines: the name as the user gave it,
// with its control characters escaped, so that a name holding a line feed cannot start a line of
// its own. Every text below that names a file names it so.
std::string shown_path(std::string_view path);
// "JC2 v0.07 mapping exported to '{}'.".
std::string mapping_exported_text(const std::string& path);

// The whole file, or "Failed to read '{}': {}" with the system's error text or "the file is
// larger than 4 MiB".
FileResult<std::string> read_text_file(const std::string& path);
// One JSON value, or "Invalid JSON in '{}': {}" with the reader's text.
FileResult<nlohmann::json> parse_json_text(const std::string& path, std::string_view text);

// "name=value" → (name, value), as every front end reads a field of the legacy record
// (adapter_words::field_assignment).
FileResult<std::pair<std::string, nlohmann::json>> field_assignment(std::string_view text);
// The fields as one JSON object; a name given twice keeps its last value.
FileResult<nlohmann::json> parse_mapping_fields(const std::vector<std::string>& fields);
// A JSON value of any kind from the file.
FileResult<nlohmann::json> read_mapping_json_file(const std::string& path);
// A JSON object from the file; "Mapping patch '{}' must be a JSON object" otherwise.
FileResult<nlohmann::json> read_mapping_patch_file(const std::string& path);

// Reads a v0.07 table from its JSON form; with `finalize` the header and CRC are restamped,
// without it a file whose stored counts or CRC disagree with its entries is refused
// ("invalid mapping v7: {}").
FileResult<protocol::jc2::Jc2MappingV7Config> load_mapping_v7_file(const std::string& path, bool finalize);
// Writes the table's pretty JSON (no newline after the last brace), parent folders created,
// replacing the file whole.
FileResult<void> write_mapping_json(const std::string& path, const protocol::jc2::Jc2MappingV7Config& table);

// Writes `text` to `path` through a temporary file and a rename, parent folders created.
FileResult<void> write_file_atomic(const std::string& path, std::string_view text);

// The cache file jc2-mapping-<id>.json in the "zentravoke" folder of the local data folder (or
// of the configuration folder when there is none).
FileResult<std::string> mapping_cache_path(std::string_view id);
// Writes the value as pretty JSON to the cache file, atomically; the failure is returned for
// the caller to warn about.
FileResult<void> save_mapping_cache(std::string_view id, const nlohmann::json& value);

}  // namespace zv::cli::commands::jc2
