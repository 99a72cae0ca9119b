#pragma once
// The file options of the daemon's file words (`peripheral.macro` and the mapping words: import,
// apply, export, diff, validate): the file as `--file PATH`, `--file=PATH` or one positional PATH,
// and the flags the word takes. `--json` is taken and ignored by every word. Refusals: "missing
// value after --file", "unknown file option: {word}" (an option the word does not take, or a
// second path), "missing --file <path>".

#include <cstdint>
#include <span>
#include <string>

#include <zv/device_ondrel/words/values.hpp>

namespace zv::device_ondrel::words {

struct FileOptions {
  std::string path;
  bool dry_run = false;
  bool readback = false;
  bool operator==(const FileOptions&) const = default;
};
// The flags a file word takes besides the file: import takes `--dry-run`, `--readback` and
// `--merge` (whose callers find it among the words themselves), device-rules `--for-device`.
enum class FileMode : std::uint8_t { plain, import, device_rules };
WordResult<FileOptions> read_file_options(std::span<const std::string> words, FileMode mode);

}  // namespace zv::device_ondrel::words
