#include <gtest/gtest.h>

#include <zv/cli/app/main.hpp>
#include <zv/cli/program.hpp>

namespace zv::cli::app::main {
namespace prescan_test {

using Words = std::vector<std::string>;

// The canonical word of the hidden family a word names in the program's table, or "".
std::string_view kind_of(const Family* family) { return family ? family->word : ""; }

TEST(Prescan, StripJsonFlagDropsOnlyExactWords) {
  struct Case {
    const char* why;
    Words in;
    Words out;
    bool json;
  };
  const Case cases[] = {
      {"no flag", {"games", "search", "x"}, {"games", "search", "x"}, false},
      {"flag first", {"--json", "games"}, {"games"}, true},
      {"flag last and repeated", {"games", "--json", "x", "--json"}, {"games", "x"}, true},
      {"after -- too", {"oa", "--", "--json"}, {"oa", "--"}, true},
      {"prefix and case differ", {"--json=1", "--JSON", "--jsonx"}, {"--json=1", "--JSON", "--jsonx"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = strip_json_flag(c.in);
    EXPECT_EQ(r.words, c.out);
    EXPECT_EQ(r.json, c.json);
  }
}

TEST(Prescan, ClassifyComparesWholeWords) {
  struct Case {
    const char* word;
    std::string_view kind;
  };
  const Case cases[] = {
      {"perception", "perception"}, {"pcv", "perception"}, {"daemon", "daemon"}, {"sim", "sim"},
      {"mock", "mock"},             {"hid", "hid"},        {"monitor", "monitor"}, {"mon", "monitor"},
      {"developer", "developer"},   {"dev", "developer"},  {"oa", "oa"},           {"plugin", "plugin"},
      {"device", "device"},         {"DEVICE", ""},        {"devices", ""},        {"", ""},
      {"games", ""},                {"as", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(kind_of(classify(zv::cli::families(), c.word)), c.kind);
  }
}

TEST(Prescan, HelpRewrite) {
  struct Case {
    const char* why;
    Words in;
    std::optional<Words> words;
    std::string_view kind;
  };
  const Case cases[] = {
      {"empty line", {}, std::nullopt, ""},
      {"help alone", {"help"}, std::nullopt, ""},
      {"help of an ordinary command", {"help", "games"}, std::nullopt, ""},
      {"help of device", {"help", "device", "register"}, Words{"register", "--help"}, "device"},
      {"help of oa", {"help", "oa"}, Words{"--help"}, "oa"},
      {"device first", {"device", "register", "x"}, Words{"register", "x"}, "device"},
      {"option before device", {"--verbose", "device"}, std::nullopt, ""},
      {"ordinary command", {"games", "device"}, std::nullopt, ""},
      {"word that is not UTF-8", {"dev\xff"}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = rewrite_help_subcommand(zv::cli::families(), c.in);
    ASSERT_EQ(r.has_value(), c.words.has_value());
    if (r) {
      EXPECT_EQ(r->words, *c.words);
      EXPECT_EQ(kind_of(r->family), c.kind);
    }
  }
}

TEST(Prescan, CloneArgsFrom) {
  Words w{"a", "b", "c"};
  EXPECT_EQ(clone_args_from(w, 1), (Words{"b", "c"}));
  EXPECT_EQ(clone_args_from(w, 3), Words{});
  EXPECT_EQ(clone_args_from(w, 9), Words{});
}

}  // namespace prescan_test
}  // namespace zv::cli::app::main
