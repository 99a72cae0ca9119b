// The grid tables. Widths are display columns, so CJK names line up with ASCII ones.


#include <algorithm>
#include <numeric>

#include <zv/cli/app/output.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/console.hpp>

namespace zv::cli::app::output {

namespace {

// The 19 parts of a style, each one character (possibly several bytes).
struct Grid {
  std::string part[19];
};

Grid parse_style(std::string_view style) {
  Grid g;
  std::size_t pos = 0;
  for (auto& p : g.part) {
    std::size_t start = pos;
    if (!zv::core::next_char(style, pos)) break;
    p.assign(style.substr(start, pos - start));
  }
  return g;
}

enum Part {
  left_border, right_border, top_line, bottom_line,
  header_left, header_line, header_cross, header_right,
  column_sep, row_line, row_cross, row_left, row_right,
  top_cross, bottom_cross, top_left, top_right, bottom_left, bottom_right,
};

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    // No other control character reaches the terminal: it could move the cursor, and the
    // widths would count its bytes.
    if (nl == std::string_view::npos) {
      lines.emplace_back(zv::core::escape_controls(text.substr(start)));
      return lines;
    }
    lines.emplace_back(zv::core::escape_controls(text.substr(start, nl - start)));
    start = nl + 1;
  }
}

// Cuts `word` into pieces of at most `width` columns (a single character wider than that
// stays whole).
void split_long_word(std::string_view word, std::size_t width, std::vector<std::string>& out) {
  std::string piece;
  std::size_t piece_width = 0;
  std::size_t pos = 0;
  while (pos < word.size()) {
    std::size_t start = pos;
    auto c = zv::core::next_char(word, pos);
    auto w = static_cast<std::size_t>(std::max(0, zv::core::char_width(*c)));
    if (piece_width + w > width && !piece.empty()) {
      out.push_back(std::move(piece));
      piece.clear();
      piece_width = 0;
    }
    piece.append(word.substr(start, pos - start));
    piece_width += w;
  }
  out.push_back(std::move(piece));
}

// Greedy wrap of one line at blanks; words longer than the width are cut.
std::vector<std::string> wrap_line(std::string_view line, std::size_t width) {
  std::vector<std::string> out;
  if (zv::core::display_width(line) <= width) {
    out.emplace_back(line);
    return out;
  }
  std::string current;
  std::size_t current_width = 0;
  bool have_current = false;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t sp = line.find(' ', start);
    std::string_view word = line.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
    std::size_t ww = zv::core::display_width(word);
    if (have_current && current_width + 1 + ww <= width) {
      current += ' ';
      current += word;
      current_width += 1 + ww;
    } else {
      if (have_current) out.push_back(std::move(current));
      current.clear();
      current_width = 0;
      if (ww > width) {
        std::vector<std::string> pieces;
        split_long_word(word, width, pieces);
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) out.push_back(std::move(pieces[i]));
        current = std::move(pieces.back());
        current_width = zv::core::display_width(current);
      } else {
        current.assign(word);
        current_width = ww;
      }
      have_current = true;
    }
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  if (have_current) out.push_back(std::move(current));
  return out;
}

// Narrows columns so that their sum fits `available`: columns narrower than a fair share keep
// their width, the others split what is left evenly.
std::vector<std::size_t> fit_widths(const std::vector<std::size_t>& natural, std::size_t available) {
  const std::size_t n = natural.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return natural[a] < natural[b]; });
  std::vector<std::size_t> out(n, 1);
  std::size_t remaining = available;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t left = n - k;
    std::size_t share = remaining / left;
    std::size_t col = order[k];
    if (natural[col] <= share) {
      out[col] = std::max<std::size_t>(natural[col], 1);
      remaining -= std::min(remaining, out[col]);
      continue;
    }
    // Every column from here on is wider than its share: split the rest evenly.
    std::size_t extra = left > 0 ? remaining % left : 0;
    for (std::size_t j = k; j < n; ++j) {
      std::size_t w = remaining / left + (j - k < extra ? 1 : 0);
      out[order[j]] = std::max<std::size_t>(w, 1);
    }
    break;
  }
  return out;
}

void append_rule(std::string& out, const Grid& g, Part left, Part fill, Part cross, Part right,
                 const std::vector<std::size_t>& widths) {
  out += g.part[left];
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) out += g.part[cross];
    for (std::size_t k = 0; k < widths[i] + 2; ++k) out += g.part[fill];
  }
  out += g.part[right];
  out += '\n';
}

void append_row(std::string& out, const Grid& g, const std::vector<std::vector<std::string>>& cells,
                const std::vector<std::size_t>& widths) {
  std::size_t height = 1;
  for (const auto& c : cells) height = std::max(height, c.size());
  for (std::size_t line = 0; line < height; ++line) {
    out += g.part[left_border];
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (i > 0) out += g.part[column_sep];
      std::string_view text = line < cells[i].size() ? std::string_view(cells[i][line]) : std::string_view();
      out += ' ';
      out += text;
      std::size_t w = zv::core::display_width(text);
      if (w < widths[i]) out.append(widths[i] - w, ' ');
      out += ' ';
    }
    out += g.part[right_border];
    out += '\n';
  }
}

}  // namespace

std::string render_table(std::string_view style, const Row& headers, const std::vector<Row>& rows,
                         std::optional<std::size_t> max_width) {
  const Grid g = parse_style(style);
  std::size_t n = headers.size();
  for (const auto& r : rows) n = std::max(n, r.size());
  if (n == 0) return {};

  auto cell_of = [&](const Row& r, std::size_t i) -> std::string_view {
    return i < r.size() ? std::string_view(r[i]) : std::string_view();
  };

  // Every cell split into its own lines first.
  std::vector<std::vector<std::vector<std::string>>> table;  // row -> column -> lines
  table.reserve(rows.size() + 1);
  auto add = [&](const Row& r) {
    std::vector<std::vector<std::string>> row(n);
    for (std::size_t i = 0; i < n; ++i) row[i] = split_lines(cell_of(r, i));
    table.push_back(std::move(row));
  };
  add(headers);
  for (const auto& r : rows) add(r);

  std::vector<std::size_t> widths(n, 0);
  for (const auto& row : table) {
    for (std::size_t i = 0; i < n; ++i) {
      for (const auto& line : row[i]) widths[i] = std::max(widths[i], zv::core::display_width(line));
    }
  }

  const std::size_t chrome = 3 * n + 1;  // borders, separators and padding
  const std::size_t natural_total = std::accumulate(widths.begin(), widths.end(), chrome);
  if (max_width && natural_total > *max_width) {
    std::size_t available = *max_width > chrome ? *max_width - chrome : 0;
    widths = fit_widths(widths, std::max(available, n));
    for (auto& row : table) {
      for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::string> wrapped;
        for (const auto& line : row[i]) {
          for (auto& piece : wrap_line(line, widths[i])) wrapped.push_back(std::move(piece));
        }
        row[i] = std::move(wrapped);
      }
    }
    // Columns take the width of their widest wrapped line (a character wider than its column
    // cannot be cut, so that can also be wider than planned).
    std::fill(widths.begin(), widths.end(), std::size_t{0});
    for (const auto& row : table) {
      for (std::size_t i = 0; i < n; ++i) {
        for (const auto& line : row[i]) widths[i] = std::max(widths[i], zv::core::display_width(line));
      }
    }
  }

  std::string out;
  append_rule(out, g, top_left, top_line, top_cross, top_right, widths);
  append_row(out, g, table[0], widths);
  append_rule(out, g, header_left, header_line, header_cross, header_right, widths);
  for (std::size_t r = 1; r < table.size(); ++r) {
    if (r > 1) append_rule(out, g, row_left, row_line, row_cross, row_right, widths);
    append_row(out, g, table[r], widths);
  }
  append_rule(out, g, bottom_left, bottom_line, bottom_cross, bottom_right, widths);
  return out;
}

std::optional<std::size_t> stdout_console_width() {
  return zv::platform::console::terminal_columns(zv::platform::console::Stream::output);
}

}  // namespace zv::cli::app::output
