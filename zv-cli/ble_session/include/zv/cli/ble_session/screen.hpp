#pragma once
// Drawing full-screen views with plain ANSI sequences: boxes with a single-line border and a
// title, text wrapped or cut at a width, and a screen that rewrites only the rows that changed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zv::cli::commands::ble::session::screen {

// Display columns of a text without its escape sequences.
std::size_t visible_width(std::string_view text);
// The text cut to `width` display columns (escape sequences kept), then padded with blanks.
std::string fit(std::string_view text, std::size_t width);
// Lines wrapped at `width` columns; leading blanks are kept.
std::vector<std::string> wrap(const std::vector<std::string>& lines, std::size_t width);
// A box of `height` rows (at least 2) and `width` columns around `body` (cut to fit, first
// rows first); `title` in the top border; `centre` centres each body line.
std::vector<std::string> box(std::string_view title, const std::vector<std::string>& body, std::size_t width,
                             std::size_t height, bool centre = false);

// The rows last written, so that a redraw writes only what changed.
class Screen {
 public:
  // The escape sequences that bring the terminal from the last frame to `rows`.
  std::string update(const std::vector<std::string>& rows);
  void invalidate() { last_.clear(); }

 private:
  std::vector<std::string> last_;
};

}  // namespace zv::cli::commands::ble::session::screen
