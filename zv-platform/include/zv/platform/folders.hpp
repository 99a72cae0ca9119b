#pragma once
// The per-user folders the program keeps its files in, from the XDG base-directory variables
// and the home folder. There is no fallback to a shared folder such as /tmp: when a folder
// cannot be found the caller gets an error it can show.

#include <expected>
#include <filesystem>
#include <string>

namespace zv::platform::folders {

enum class FolderError {
  no_home,  // neither $HOME nor the password database names a home folder
};
std::string message(FolderError e);

template <class T>
using FolderResult = std::expected<T, FolderError>;

// The user's home folder: $HOME when it is set and not empty, else the password database's
// entry for the current user.
FolderResult<std::filesystem::path> home_dir();

// Configuration and data: $XDG_CONFIG_HOME when it is an absolute path, else <home>/.config.
FolderResult<std::filesystem::path> config_dir();

// Cache: $XDG_CACHE_HOME when it is an absolute path, else <home>/.cache.
FolderResult<std::filesystem::path> cache_dir();

// The path as text for showing to a user: bytes that are not UTF-8 become U+FFFD.
std::string display(const std::filesystem::path& p);

// Creates `dir` and every missing folder above it; folders that this call creates get mode
// 0700 (existing ones are left as they are). Returns the system's error text on failure.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

}  // namespace zv::platform::folders
