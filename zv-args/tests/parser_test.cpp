#include <gtest/gtest.h>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/args/parse.hpp>

namespace parser_test {

namespace {

using namespace zv::args;

Command small_tree() {
  return Command("tool")
      .version("1.2.3")
      .about("A small tool")
      .long_about("A small tool.\n\nIt does small things.")
      .after_help("See the manual.")
      .subcommand_required(true)
      .arg_required_else_help(true)
      .arg(Arg::flag("json").global(true).help("Output JSON"))
      .subcommand(Command("fetch")
                      .visible_alias("f")
                      .alias("get")
                      .about("Fetch things")
                      .arg(Arg::positional("name").required(true).help("Thing name"))
                      .arg(Arg::option("count").short_name('n').integer(IntKind::u32).default_value("0").help(
                          "How many"))
                      .arg(Arg::option("size").integer(IntKind::u32).range(1, 100).default_value("20").help("Page"))
                      .arg(Arg::option("mode")
                               .short_name('m')
                               .possible_values({"simple", "full"})
                               .default_value("simple")
                               .help("Mode"))
                      .arg(Arg::flag("force").short_name('f').help("Force it"))
                      .arg(Arg::option("delta").integer(IntKind::i16).help("Signed"))
                      .arg(Arg::option("big").integer(IntKind::i64))
                      .arg(Arg::option("label").visible_alias("tag").alias("lbl")))
      .subcommand(Command("group")
                      .about("Grouped")
                      .subcommand_required(true)
                      .arg_required_else_help(true)
                      .subcommand(Command("one").about("First"))
                      .subcommand(Command("own").about("Own switch").arg(Arg::flag("json").help("Own json"))))
      .subcommand(Command("pick")
                      .arg(Arg::flag("a"))
                      .arg(Arg::flag("b").conflicts_with("a"))
                      .arg(Arg::flag("c"))
                      .arg(Arg::flag("d"))
                      .group(ArgGroup("cd").args({"c", "d"}).multiple(false).required(true)))
      .subcommand(Command("files")
                      .arg(Arg::option("tag").multiple(true))
                      .arg(Arg::option("offset").integer(IntKind::i32).allow_hyphen_values(true))
                      .arg(Arg::positional("paths").path().multiple(true)))
      .subcommand(Command("secret").hidden(true));
}

std::expected<ArgMatches, ParseError> run(std::vector<std::string> words) {
  words.insert(words.begin(), "/usr/local/bin/tool");
  return parse(small_tree(), words);
}

TEST(Parser, DefinitionIsSound) { EXPECT_EQ(check_definition(small_tree()), std::vector<std::string>{}); }

TEST(Parser, RefusedLinesReportTheRightKind) {
  struct Case {
    std::string_view why;
    std::vector<std::string> words;
    ErrorKind kind;
    std::string_view text;  // a part of the message that must appear
  };
  const Case cases[] = {
      {"nothing at all: help as an error", {}, ErrorKind::display_help_on_missing_argument, "Usage: tool"},
      {"an explicit switch suppresses help-instead-of-error",
       {"--json"},
       ErrorKind::missing_subcommand,
       "'tool' requires a subcommand but one was not provided"},
      {"nested command given alone", {"group"}, ErrorKind::display_help_on_missing_argument, "Usage: tool group"},
      {"nested command with only a global after it",
       {"group", "--json"},
       ErrorKind::missing_subcommand,
       "'tool group' requires a subcommand"},
      {"unknown subcommand", {"fetc"}, ErrorKind::invalid_subcommand, "unrecognized subcommand 'fetc'"},
      {"no prefix inference", {"fe", "x"}, ErrorKind::invalid_subcommand, "unrecognized subcommand 'fe'"},
      {"hidden alias is exact", {"ge", "x"}, ErrorKind::invalid_subcommand, "'ge'"},
      {"unknown long option", {"fetch", "x", "--bogus"}, ErrorKind::unknown_argument, "unexpected argument '--bogus'"},
      {"version only on the root", {"fetch", "-V"}, ErrorKind::unknown_argument, "unexpected argument '-V' found"},
      {"--version only on the root", {"fetch", "--version"}, ErrorKind::unknown_argument, "'--version'"},
      {"missing positional", {"fetch"}, ErrorKind::missing_required_argument, "  <NAME>"},
      {"extra positional", {"fetch", "a", "b"}, ErrorKind::unknown_argument, "unexpected argument 'b' found"},
      {"option given twice", {"fetch", "x", "--size", "2", "--size", "3"}, ErrorKind::argument_conflict,
       "the argument '--size <SIZE>' cannot be used multiple times"},
      {"short and long of one option", {"fetch", "x", "-n", "1", "--count", "2"}, ErrorKind::argument_conflict,
       "'--count <COUNT>' cannot be used multiple times"},
      {"switch given twice", {"fetch", "x", "-f", "--force"}, ErrorKind::argument_conflict,
       "'--force' cannot be used multiple times"},
      {"switch with a value", {"fetch", "x", "--force=yes"}, ErrorKind::unexpected_value,
       "unexpected value 'yes' for '--force'"},
      {"option without value at the end", {"fetch", "x", "--label"}, ErrorKind::missing_value,
       "a value is required for '--label <LABEL>' but none was supplied"},
      {"a hyphen word is not a value", {"fetch", "x", "--label", "-f"}, ErrorKind::missing_value, "'--label <LABEL>'"},
      {"a negative number is not a value", {"fetch", "x", "--delta", "-5"}, ErrorKind::missing_value,
       "'--delta <DELTA>'"},
      {"negative number as a positional", {"fetch", "-5"}, ErrorKind::unknown_argument,
       "tip: to pass '-5' as a value, use '-- -5'"},
      {"not a number", {"fetch", "x", "--count", "abc"}, ErrorKind::value_validation,
       "invalid value 'abc' for '--count <COUNT>': invalid digit found in string"},
      {"empty number", {"fetch", "x", "--count="}, ErrorKind::value_validation,
       "cannot parse integer from empty string"},
      {"lone plus", {"fetch", "x", "--count", "+"}, ErrorKind::value_validation, "invalid digit found in string"},
      {"minus on unsigned via =", {"fetch", "x", "--count=-1"}, ErrorKind::value_validation,
       "invalid digit found in string"},
      {"fraction", {"fetch", "x", "--count", "30.5"}, ErrorKind::value_validation, "invalid digit"},
      {"u32 one past the top", {"fetch", "x", "-n", "4294967296"}, ErrorKind::value_validation,
       "4294967296 is not in 0..=4294967295"},
      {"range low", {"fetch", "x", "--size", "0"}, ErrorKind::value_validation, "0 is not in 1..=100"},
      {"range high", {"fetch", "x", "--size", "101"}, ErrorKind::value_validation, "101 is not in 1..=100"},
      {"i16 high", {"fetch", "x", "--delta", "32768"}, ErrorKind::value_validation, "32768 is not in -32768..=32767"},
      {"i64 overflow", {"fetch", "x", "--big", "9223372036854775808"}, ErrorKind::value_validation,
       "number too large to fit in target type"},
      {"i64 underflow", {"fetch", "x", "--big=-9223372036854775809"}, ErrorKind::value_validation,
       "number too small to fit in target type"},
      {"possible values are exact", {"fetch", "x", "--mode", "Full"}, ErrorKind::invalid_value,
       "[possible values: simple, full]"},
      {"similar value tip", {"fetch", "x", "-m", "ful"}, ErrorKind::invalid_value, "a similar value exists: 'full'"},
      {"missing value lists possible values", {"fetch", "x", "-m"}, ErrorKind::missing_value,
       "[possible values: simple, full]"},
      {"conflict", {"pick", "--a", "--b", "--c"}, ErrorKind::argument_conflict,
       "the argument '--b' cannot be used with '--a'"},
      {"group allows one member", {"pick", "--c", "--d"}, ErrorKind::argument_conflict,
       "the argument '--c' cannot be used with '--d'"},
      {"required group", {"pick", "--a"}, ErrorKind::missing_required_argument, "<--c|--d>"},
      {"non-UTF-8 positional", {"fetch", "\xff"}, ErrorKind::invalid_utf8, "invalid UTF-8"},
      {"non-UTF-8 option value", {"fetch", "x", "--label", "a\xc3"}, ErrorKind::invalid_utf8, "invalid UTF-8"},
      {"non-UTF-8 subcommand word", {"\xc0\x80"}, ErrorKind::invalid_utf8, "invalid UTF-8"},
      {"after -- no options", {"fetch", "--", "x", "--force"}, ErrorKind::unknown_argument,
       "unexpected argument '--force' found"},
      {"help of an unknown subcommand", {"help", "nope"}, ErrorKind::invalid_subcommand,
       "unrecognized subcommand 'nope'"},
      {"own arg of the help subcommand only", {"help", "--bogus"}, ErrorKind::unknown_argument, "'--bogus'"},
      {"a subcommand after a leaf", {"group", "one", "two"}, ErrorKind::unknown_argument, "'two'"},
      {"a switch of another subcommand", {"group", "one", "--force"}, ErrorKind::unknown_argument, "'--force'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = run(c.words);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text;
    EXPECT_NE(r.error().text.find(c.text), std::string::npos) << r.error().text;
    EXPECT_EQ(r.error().exit_code(), 2);
    EXPECT_TRUE(r.error().use_stderr());
  }
}

TEST(Parser, HelpAndVersionGoToStdoutWithStatusZero) {
  struct Case {
    std::string_view why;
    std::vector<std::string> words;
    ErrorKind kind;
    std::string_view starts;
  };
  const Case cases[] = {
      {"-h: short about", {"-h"}, ErrorKind::display_help, "A small tool\n\nUsage: tool "},
      {"--help: long about", {"--help"}, ErrorKind::display_help, "A small tool.\n\nIt does small things.\n"},
      {"help subcommand: long help of the root", {"help"}, ErrorKind::display_help, "A small tool.\n\nIt does"},
      {"help <sub>", {"help", "fetch"}, ErrorKind::display_help, "Fetch things\n\nUsage: tool fetch"},
      {"help <alias>", {"help", "f"}, ErrorKind::display_help, "Fetch things\n\nUsage: tool fetch"},
      {"help <sub> <sub>", {"help", "group", "own"}, ErrorKind::display_help, "Own switch\n\nUsage: tool group own"},
      {"help with a global switch", {"--json", "help", "--json", "group"}, ErrorKind::display_help, "Grouped\n"},
      {"help help", {"help", "help"}, ErrorKind::display_help, "Print this message or the help"},
      {"nested help subcommand", {"group", "help", "one"}, ErrorKind::display_help, "First\n"},
      {"-h wins over a missing positional", {"fetch", "-h"}, ErrorKind::display_help, "Fetch things\n"},
      {"-h inside a short cluster", {"fetch", "-fh"}, ErrorKind::display_help, "Fetch things\n"},
      {"-h after a bad value is not reached", {"fetch", "-h", "--size", "0"}, ErrorKind::display_help, "Fetch"},
      {"-V", {"-V"}, ErrorKind::display_version, "tool 1.2.3\n"},
      {"--version after a global", {"--json", "--version"}, ErrorKind::display_version, "tool 1.2.3\n"},
      {"hidden command still answers", {"secret", "--help"}, ErrorKind::display_help, "Usage: tool secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = run(c.words);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_TRUE(r.error().text.starts_with(c.starts)) << r.error().text;
    EXPECT_EQ(r.error().exit_code(), 0);
    EXPECT_FALSE(r.error().use_stderr());
  }
}

TEST(Parser, ValuesReachTheMatches) {
  auto r = run({"fetch", "thing"});
  ASSERT_TRUE(r.has_value()) << r.error().text;
  ASSERT_EQ(r->subcommand_name(), "fetch");
  const ArgMatches& m = r->subcommand_matches();
  EXPECT_EQ(m.get_one<std::string>("name"), "thing");
  EXPECT_EQ(m.get_one<std::uint32_t>("count"), 0u);
  EXPECT_EQ(m.source("count"), ValueSource::default_value);
  EXPECT_EQ(m.get_one<std::uint32_t>("size"), 20u);
  EXPECT_EQ(m.get_one<std::string>("mode"), "simple");
  EXPECT_FALSE(m.get_flag("force"));
  EXPECT_EQ(m.get_one<std::int16_t>("delta"), std::nullopt);
  EXPECT_EQ(m.get_one<std::string>("label"), std::nullopt);
  EXPECT_FALSE(r->get_flag("json"));
}

TEST(Parser, SpellingsOfOneLineGiveOneResult) {
  struct Case {
    std::string_view why;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"long forms", {"fetch", "x", "--count", "7", "--mode", "full", "--force", "--delta=-3", "--label", "L"}},
      {"short forms", {"fetch", "-n", "7", "-m", "full", "-f", "x", "--delta=-3", "--label=L"}},
      {"attached short values and a cluster", {"fetch", "-fn7", "-mfull", "x", "--delta=-3", "--tag", "L"}},
      {"short with =", {"fetch", "-n=7", "-m=full", "-f", "--delta=-3", "--lbl", "L", "x"}},
      {"leading plus", {"fetch", "x", "-n", "+7", "-m", "full", "-f", "--delta=-3", "--label", "L"}},
      {"visible alias of the command", {"f", "x", "-n", "7", "-m", "full", "-f", "--delta=-3", "--label", "L"}},
      {"hidden alias of the command", {"get", "x", "-n", "7", "-m", "full", "-f", "--delta=-3", "--label", "L"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = run(c.words);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->subcommand_name(), "fetch");
    const ArgMatches& m = r->subcommand_matches();
    EXPECT_EQ(m.get_one<std::string>("name"), "x");
    EXPECT_EQ(m.get_one<std::uint32_t>("count"), 7u);
    EXPECT_EQ(m.get_one<std::string>("mode"), "full");
    EXPECT_TRUE(m.get_flag("force"));
    EXPECT_EQ(m.get_one<std::string>("label"), "L");
    EXPECT_EQ(m.get_one<std::int16_t>("delta"), -3);
  }
}

TEST(Parser, GlobalSwitchAtAnyDepth) {
  const std::vector<std::vector<std::string>> lines = {
      {"--json", "group", "one"}, {"group", "--json", "one"}, {"group", "one", "--json"}};
  for (const auto& l : lines) {
    auto r = run(l);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_TRUE(r->get_flag("json"));
    EXPECT_TRUE(r->subcommand_matches().get_flag("json"));
    EXPECT_TRUE(r->subcommand_matches().subcommand_matches().get_flag("json"));
  }
  auto plain = run({"group", "one"});
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->get_flag("json"));
}

TEST(Parser, OwnSwitchOfTheGlobalIdAlsoSetsTheGlobal) {
  auto r = run({"group", "own", "--json"});
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_TRUE(r->get_flag("json"));
  EXPECT_TRUE(r->subcommand_matches().subcommand_matches().get_flag("json"));

  // The own switch is listed once, with its own help.
  auto h = run({"group", "own", "--help"});
  ASSERT_FALSE(h.has_value());
  EXPECT_NE(h.error().text.find("Own json"), std::string::npos);
  EXPECT_EQ(h.error().text.find("Output JSON"), std::string::npos);
}

TEST(Parser, DoubleDashEndsOptions) {
  auto r = run({"fetch", "--", "-5"});
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->subcommand_matches().get_one<std::string>("name"), "-5");

  auto files = run({"files", "--tag", "a", "--", "--tag", "-"});
  ASSERT_TRUE(files.has_value()) << files.error().text;
  EXPECT_EQ(files->subcommand_matches().get_many<std::string>("paths"), (std::vector<std::string>{"--tag", "-"}));
  EXPECT_EQ(files->subcommand_matches().get_many<std::string>("tag"), (std::vector<std::string>{"a"}));
}

TEST(Parser, ListsAndHyphenValues) {
  auto r = run({"files", "a", "--tag", "x", "b", "--tag=y", "-", "--offset", "-12"});
  ASSERT_TRUE(r.has_value()) << r.error().text;
  const ArgMatches& m = r->subcommand_matches();
  EXPECT_EQ(m.get_many<std::string>("paths"), (std::vector<std::string>{"a", "b", "-"}));
  EXPECT_EQ(m.get_many<std::string>("tag"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m.get_one<std::int32_t>("offset"), -12);

  // A path takes any bytes the system passed, as a word or attached to its option.
  auto raw = run({"files", "\xff\xfe"});
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->subcommand_matches().get_many<std::string>("paths"), (std::vector<std::string>{"\xff\xfe"}));
  Command c = Command("t").arg(Arg::option("out").short_name('o').path());
  for (std::vector<std::string> words : {std::vector<std::string>{"t", "-o\xff"}, {"t", "--out=\xff"}, {"t", "-o", "\xff"}}) {
    auto r = parse(c, words);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->get_one<std::string>("out"), "\xff");
  }
}

TEST(Parser, IntegerBoundsAreInclusive) {
  struct Case {
    std::string_view why;
    std::vector<std::string> extra;
    bool ok;
  };
  const Case cases[] = {
      {"u32 max", {"-n", "4294967295"}, true},
      {"size low edge", {"--size", "1"}, true},
      {"size high edge", {"--size", "100"}, true},
      {"i16 min", {"--delta=-32768"}, true},
      {"i16 below", {"--delta=-32769"}, false},
      {"i64 max", {"--big", "9223372036854775807"}, true},
      {"i64 min", {"--big=-9223372036854775808"}, true},
      {"leading zeros", {"--size", "007"}, true},
      {"blank inside", {"--size", " 7"}, false},
      {"hex", {"--size", "0x10"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> words{"fetch", "x"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    auto r = run(words);
    EXPECT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().text);
  }
}

TEST(Parser, PossibleValuesInAnyCaseWhenAsked) {
  Command c = Command("t").arg(Arg::option("level").possible_values({"low", "High"}).ignore_case(true)).arg(
      Arg::option("exact").possible_values({"low"}));
  std::vector<std::string> words{"t", "--level", "HIGH"};
  auto r = parse(c, words);
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->get_one<std::string>("level"), "High");  // the listed spelling
  std::vector<std::string> exact{"t", "--exact", "LOW"};
  auto e = parse(c, exact);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().kind, ErrorKind::invalid_value);
}

TEST(Parser, ProgramNameComesFromArgvZero) {
  std::vector<std::string> words{"/opt/x/other-name", "fetch"};
  auto r = parse(small_tree(), words);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().text.find("Usage: other-name fetch"), std::string::npos) << r.error().text;

  std::vector<std::string> bad{"/opt/\xff", "fetch"};
  auto b = parse(small_tree(), bad);
  ASSERT_FALSE(b.has_value());
  EXPECT_NE(b.error().text.find("Usage: tool fetch"), std::string::npos) << b.error().text;

  // An empty argument list parses as a line with no arguments.
  auto e = parse(small_tree(), std::span<const std::string>{});
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().kind, ErrorKind::display_help_on_missing_argument);
}

TEST(Reader, FillsRecordsAndReportsTheFirstFault) {
  auto r = run({"fetch", "x", "--size", "5"});
  ASSERT_TRUE(r.has_value());
  Reader rd{r->subcommand_matches()};
  struct Rec {
    std::string name;
    std::uint32_t size;
    std::optional<std::string> label;
    bool force;
    std::vector<std::string> none;
  } rec{.name = rd.get<std::string>("name"),
        .size = rd.get<std::uint32_t>("size"),
        .label = rd.get<std::optional<std::string>>("label"),
        .force = rd.get<bool>("force"),
        .none = {}};
  EXPECT_FALSE(rd.error().has_value());
  EXPECT_EQ(rec.name, "x");
  EXPECT_EQ(rec.size, 5u);
  EXPECT_FALSE(rec.label.has_value());
  EXPECT_FALSE(rec.force);

  Reader missing{r->subcommand_matches()};
  (void)missing.get<std::int16_t>("delta");
  (void)missing.get<std::int64_t>("big");
  ASSERT_TRUE(missing.error().has_value());
  EXPECT_EQ(missing.error()->message, "the following required argument was not provided: delta");

  Reader top{*r};
  EXPECT_EQ(top.subcommand(), "fetch");
  Reader leaf{r->subcommand_matches()};
  EXPECT_EQ(leaf.subcommand(), "");
  EXPECT_EQ(leaf.error()->message, "a subcommand is required but one was not provided");
}

TEST(ReaderDeathTest, TypeMismatchEndsTheProgram) {
  auto r = run({"fetch", "x"});
  ASSERT_TRUE(r.has_value());
  const ArgMatches& m = r->subcommand_matches();
  EXPECT_DEATH((void)m.get_one<std::int64_t>("size"), "Mismatch between definition and access of `size`");
  EXPECT_DEATH((void)m.get_one<std::string>("nope"), "`nope` is not the id");
}

TEST(Parser, ReadErrorsCarryTheRootUsage) {
  Command root = small_tree();
  ParseError e = read_error_to_parse_error(missing_argument_error("json"), root, "tool");
  EXPECT_EQ(e.exit_code(), 2);
  EXPECT_EQ(e.text,
            "error: the following required argument was not provided: json\n\n"
            "Usage: tool [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n");
}

// A required option that a hidden positional may stand in for: either one is enough, both are
// refused, and help and usage show the option alone, as before the stand-in was added.
TEST(Parser, AStandInSatisfiesARequiredOption) {
  const Command up = Command("up")
                         .arg(Arg::positional("id").help("Device"))
                         .arg(Arg::option("file")
                                  .required(true)
                                  .required_unless_present("file_word")
                                  .conflicts_with("file_word")
                                  .help("Package"))
                         .arg(Arg::positional("file_word").value_name("FILE").hidden(true));
  EXPECT_EQ(check_definition(up), std::vector<std::string>{});
  auto parse_up = [&](std::vector<std::string> words) {
    words.insert(words.begin(), "up");
    return parse(up, words);
  };
  struct Case {
    std::string_view why;
    std::vector<std::string> words;
    std::optional<std::string> file, word;
  };
  const Case accepted[] = {
      {"the option", {"d", "--file", "a.zip"}, "a.zip", std::nullopt},
      {"the word after the id", {"d", "a.zip"}, std::nullopt, "a.zip"},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.why);
    auto r = parse_up(c.words);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    EXPECT_EQ(r->get_one<std::string>("id"), "d");
    EXPECT_EQ(r->get_one<std::string>("file"), c.file);
    EXPECT_EQ(r->get_one<std::string>("file_word"), c.word);
  }
  auto none = parse_up({"a.zip"});
  ASSERT_FALSE(none.has_value()) << "one word is the id";
  EXPECT_EQ(none.error().kind, ErrorKind::missing_required_argument);
  EXPECT_NE(none.error().text.find("\n  --file <FILE>\n"), std::string::npos) << none.error().text;
  auto both = parse_up({"d", "a.zip", "--file", "b.zip"});
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().kind, ErrorKind::argument_conflict);
  EXPECT_EQ(render_help(up, {}, "up", true),
            "Usage: up --file <FILE> [ID]\n\nArguments:\n  [ID]  Device\n\nOptions:\n      --file <FILE>  "
            "Package\n  -h, --help         Print help\n");

  const Command bad = Command("x")
                          .arg(Arg::option("a").required_unless_present("c"))
                          .arg(Arg::option("c").required(true).required_unless_present("ghost"));
  EXPECT_EQ(check_definition(bad).size(), 2u) << ::testing::PrintToString(check_definition(bad));
}

TEST(Definition, FaultsAreFound) {
  Command bad = Command("x")
                    .arg(Arg::flag("a").short_name('h'))
                    .arg(Arg::option("n").integer(IntKind::u8).default_value("256"))
                    .arg(Arg::option("m").possible_values({"p"}).default_value("q"))
                    .arg(Arg::positional("opt"))
                    .arg(Arg::positional("req").required(true))
                    .group(ArgGroup("g").arg("ghost"))
                    .subcommand(Command("s").alias("t"))
                    .subcommand(Command("t"));
  auto faults = check_definition(bad);
  EXPECT_EQ(faults.size(), 6u);
  for (const auto& f : faults) SCOPED_TRACE(f);
}

}  // namespace

}  // namespace parser_test
