#pragma once
// Replacing a file whole, so that a reader sees either the old or the new content.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zv::platform::files {

// Writes `content` to a new file in the folder of `path` (created with mode 0600 by mkstemp),
// flushes it to disk and renames it over `path`. When `path` is a symbolic link the file it
// points to is replaced and the link kept. The folder must exist. On failure `path` is left
// as it was and the system's error text is returned.
std::expected<void, std::string> write_private_file_atomic(const std::filesystem::path& path,
                                                           std::string_view content);

// The operating system's description of an error number, as users of the adapter tools
// know it: "No such file or directory (os error 2)".
std::string os_reason(int code);

// Reads a whole file that must be UTF-8 text. The error is os_reason() of the failure, or
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace zv::platform::files
