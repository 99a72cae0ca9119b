#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/args/parse.hpp>

namespace deferred_test {

using namespace zv::args;

// A tree whose every subcommand, at every depth, is a stand-in for its whole command.
Command whole_tree() {
  // Holds the cases that the tests need: visible and hidden aliases, a hidden command, a nested
  // group, and "own", whose json flag has the same id as the root's global one.
  return Command("tool")
      .version("1.2.3")
      .about("A small tool")
      .subcommand_required(true)
      .arg_required_else_help(true)
      .arg(Arg::flag("json").global(true).help("Output JSON"))
      .arg(Arg::option("profile").global(true).help("Profile"))
      .subcommand(Command("fetch")
                      .visible_alias("f")
                      .alias("get")
                      .about("Fetch things")
                      .long_about("Fetch things, at length.")
                      .arg(Arg::positional("name").required(true))
                      .arg(Arg::option("size").integer(IntKind::u32).range(1, 100).default_value("20")))
      .subcommand(Command("group")
                      .about("Grouped")
                      .subcommand_required(true)
                      .arg_required_else_help(true)
                      .subcommand(Command("one").about("First").arg(Arg::flag("deep")))
                      .subcommand(Command("own").about("Own switch").arg(Arg::flag("json").help("Own json"))))
      .subcommand(Command("secret").hidden(true).about("Hidden"));
}

// `c` with every subcommand replaced by a stand-in of the same face whose builder counts its
// calls in `builds` and gives the subcommand, its own subcommands again as stand-ins.
Command with_stand_ins(Command c, int& builds) {
  std::vector<Command> subs = std::move(c.d().subcommands);
  c.d().subcommands.clear();
  for (Command& s : subs) {
    // The face carries just what a parent needs to list and match a subcommand: name, about,
    // hidden and both kinds of alias. The long about and the arguments stay in the whole command,
    // so output that needs them proves the builder ran.
    Command face(s.d().name);
    face.about(s.d().about).hidden(s.d().hidden);
    face.d().aliases = s.d().aliases;
    face.d().visible_aliases = s.d().visible_aliases;
    // Moving s comes last because the face is copied from it above. The builder copies whole on
    // each call, so it can run repeatedly, and builds is held by reference and must outlive the
    // command.
    face.deferred([whole = std::move(s), &builds] {
      ++builds;
      return with_stand_ins(whole, builds);
    });
    c.subcommand(std::move(face));
  }
  return c;
}

// The selected path and every value, as one text to compare.
std::string shown(const ArgMatches& m) {
  // Each value is followed by a comma and each level by "> name". The source is printed as a
  // number, so a default and a typed value that are equal still give different texts.
  std::string out;
  for (const ArgMatches* level = &m; level != nullptr;) {
    for (const MatchedArg& a : level->args()) {
      out += a.id + "=" + std::to_string(static_cast<int>(a.source)) + "[";
      for (const Value& v : a.values) {
        std::visit(
            [&](const auto& x) {
              // Text is appended as it is. The other alternatives go through std::to_string, which
              // prints a bool as 0 or 1.
              if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>)
                out += x;
              else
                out += std::to_string(x);
            },
            v);
        out += ",";
      }
      out += "] ";
    }
    // An empty name marks the last level, so the matches of a subcommand are asked for only when
    // one was selected.
    if (level->subcommand_name().empty()) break;
    out += "> " + std::string(level->subcommand_name()) + " ";
    level = &level->subcommand_matches();
  }
  return out;
}

TEST(Deferred, ALineParsesAsOnTheWholeTreeBuildingOnlyWhatItEnters) {
  struct Case {
    std::string_view why;
    std::vector<std::string> words;
    int builds;  // stand-ins the parse builds
  };
  // The expected count is the number of subcommands entered. Errors, tips and lists at a level
  // read only the faces of its children: "group onf" builds group but neither of the commands
  // below it.
  const Case cases[] = {
      {"the version needs no subcommand", {"--version"}, 0},
      {"the root help lists the stand-ins' faces", {"--help"}, 0},
      {"nothing given: the root's short help", {}, 0},
      {"a global alone: the root's missing-subcommand error", {"--json"}, 0},
      {"an unknown word: the suggestion reads the names alone", {"fetc"}, 0},
      {"an unknown root option", {"--bogus", "fetch", "x"}, 0},
      {"a hidden alias is still an exact word", {"ge", "x"}, 0},
      {"the entered command's arguments", {"fetch", "x", "--size", "7"}, 1},
      {"by its visible alias", {"f", "x"}, 1},
      {"by its hidden alias", {"get", "x"}, 1},
      {"its own help", {"fetch", "--help"}, 1},
      {"its own errors carry its usage line", {"fetch", "x", "--size", "0"}, 1},
      {"a missing positional", {"fetch"}, 1},
      {"globals before the word reach the command", {"--json", "--profile", "p", "fetch", "x"}, 1},
      {"globals after the word are known there", {"fetch", "x", "--profile", "p", "--json"}, 1},
      {"a global given twice across the word", {"--profile", "a", "fetch", "x", "--profile", "b"}, 1},
      {"two levels down", {"group", "one", "--deep", "--json"}, 2},
      {"an own argument shadowing the global", {"group", "own", "--json"}, 2},
      {"an unknown word below a stand-in", {"group", "onf"}, 1},
      {"a group given alone", {"group"}, 1},
      {"help of the nested command", {"help", "group", "own"}, 2},
      {"help of an unknown word", {"help", "nope"}, 0},
      {"the nested help subcommand", {"group", "help", "one"}, 2},
      {"a hidden command", {"secret", "--help"}, 1},
      {"after -- a word is no subcommand", {"--", "fetch"}, 0},
  };
  const Command whole = whole_tree();
  // Declared before lazy, whose builders write to it through a reference.
  int builds = 0;
  const Command lazy = with_stand_ins(whole_tree(), builds);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> argv = c.words;
    argv.insert(argv.begin(), "/usr/bin/tool");
    // Reset for each case because lazy and its counter are shared by all of them.
    builds = 0;
    auto got = parse(lazy, argv);
    EXPECT_EQ(builds, c.builds);
    auto want = parse(whole, argv);
    // An assertion, since the lines below read the value or the error of both results. The message
    // is evaluated only on a mismatch, when exactly one side holds an error, and it prints that
    // one.
    ASSERT_EQ(got.has_value(), want.has_value()) << (got ? want.error().text : got.error().text);
    if (got) {
      EXPECT_EQ(shown(*got), shown(*want));
    } else {
      EXPECT_EQ(got.error().kind, want.error().kind);
      EXPECT_EQ(got.error().text, want.error().text);
    }
  }
}

TEST(Deferred, HelpRenderingAndTheDefinitionCheckEnterStandIns) {
  int builds = 0;
  const Command lazy = with_stand_ins(whole_tree(), builds);
  const Command whole = whole_tree();
  // The empty path is the root itself; the others cover a leaf, a group, a nested command and a
  // hidden one.
  const std::vector<std::vector<std::string>> paths = {{}, {"fetch"}, {"group"}, {"group", "own"}, {"secret"}};
  for (const auto& path : paths) {
    SCOPED_TRACE(::testing::PrintToString(path));
    for (bool long_help : {false, true}) {
      EXPECT_EQ(render_help(lazy, path, "tool", long_help), render_help(whole, path, "tool", long_help));
    }
    EXPECT_EQ(render_usage(lazy, path, "tool"), render_usage(whole, path, "tool"));
  }
  // No faults also means that the faces made by with_stand_ins agree with their commands.
  EXPECT_EQ(check_definition(lazy), std::vector<std::string>{});

  // A fault below a stand-in is found, and so is a stand-in that shows another face than the
  // command it stands for (the parent's list and suggestions would read the stand-in's).
  Command bad = Command("x")
                    .subcommand(Command("deep").deferred(
                        [] { return Command("deep").arg(Arg::flag("a")).arg(Arg::flag("b").long_name("a")); }))
                    .subcommand(Command("faced").about("One").deferred([] { return Command("faced").about("Two"); }))
                    .subcommand(Command("named").deferred([] { return Command("other"); }));
  // A fault inside a built command is reported under its own path, "x deep", while a face that
  // differs is reported under the parent, "x". In deep, flag b takes the long name "a", which flag
  // a already has from its id.
  const auto faults = check_definition(bad);
  EXPECT_EQ(faults, (std::vector<std::string>{"x deep: long name '--a' used twice",
                                              "x: stand-in 'faced' differs from its whole command",
                                              "x: stand-in 'named' differs from its whole command"}));
}

}  // namespace deferred_test
