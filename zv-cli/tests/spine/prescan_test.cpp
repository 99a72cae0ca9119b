#include <gtest/gtest.h>

#include <zv/cli/main.hpp>

namespace zv::cli::main {
namespace {

using Words = std::vector<std::string>;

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
  using K = HiddenCommandKind;
  struct Case {
    const char* word;
    K kind;
  };
  const Case cases[] = {
      {"perception", K::Perception}, {"pcv", K::Perception}, {"daemon", K::Daemon}, {"sim", K::Sim},
      {"mock", K::Mock},           {"hid", K::Hid},        {"monitor", K::Monitor}, {"mon", K::Monitor},
      {"developer", K::Developer}, {"dev", K::Developer},  {"oa", K::Oa},           {"plugin", K::Plugin},
      {"device", K::Device},       {"DEVICE", K::None},    {"devices", K::None},    {"", K::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(classify(c.word), c.kind);
  }
}

TEST(Prescan, HelpRewrite) {
  using K = HiddenCommandKind;
  struct Case {
    const char* why;
    Words in;
    std::optional<Words> words;
    K kind;
  };
  const Case cases[] = {
      {"empty line", {}, std::nullopt, K::None},
      {"help alone", {"help"}, std::nullopt, K::None},
      {"help of an ordinary command", {"help", "games"}, std::nullopt, K::None},
      {"help of device", {"help", "device", "register"}, Words{"register", "--help"}, K::Device},
      {"help of oa", {"help", "oa"}, Words{"--help"}, K::Oa},
      {"device first", {"device", "register", "x"}, Words{"register", "x"}, K::Device},
      {"option before device", {"--verbose", "device"}, std::nullopt, K::None},
      {"ordinary command", {"games", "device"}, std::nullopt, K::None},
      {"word that is not UTF-8", {"dev\xff"}, std::nullopt, K::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = rewrite_help_subcommand(c.in);
    ASSERT_EQ(r.has_value(), c.words.has_value());
    if (r) {
      EXPECT_EQ(r->words, *c.words);
      EXPECT_EQ(r->kind, c.kind);
    }
  }
}

TEST(Prescan, CloneArgsFrom) {
  Words w{"a", "b", "c"};
  EXPECT_EQ(clone_args_from(w, 1), (Words{"b", "c"}));
  EXPECT_EQ(clone_args_from(w, 3), Words{});
  EXPECT_EQ(clone_args_from(w, 9), Words{});
}

}  // namespace
}  // namespace zv::cli::main
