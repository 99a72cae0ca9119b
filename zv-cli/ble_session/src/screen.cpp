#include <zv/cli/ble_session/screen.hpp>

#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::session::screen {
namespace {

// Calls `fn(chunk, is_escape)` for each escape sequence and each character.
template <class F>
void each_piece(std::string_view text, F&& fn) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      j = std::min(j + 1, text.size());
      fn(text.substr(i, j - i), true);
      i = j;
      continue;
    }
    std::size_t j = i;
    core::next_char(text, j);
    if (j == i) j = i + 1;
    fn(text.substr(i, j - i), false);
    i = j;
  }
}

}  // namespace

std::size_t visible_width(std::string_view text) {
  std::size_t w = 0;
  each_piece(text, [&](std::string_view p, bool esc) {
    if (!esc) w += core::display_width(p);
  });
  return w;
}

std::string fit(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t w = 0;
  bool full = false;
  each_piece(text, [&](std::string_view p, bool esc) {
    if (esc) {
      out += p;
      return;
    }
    if (full) return;
    const auto pw = core::display_width(p);
    if (w + pw > width) {
      full = true;
      return;
    }
    out += p;
    w += pw;
  });
  out.append(width - w, ' ');
  return out;
}

std::vector<std::string> wrap(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> out;
  if (width == 0) return out;
  for (const auto& line : lines) {
    std::string cur;
    std::size_t w = 0;
    bool any = false;
    each_piece(line, [&](std::string_view p, bool esc) {
      if (esc) {
        cur += p;
        return;
      }
      const auto pw = core::display_width(p);
      if (w + pw > width) {
        out.push_back(cur);
        cur.clear();
        w = 0;
      }
      cur += p;
      w += pw;
      any = true;
    });
    if (any || line.empty())
      out.push_back(cur);
    else
      out.push_back(cur);
  }
  return out;
}

std::vector<std::string> box(std::string_view title, const std::vector<std::string>& body, std::size_t width,
                             std::size_t height, bool centre) {
  std::vector<std::string> rows;
  if (width < 2 || height < 2) return rows;
  const std::size_t inner = width - 2;
  std::string top = "┌";
  std::string t = fit(title, std::min(visible_width(title), inner));
  top += t;
  for (std::size_t i = visible_width(t); i < inner; ++i) top += "─";
  top += "┐";
  rows.push_back(top);
  for (std::size_t r = 0; r + 2 < height; ++r) {
    std::string text = r < body.size() ? body[r] : "";
    if (centre) {
      const auto w = visible_width(text);
      if (w < inner) text = std::string((inner - w) / 2, ' ') + text;
    }
    rows.push_back("│" + fit(text, inner) + "│");
  }
  std::string bottom = "└";
  for (std::size_t i = 0; i < inner; ++i) bottom += "─";
  bottom += "┘";
  rows.push_back(bottom);
  return rows;
}

std::string Screen::update(const std::vector<std::string>& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r < last_.size() && last_[r] == rows[r]) continue;
    out += "\x1b[" + std::to_string(r + 1) + ";1H\x1b[0m" + rows[r] + "\x1b[0m\x1b[K";
  }
  if (rows.size() < last_.size()) out += "\x1b[" + std::to_string(rows.size() + 1) + ";1H\x1b[J";
  last_ = rows;
  return out;
}

}  // namespace zv::cli::commands::ble::session::screen
