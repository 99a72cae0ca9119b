#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zv/cli/app/output.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::app::output {
namespace console_table_test {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

TEST(ConsoleTable, AsciiGridLayout) {
  std::string t = render_table(ascii_full_grid, {"ID", "Name"}, {{"1", "Alpha"}, {"22", "B"}});
  EXPECT_EQ(t,
            "+----+-------+\n"
            "| ID | Name  |\n"
            "+============+\n"
            "| 1  | Alpha |\n"
            "|----+-------|\n"
            "| 22 | B     |\n"
            "+----+-------+\n");
}

TEST(ConsoleTable, Utf8GridLayout) {
  std::string t = render_table(utf8_full_grid, {"A", "B"}, {{"x", "y"}, {"z", "w"}});
  EXPECT_EQ(t,
            "┌───┬───┐\n"
            "│ A ┆ B │\n"
            "╞═══╪═══╡\n"
            "│ x ┆ y │\n"
            "├╌╌╌┼╌╌╌┤\n"
            "│ z ┆ w │\n"
            "└───┴───┘\n");
}

TEST(ConsoleTable, WidthsCountDisplayColumns) {
  struct Case {
    const char* why;
    std::string cell;
    std::size_t width;
  };
  const Case cases[] = {
      {"wide CJK characters count two columns", "游戏", 4},
      {"combining mark takes no column", "e\u0301", 1},
      {"fullwidth letter counts two", "Ａ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string t = render_table(ascii_full_grid, {"H"}, {{c.cell}});
    auto lines = lines_of(t);
    // Every line of the grid has the same display width: the column fits its widest cell.
    std::size_t w = zv::core::display_width(lines[0]);
    for (const auto& l : lines) EXPECT_EQ(zv::core::display_width(l), w) << l;
    EXPECT_EQ(w, std::max<std::size_t>(c.width, 1) + 4);
  }
}

TEST(ConsoleTable, LineFeedInsideCellMakesTallerRow) {
  std::string t = render_table(ascii_full_grid, {"K", "V"}, {{"a", "one\ntwo"}});
  auto lines = lines_of(t);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "| a | one |");
  EXPECT_EQ(lines[4], "|   | two |");
}

TEST(ConsoleTable, NarrowWidthWrapsWithoutLosingText) {
  const std::vector<Row> rows = {
      {"1", "The quick brown fox jumps over the lazy dog", "ok"},
      {"2", "Supercalifragilisticexpialidocious-and-more", "游戏游戏游戏"},
  };
  for (std::size_t width : {20u, 30u, 40u, 60u}) {
    SCOPED_TRACE("console width " + std::to_string(width));
    std::string t = render_table(ascii_full_grid, {"ID", "Text", "Note"}, rows, width);
    std::string joined;
    for (const auto& l : lines_of(t)) {
      EXPECT_LE(zv::core::display_width(l), width) << l;
      joined += l;
    }
    // Every word survives, possibly cut across lines: remove the grid and compare letters.
    std::string letters;
    for (char ch : joined) {
      if (ch != '|' && ch != '-' && ch != '+' && ch != '=' && ch != ' ') letters += ch;
    }
    for (const auto& r : rows) {
      for (const auto& cell : r) {
        std::string want;
        for (char ch : cell) {
          if (ch != ' ' && ch != '-') want += ch;
        }
        std::string got_cells = letters;
        // The cell's letters appear in order within the table's letters.
        std::size_t pos = 0;
        bool ok = true;
        for (char ch : want) {
          pos = got_cells.find(ch, pos);
          if (pos == std::string::npos) {
            ok = false;
            break;
          }
          ++pos;
        }
        EXPECT_TRUE(ok) << cell;
      }
    }
  }
}

TEST(ConsoleTable, WrapsAtBlanksWhenWordsFit) {
  std::string t = render_table(ascii_full_grid, {"T"}, {{"alpha beta gamma"}}, 11);
  auto lines = lines_of(t);
  // Content width 11 - 4 = 7: one word per line.
  EXPECT_EQ(lines[3], "| alpha |");
  EXPECT_EQ(lines[4], "| beta  |");
  EXPECT_EQ(lines[5], "| gamma |");
}

TEST(ConsoleTable, FitsKeepsNaturalWidthWhenWideEnough) {
  const std::vector<Row> rows = {{"a", "b"}};
  EXPECT_EQ(render_table(ascii_full_grid, {"X", "Y"}, rows, 200), render_table(ascii_full_grid, {"X", "Y"}, rows));
}

TEST(ConsoleTable, ShortColumnsKeepTheirWidthWhenOthersShrink) {
  std::string t = render_table(ascii_full_grid, {"ID", "Description"},
                               {{"7", "a long description that has to wrap somewhere"}}, 30);
  auto lines = lines_of(t);
  EXPECT_EQ(lines[1].substr(0, 6), "| ID |");
  for (const auto& l : lines) EXPECT_LE(zv::core::display_width(l), 30u);
}

}  // namespace console_table_test
}  // namespace zv::cli::app::output
