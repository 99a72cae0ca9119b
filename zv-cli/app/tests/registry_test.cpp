// The root parse builds the grammar of the one family the line enters, and none for a line
// that enters no family, whatever the line says.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zv/args/parse.hpp>
#include <zv/cli/app/registry.hpp>

namespace registry_test {

namespace {

using zv::args::Arg;
using zv::args::Command;
using zv::cli::app::Family;
using zv::cli::app::Subcommand;
using zv::cli::app::Subcommands;

// Each counter goes up when its family's grammar function runs. The test zeroes both before a
// parse, so afterwards they tell how many times that parse built each grammar.
int alpha_builds = 0;
int beta_builds = 0;

Command alpha_grammar(Command own) {
  ++alpha_builds;
  return std::move(own).long_about("Alpha at length").arg(Arg::option("level").help("How far"));
}
Command beta_grammar(Command own) {
  ++beta_builds;
  return std::move(own).arg(Arg::flag("loud"));
}
// Makes `alpha two` need one more word, which is why the cases that run it pass `x`, while `alpha
// one` stands alone.
Command two_arguments(Command own) { return std::move(own).arg(Arg::positional("thing").required(true)); }

// Static storage keeps the rows alive after the return, for a result that refers to them.
Subcommands alpha_rows() {
  static constexpr Subcommand rows[] = {{.word = "one", .about = "First"},
                                        {.word = "two", .about = "Second", .grammar = two_arguments}};
  return rows;
}

constexpr Family families[] = {
    {.word = "alpha", .aliases = {"a"}, .about = "Alpha things", .grammar = alpha_grammar, .below = alpha_rows},
    {.word = "beta", .about = "Beta things", .hidden = true, .grammar = beta_grammar},
};

TEST(Registry, TheParseBuildsOnlyTheFamilyTheLineEnters) {
  struct Case {
    std::string_view why;
    std::vector<std::string> words;
    int alpha;  // builds of each family's grammar
    int beta;
  };
  const Case cases[] = {
      {"the version", {"--version"}, 0, 0},
      {"the root help lists the families' lines", {"--help"}, 0, 0},
      {"nothing given: the root's short help", {}, 0, 0},
      {"only the global: the root's error", {"--json"}, 0, 0},
      {"a misspelt family: the tip reads the words alone", {"alpah"}, 0, 0},
      {"an unknown option before the family", {"--bogus", "alpha", "one"}, 0, 0},
      {"a value given to the root's switch", {"--json=1", "alpha"}, 0, 0},
      {"a family and a word below it", {"alpha", "one"}, 1, 0},
      {"by its alias, the global before it", {"--json", "a", "two", "x"}, 1, 0},
      {"the global after its word", {"alpha", "--json", "two", "x"}, 1, 0},
      {"a word below it refused", {"alpha", "three"}, 1, 0},
      {"its own help", {"alpha", "--help"}, 1, 0},
      {"its help through the help word", {"help", "alpha", "two"}, 1, 0},
      {"a hidden family", {"beta", "--loud"}, 0, 1},
  };
  // The reference to compare with. Whatever building it adds to the counters does not matter, as
  // they are zeroed again for each case.
  const Command whole = zv::cli::app::root_command(families);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv = c.words;
    // The parse takes a whole argv, so the program's path goes in front; the case with no words
    // still has this one element.
    argv.insert(argv.begin(), "/usr/bin/zentravoke");
    alpha_builds = beta_builds = 0;
    const zv::cli::app::ParseOutcome got = zv::cli::app::parse_root(families, argv);
    // Read before the reference parse below, so the counts come from parse_root alone.
    EXPECT_EQ(alpha_builds, c.alpha);
    EXPECT_EQ(beta_builds, c.beta);
    // And the outcome is the one of the whole tree.
    auto want = zv::args::parse(whole, argv);
    // `alpha three` shows that a failed parse may still build a grammar: alpha's is built once to
    // refuse the word, yet the outcome names no family.
    if (!want) {
      EXPECT_EQ(got.family, nullptr);
      EXPECT_EQ(got.text, want.error().text);
      EXPECT_EQ(got.status, want.error().exit_code());
    } else {
      // Fatal, because the next lines read through the pointer.
      ASSERT_NE(got.family, nullptr) << got.text;
      EXPECT_EQ(got.family->word, want->subcommand_name());
      EXPECT_EQ(zv::cli::app::command_path(got.matches), zv::cli::app::command_path(*want));
    }
  }
}

}  // namespace

}  // namespace registry_test
