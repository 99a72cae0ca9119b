#pragma once
// The local files of the action-set commands: documents and patch files read with a size
// bound, and export files replaced whole.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zv::actionset::files {

// Action-set documents and patch files are far smaller; a larger file is refused unread.
inline constexpr std::size_t max_document_bytes = 16u << 20;

// The whole file as UTF-8 text, or the system's error text (also for a file over `max_bytes`
// and for text that is not UTF-8).
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes);

// Replaces the file whole through a temporary file in its folder, so a reader sees the old or
// the new content. A file that existed keeps its permissions; a new one gets the usual ones
// (0666 less the umask). Errors are the system's text.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view content);

}  // namespace zv::actionset::files
