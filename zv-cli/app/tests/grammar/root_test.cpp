#include <gtest/gtest.h>

#include <zv/args/parse.hpp>
#include <zv/cli/program.hpp>

namespace root_test {

using zv::cli::ParseOutcome;
using zv::cli::parse_root;

ParseOutcome run(std::vector<std::string> words, std::string argv0 = "/usr/bin/zentravoke") {
  words.insert(words.begin(), std::move(argv0));
  return parse_root(words);
}

// The position of the selected family in the program's table (the root help's order).
std::size_t index_of(const ParseOutcome& o) { return static_cast<std::size_t>(o.family - zv::cli::families().data()); }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

const char* const top_level_words[] = {
    "login", "logout",  "status", "profile", "actionset", "community",    "game-skills", "games",
    "my-games", "perception", "daemon", "doctor", "ondrel", "ble", "joycon", "sim",
    "mock", "hid", "monitor", "config", "capabilities", "developer", "oa", "plugin"};

TEST(RootGrammar, DefinitionIsSound) {
  EXPECT_EQ(zv::args::check_definition(zv::cli::root_command()), std::vector<std::string>{});
  // Each family's stand-in shows the face of its whole command (a family's grammar that named
  // itself otherwise would be found here).
  EXPECT_EQ(zv::args::check_definition(zv::cli::root_command(zv::cli::app::Subtrees::deferred)),
            std::vector<std::string>{});
}

TEST(RootGrammar, TwentyFourCommandsInOrder) {
  zv::args::Command root = zv::cli::root_command();
  const auto& subs = root.d().subcommands;
  ASSERT_EQ(subs.size(), std::size(top_level_words));
  for (std::size_t i = 0; i < subs.size(); ++i) {
    SCOPED_TRACE(top_level_words[i]);
    EXPECT_EQ(subs[i].d().name, top_level_words[i]);
    EXPECT_FALSE(subs[i].d().hidden);
    EXPECT_TRUE(subs[i].d().long_about.empty());
  }
  // The help lists them in the same order, aliases beside their commands.
  std::string help = run({"-h"}).text;
  std::size_t at = 0;
  for (const char* w : top_level_words) {
    SCOPED_TRACE(w);
    auto p = help.find(std::string("\n  ") + w + " ", at);
    ASSERT_NE(p, std::string::npos);
    at = p;
  }
  EXPECT_TRUE(contains(help, "Manage action sets (list, export, import, edit mappings) [aliases: as]"));
  EXPECT_TRUE(contains(help, "Browse community-shared action sets and games [aliases: c]"));
  EXPECT_TRUE(contains(help, "Body-pose perception pipeline and DSL rules engine [aliases: pcv]"));
  EXPECT_TRUE(contains(help, "Real-time TUI dashboard for pipeline and device metrics [aliases: mon]"));
  EXPECT_TRUE(contains(help, "Developer tools for internal testing and API server selection [aliases: dev]"));
}

TEST(RootGrammar, ShortAndLongHelp) {
  ParseOutcome s = run({"-h"});
  EXPECT_FALSE(s.family);
  EXPECT_EQ(s.status, 0);
  EXPECT_FALSE(s.to_stderr);
  EXPECT_TRUE(s.text.starts_with("Zentravoke CLI — body-motion-to-game-control toolkit\n\nUsage: zentravoke [OPTIONS] <COMMAND>\n"))
      << s.text;
  EXPECT_TRUE(s.text.ends_with("\nVisit https://zentravoke.dev for documentation and support.\n")) << s.text;
  EXPECT_TRUE(contains(s.text, "      --json     Output all results as JSON (useful for scripting)\n"));
  EXPECT_TRUE(contains(s.text, "  -V, --version  Print version\n"));

  ParseOutcome l = run({"--help"});
  EXPECT_EQ(l.status, 0);
  EXPECT_FALSE(l.to_stderr);
  EXPECT_TRUE(l.text.starts_with(
      "Zentravoke CLI (v3) — translate body motion into game controller input.\n"
      "\n"
      "Core workflow:\n"
      "  1. zentravoke login            — authenticate with your account\n"
      "  2. zentravoke actionset list   — browse your action sets\n"
      "  3. zentravoke perception run   — start the perception pipeline\n"
      "  4. zentravoke ondrel connect   — connect to a Ondrel device\n"
      "\n"
      "Use --json on any command for machine-readable output.\n"
      "Aliases: actionset → as, community → c, perception → pcv, monitor → mon\n"
      "\n"
      "Usage: zentravoke [OPTIONS] <COMMAND>\n"))
      << l.text;
  EXPECT_TRUE(l.text.ends_with("\nVisit https://zentravoke.dev for documentation and support.\n"));

  ParseOutcome h = run({"help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.text, l.text);
}

TEST(RootGrammar, EveryTopLevelHelpGoesToStdout) {
  for (const char* w : top_level_words) {
    for (const char* flag : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(w) + " " + flag);
      ParseOutcome o = run({w, flag});
      EXPECT_FALSE(o.family);
      EXPECT_EQ(o.status, 0);
      EXPECT_FALSE(o.to_stderr);
      EXPECT_TRUE(contains(o.text, std::string("Usage: zentravoke ") + w)) << o.text;
      // --json is listed in the help of every command.
      EXPECT_TRUE(contains(o.text, "--json")) << o.text;
      ParseOutcome via_help = run({"help", w});
      EXPECT_EQ(via_help.status, 0);
      EXPECT_FALSE(via_help.to_stderr);
      EXPECT_TRUE(contains(via_help.text, std::string("Usage: zentravoke ") + w));
    }
  }
  // The root's one-line description stands in both forms.
  for (const char* flag : {"--help", "-h"}) {
    ParseOutcome d = run({"doctor", flag});
    EXPECT_TRUE(d.text.starts_with("Diagnose environment, permissions, assets, and connectivity\n\n")) << d.text;
    ParseOutcome p = run({"perception", flag});
    EXPECT_TRUE(p.text.starts_with("Body-pose perception pipeline and DSL rules engine\n\nUsage:")) << p.text;
  }
}

TEST(RootGrammar, Version) {
  for (const char* flag : {"-V", "--version"}) {
    ParseOutcome o = run({flag});
    EXPECT_EQ(o.status, 0);
    EXPECT_FALSE(o.to_stderr);
    EXPECT_EQ(o.text, "zentravoke 3.0.0\n");
  }
  ParseOutcome sub = run({"games", "-V"});
  EXPECT_EQ(sub.status, 2);
  EXPECT_TRUE(sub.to_stderr);
}

TEST(RootGrammar, HelpInsteadOfErrorOnlyWhenNothingIsGiven) {
  ParseOutcome empty = run({});
  EXPECT_EQ(empty.status, 2);
  EXPECT_TRUE(empty.to_stderr);
  EXPECT_EQ(empty.text, run({"-h"}).text);

  ParseOutcome json = run({"--json"});
  EXPECT_EQ(json.status, 2);
  EXPECT_TRUE(json.to_stderr);
  EXPECT_TRUE(json.text.starts_with("error: 'zentravoke' requires a subcommand but one was not provided")) << json.text;

  ParseOutcome none = parse_root(std::vector<std::string>{});
  EXPECT_EQ(none.status, 2);
  EXPECT_TRUE(contains(none.text, "Usage: zentravoke [OPTIONS] <COMMAND>"));

  const std::vector<std::vector<std::string>> alone = {
      {"profile"},       {"games"},      {"game-skills"},         {"daemon"},         {"config"},
      {"developer"},     {"developer", "api-server"},             {"sim"},            {"hid"},
      {"hid", "emit"},   {"mock"},       {"joycon"},              {"joycon", "gen1"}, {"joycon", "gen2"},
      {"joycon", "gen2-3rd"},            {"perception"},          {"perception", "rules"},
      {"perception", "rules", "pack"},   {"plugin"},              {"ble"},            {"ondrel"},
      {"actionset"},     {"community"},  {"my-games"},            {"oa"}};
  for (const auto& words : alone) {
    std::string line;
    for (const auto& w : words) line += " " + w;
    SCOPED_TRACE(line);
    ParseOutcome o = run(words);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.to_stderr);
    EXPECT_TRUE(o.text.find("Usage: zentravoke" + line) != std::string::npos) << o.text;
    EXPECT_FALSE(o.text.starts_with("error:")) << o.text;
  }
}

TEST(RootGrammar, GlobalJsonAnywhere) {
  struct Case {
    std::vector<std::string> words;
    bool json;
  };
  const Case cases[] = {
      {{"--json", "games", "search", "x"}, true},
      {{"games", "search", "x", "--json"}, true},
      {{"games", "--json", "search", "x"}, true},
      {{"games", "search", "x"}, false},
      {{"doctor", "--fix", "--json"}, true},
      {{"monitor"}, false},
  };
  for (const auto& c : cases) {
    ParseOutcome o = run(c.words);
    ASSERT_TRUE(o.family) << o.text;
    EXPECT_EQ(o.json, c.json);
  }
  ParseOutcome twice = run({"status", "--json", "--json"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_TRUE(contains(twice.text, "cannot be used multiple times"));

  // Usage errors stay plain text with --json on the line.
  ParseOutcome err = run({"--json", "games", "search"});
  EXPECT_EQ(err.status, 2);
  EXPECT_TRUE(err.to_stderr);
  EXPECT_TRUE(err.text.starts_with("error: the following required arguments were not provided:\n  <KEYWORD>\n"))
      << err.text;
}

TEST(RootGrammar, AliasesAreExactWords) {
  struct Case {
    std::vector<std::string> words;
    std::size_t alternative;  // index in the table of families, or npos for a usage error
  };
  constexpr auto bad = std::string::npos;
  const Case cases[] = {
      {{"pcv", "stats"}, 9},      {{"perception", "stats"}, 9}, {{"mon"}, 18},        {{"monitor"}, 18},
      {{"dev", "api-server", "list"}, 21},                      {{"act", "list"}, bad}, {{"perc"}, bad},
      {{"Login"}, bad},           {{"login"}, 0},               {{"capabilities"}, 20}, {{"joycon", "gen3"}, bad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front());
    ParseOutcome o = run(c.words);
    if (c.alternative == bad) {
      EXPECT_FALSE(o.family);
      EXPECT_EQ(o.status, 2);
      EXPECT_TRUE(o.to_stderr);
    } else {
      ASSERT_TRUE(o.family) << o.text;
      EXPECT_EQ(index_of(o), c.alternative);
    }
  }
  // The match tree names the canonical command.
  ParseOutcome o = run({"pcv", "stats"});
  EXPECT_EQ(o.matches.subcommand_name(), "perception");
}

TEST(RootGrammar, ProgramNameInUsageLines) {
  ParseOutcome o = run({"games"}, "/opt/tools/zv-renamed");
  EXPECT_TRUE(contains(o.text, "Usage: zv-renamed games [OPTIONS] <COMMAND>")) << o.text;
  ParseOutcome ok = run({"status"}, "C:/x/other");
  EXPECT_TRUE(ok.family);
  ParseOutcome bad_utf8 = run({"games"}, "/opt/\xff\xfe");
  EXPECT_TRUE(contains(bad_utf8.text, "Usage: zentravoke games")) << bad_utf8.text;
}

TEST(RootGrammar, NonUtf8WordsAreRefused) {
  ParseOutcome o = run({"games", "search", "caf\xe9"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(contains(o.text, "invalid UTF-8"));
}

TEST(RootGrammar, ReaderFailuresBecomeUsageErrors) {
  zv::args::ParseError e =
      zv::args::read_error_to_parse_error(zv::args::missing_subcommand_error(), zv::cli::root_command(), "zentravoke");
  EXPECT_EQ(e.exit_code(), 2);
  EXPECT_EQ(e.text,
            "error: a subcommand is required but one was not provided\n\nUsage: zentravoke [OPTIONS] <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

}  // namespace root_test

namespace root_test {

// The parse entry holds the families as stand-ins and builds only the subtree that the line
// enters; every line must come out as the complete definition would have parsed it: the same
// text, stream and status, or a record.
TEST(RootGrammar, EnteredSubtreeParsesLikeTheWholeDefinition) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"--version"},
      {"-V"},
      {"--help"},
      {"help"},
      {"--bogus"},
      {"--version", "games"},
      {"--json", "-h"},
      {"games", "--help"},
      {"--json", "games", "-h"},
      {"help", "games"},
      {"help", "games", "search"},
      {"help", "gmes"},
      {"gmes"},
      {"games"},
      {"games", "search"},
      {"games", "search", "dragon", "--json"},
      {"games", "info", "x"},
      {"as", "--help"},
      {"dev", "api-server", "--help"},
      {"ble", "jc2", "mapping", "bind", "--help"},
      {"ondrel", "jc2", "mapping", "set", "-h"},
      {"ondrel", "jc2", "imu", "on", "--left", "--right"},
      {"--", "games"},
      {"--json=1", "games"},
      {"-hV"},
      {"help", "help"},
      {"help", "--json", "oa"},
      {"config", "get"},
      {"oa", "games", "--help"},
      {"games", "serch"},
      {"ble", "scna"},
      {"--json", "ble", "scan", "--bogus"},
      {"pcv", "--help"},
      {"mon", "--json"},
      {"status", "--bogus"},
      {"--json", "login", "--json"},
      {"doctor", "--json"},
      {"help", "device"},
      {"device", "list"},
      {"help", "pcv", "rules"},
      {"-h", "games"},
      {"games", "--json", "-h"},
  };
  for (auto line : lines) {
    std::string shown;
    for (const auto& w : line) shown += w + " ";
    SCOPED_TRACE(shown);
    line.insert(line.begin(), "/usr/bin/zentravoke");
    ParseOutcome got = parse_root(line);
    auto whole = zv::args::parse(zv::cli::root_command(), line);
    if (!whole) {
      EXPECT_FALSE(got.family);
      EXPECT_EQ(got.text, whole.error().text);
      EXPECT_EQ(got.status, whole.error().exit_code());
      EXPECT_EQ(got.to_stderr, whole.error().use_stderr());
      continue;
    }
    const zv::cli::app::Family* family = zv::cli::app::find_family(zv::cli::families(), whole->subcommand_name());
    ASSERT_NE(family, nullptr);
    const bool readable = !family->read || !family->read(whole->subcommand_matches());
    EXPECT_EQ(got.family != nullptr, readable);
    if (got.family) {
      EXPECT_EQ(got.family, family);
    }
  }
}

}  // namespace root_test
