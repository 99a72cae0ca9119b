#include <zv/device_ondrel/words/file_options.hpp>

namespace zv::device_ondrel::words {

WordResult<FileOptions> read_file_options(std::span<const std::string> words, FileMode mode) {
  FileOptions o;
  bool have_path = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--file") {
      if (i + 1 >= words.size()) return std::unexpected(std::string("missing value after --file"));
      o.path = words[++i];
      have_path = true;
    } else if (w.starts_with("--file=")) {
      o.path = w.substr(7);
      have_path = true;
    } else if (w == "--json" || (mode == FileMode::import && w == "--merge") ||
               (mode == FileMode::device_rules && w == "--for-device")) {
    } else if (mode == FileMode::import && (w == "--dry-run" || w == "--readback")) {
      (w == "--dry-run" ? o.dry_run : o.readback) = true;
    } else if (w.starts_with("--") || have_path) {
      return std::unexpected("unknown file option: " + w);
    } else {
      o.path = w;
      have_path = true;
    }
  }
  if (!have_path) return std::unexpected(std::string("missing --file <path>"));
  return o;
}

}  // namespace zv::device_ondrel::words
