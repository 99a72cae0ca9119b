#pragma once
// The per-user folder for local application data, beside the folders of folders.hpp.

#include <filesystem>

#include <zv/platform/folders.hpp>

namespace zv::platform::folders {

// Local application data: $XDG_DATA_HOME when it is an absolute path, else <home>/.local/share.
FolderResult<std::filesystem::path> data_dir();

}  // namespace zv::platform::folders
