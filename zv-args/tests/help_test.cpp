/*
 * Pins the exact help and error texts of a small command tree. tree defines the commands, and out
 * parses a line against it and returns the text that the parser hands back as an error, the way
 * help output also arrives. One test walks a table of lines and texts, and the other checks that
 * an empty line gives the short help and that the direct render functions agree with the parser.
 */
#include <gtest/gtest.h>

#include <zv/args/command.hpp>
#include <zv/args/parse.hpp>

namespace help_test {

namespace {

using namespace zv::args;

// Mixes the features that change the layout: a long about and a closing text on the root, required
// and repeatable positionals, defaults, possible values, a two-line help text, and hidden entries
// that must not appear in any list.
Command tree() {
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
                      .arg(Arg::positional("more").multiple(true).help("More names"))
                      .arg(Arg::option("count").short_name('n').integer(IntKind::u32).default_value("0").help(
                          "How many"))
                      .arg(Arg::option("mode")
                               .short_name('m')
                               .possible_values({"simple", "full"})
                               .default_value("simple")
                               .help("Mode"))
                      .arg(Arg::option("id").required(true).help("Which one"))
                      .arg(Arg::option("label").visible_alias("tag").help("Two lines\nof help"))
                      .arg(Arg::flag("quiet").hidden(true)))
      .subcommand(Command("list").about("List them").long_about("List them all.").arg(
          Arg::flag("all").help("Everything").long_help("Everything, hidden ones too")))
      .subcommand(Command("secret").hidden(true));
}

// Takes the words by value so that the program name can be put in front, where parse expects it. A
// line that parses gives "<parsed>", which matches none of the expected texts, so an unexpected
// success fails the comparison.
std::string out(std::vector<std::string> words) {
  words.insert(words.begin(), "tool");
  auto r = parse(tree(), words);
  return r ? std::string("<parsed>") : r.error().text;
}

TEST(Help, TextsOfASmallTree) {
  // text is compared as a whole, so spacing, column widths and blank lines are part of what is
  // checked.
  struct Case {
    std::string_view why;
    std::vector<std::string> words;
    std::string_view text;
  };
  // The option column is as wide as its longest entry. The hint after "Print help" appears for the
  // root and "list", which have long texts, but not for "fetch", which has none. "fetch" lists its
  // alias "f" but not the hidden "get", and its help leaves out the hidden quiet flag. The global
  // json flag comes after a command's own options.
  const Case cases[] = {
      {"root short help",
       {"-h"},
       "A small tool\n\nUsage: tool [OPTIONS] <COMMAND>\n\nCommands:\n"
       "  fetch  Fetch things [aliases: f]\n"
       "  list   List them\n"
       "  help   Print this message or the help of the given subcommand(s)\n\n"
       "Options:\n"
       "      --json     Output JSON\n"
       "  -h, --help     Print help (see more with '--help')\n"
       "  -V, --version  Print version\n\nSee the manual.\n"},
      {"root long help",
       {"--help"},
       "A small tool.\n\nIt does small things.\n\nUsage: tool [OPTIONS] <COMMAND>\n\nCommands:\n"
       "  fetch  Fetch things [aliases: f]\n"
       "  list   List them\n"
       "  help   Print this message or the help of the given subcommand(s)\n\n"
       "Options:\n"
       "      --json     Output JSON\n"
       "  -h, --help     Print help (see a summary with '-h')\n"
       "  -V, --version  Print version\n\nSee the manual.\n"},
      {"leaf: positionals, defaults, possible values, required option, aliases, hidden switch",
       {"fetch", "-h"},
       "Fetch things\n\nUsage: tool fetch [OPTIONS] --id <ID> <NAME> [MORE]...\n\n"
       "Arguments:\n"
       "  <NAME>     Thing name\n"
       "  [MORE]...  More names\n\n"
       "Options:\n"
       "  -n, --count <COUNT>  How many [default: 0]\n"
       "  -m, --mode <MODE>    Mode [default: simple] [possible values: simple, full]\n"
       "      --id <ID>        Which one\n"
       "      --label <LABEL>  Two lines\n"
       "                       of help [aliases: --tag]\n"
       "      --json           Output JSON\n"
       "  -h, --help           Print help\n"},
      {"long help of an argument",
       {"list", "--help"},
       "List them all.\n\nUsage: tool list [OPTIONS]\n\nOptions:\n"
       "      --all   Everything, hidden ones too\n"
       "      --json  Output JSON\n"
       "  -h, --help  Print help (see a summary with '-h')\n"},
      {"missing arguments are all listed",
       {"fetch"},
       "error: the following required arguments were not provided:\n  <NAME>\n  --id <ID>\n\n"
       "Usage: tool fetch [OPTIONS] --id <ID> <NAME> [MORE]...\n\nFor more information, try '--help'.\n"},
      {"missing subcommand",
       {"--json"},
       "error: 'tool' requires a subcommand but one was not provided\n  [subcommands: fetch, list, help]\n\n"
       "Usage: tool [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n"},
      {"unknown subcommand with a tip",
       {"fetc"},
       "error: unrecognized subcommand 'fetc'\n\n  tip: a similar subcommand exists: 'fetch'\n\n"
       "Usage: tool [OPTIONS] <COMMAND>\n\nFor more information, try '--help'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(out(c.words), c.text);
  }
}

TEST(Help, NothingGivenPrintsTheShortHelp) {
  // Only the program name, so no argument is counted and arg_required_else_help decides the
  // outcome before the missing subcommand is considered.
  std::vector<std::string> argv{"tool"};
  auto r = parse(tree(), argv);
  // Stops the test here on success, because the lines below read the error.
  ASSERT_FALSE(r.has_value());
  // The kind differs from that of a requested help although the text is the same, so a caller can
  // tell the two apart.
  EXPECT_EQ(r.error().kind, ErrorKind::display_help_on_missing_argument);
  EXPECT_EQ(r.error().text, out({"-h"}));
  // The empty path selects the root, and false asks for the short help, so the result must equal
  // what "-h" prints.
  EXPECT_EQ(render_help(tree(), {}, "tool", false), out({"-h"}));
  std::vector<std::string> path{"fetch"};
  // The usage line names the required option and the positionals, while optional options are
  // folded into [OPTIONS].
  EXPECT_EQ(render_usage(tree(), path, "tool"), "tool fetch [OPTIONS] --id <ID> <NAME> [MORE]...");
}

}  // namespace

}  // namespace help_test
