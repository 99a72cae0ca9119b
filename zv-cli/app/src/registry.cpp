#include <zv/cli/app/registry.hpp>

#include <zv/args/parse.hpp>

namespace zv::cli::app {

using zv::args::Arg;
using zv::args::ArgGroup;
using zv::args::ArgMatches;
using zv::args::Command;
using zv::args::ReadError;

bool Family::named_by(std::string_view w) const {
  if (w == word) return true;
  for (std::string_view a : aliases) {
    if (!a.empty() && w == a) return true;
  }
  return false;
}

const Family* find_family(Families families, std::string_view word) {
  for (const Family& f : families) {
    if (f.named_by(word)) return &f;
  }
  return nullptr;
}

Command family_command(const Family& family) {
  Command c = command_of(family.word, family.grammar, family.below);
  if (family.requires_subcommand) c = requiring_subcommand(std::move(c));
  return c;
}

namespace {

constexpr const char* root_about = "Zentravoke CLI — body-motion-to-game-control toolkit";
constexpr const char* root_long_about =
    "Zentravoke CLI (v3) — translate body motion into game controller input.\n"
    "\n"
    "Core workflow:\n"
    "  1. zentravoke login            — authenticate with your account\n"
    "  2. zentravoke actionset list   — browse your action sets\n"
    "  3. zentravoke perception run   — start the perception pipeline\n"
    "  4. zentravoke ondrel connect   — connect to a Ondrel device\n"
    "\n"
    "Use --json on any command for machine-readable output.\n"
    "Aliases: actionset → as, community → c, perception → pcv, monitor → mon";
constexpr const char* root_after_help = "Visit https://zentravoke.dev for documentation and support.";

// The family that the line names (by word or alias, also as "help <word>") when every word
// before it is one of the root's own flags, none of which takes a value; nothing when the line
// names none this way.
const Family* named_family(Families families, std::span<const std::string> argv) {
  auto root_flag = [](const std::string& w) {
    return w == "--json" || w == "-h" || w == "--help" || w == "-V" || w == "--version";
  };
  bool after_help = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& w = argv[i];
    if (root_flag(w)) continue;
    if (w == "help" && !after_help) {
      after_help = true;
      continue;
    }
    for (const Family& f : families) {
      if (!f.gate && f.named_by(w)) return &f;
    }
    return nullptr;
  }
  return nullptr;
}

// Which families are built with their whole subtree.
enum class Subtrees { all, only_named, none };

// The families in help order: those `which` selects (`named` alone, every one or none) with
// their whole subtree, the others as their name, description and aliases alone. A parse enters
// at most one family, and the root's own help, version and errors show no more of the others,
// so a line that names its family needs only that subtree, and a line that names none
// (--version, --help) needs none.
Command add_families(Command root, Families families, Subtrees which, const Family* named) {
  // One allocation for the rows instead of a doubling series: every start builds this tree,
  // and each fresh heap page it touches is a page fault.
  root.d().subcommands.reserve(root.d().subcommands.size() + families.size());
  for (const Family& f : families) {
    if (f.gate) continue;
    const bool full = which == Subtrees::all || (which == Subtrees::only_named && named == &f);
    Command c = full ? family_command(f) : Command{std::string(f.word)};
    // The root's one-line description replaces whatever the subtree set, and --help shows it too.
    c.about(std::string(f.about)).long_about("");
    for (std::string_view a : f.aliases) {
      if (!a.empty()) c.visible_alias(std::string(a));
    }
    root.subcommand(std::move(c));
  }
  return root;
}

Command build_root(Families families, Subtrees which, const Family* named = nullptr) {
  Command root = Command("zentravoke")
                     .group(ArgGroup("Cli").arg("json"))
                     .arg(Arg::flag("json").value_name("JSON").global(true).help(
                         "Output all results as JSON (useful for scripting)"));
  root = add_families(std::move(root), families, which, named);
  return std::move(root)
      .subcommand_required(true)
      .arg_required_else_help(true)
      .version(std::string(program_version))
      .about(root_about)
      .after_help(root_after_help)
      .long_about(root_long_about);
}

}  // namespace

Command root_command(Families families) { return build_root(families, Subtrees::all); }

ParseOutcome parse_root(Families families, std::span<const std::string> argv) {
  ParseOutcome out;
  const Family* named = named_family(families, argv);
  const Subtrees which = named != nullptr ? Subtrees::only_named : Subtrees::none;
  auto m = zv::args::parse(build_root(families, which, named), argv);
  if (which == Subtrees::none && (m ? !m->subcommand_name().empty() : m.error().exit_code() != 0)) {
    // The line entered a command after all, or is wrong: parsed again on the whole tree, so
    // that what it gives never depends on the names-only shortcut.
    m = zv::args::parse(build_root(families, Subtrees::all), argv);
  }
  if (!m) {
    out.status = m.error().exit_code();
    out.text = std::move(m.error().text);
    out.to_stderr = m.error().use_stderr();
    return out;
  }
  zv::args::Reader r{*m};
  bool json = r.get<bool>("json");
  std::optional<ReadError> refused;
  zv::args::Reader top{*m};
  std::string_view word = top.subcommand();
  const Family* family = nullptr;
  if (top.error()) {
    refused = *top.error();
  } else if (family = find_family(families, word); family == nullptr || family->gate) {
    family = nullptr;
    refused = zv::args::unrecognized_subcommand_error(word);
  } else {
    refused = check_command(family->read, family->below, m->subcommand_matches());
  }
  if (!refused && r.error()) refused = *r.error();
  if (refused) {
    // Built again only now: the message carries the root's usage line.
    out.status = 2;
    out.text = zv::args::read_error_to_parse_error(
                   *refused, build_root(families, named != nullptr ? Subtrees::only_named : Subtrees::all, named),
                                                   zv::args::bin_name_from(argv, "zentravoke"))
                   .text;
    out.to_stderr = true;
    return out;
  }
  out.family = family;
  out.json = json;
  out.matches = std::move(*m);
  return out;
}

std::string command_path(const ArgMatches& root_matches) {
  std::string path;
  const ArgMatches* cur = &root_matches;
  while (!cur->subcommand_name().empty()) {
    if (!path.empty()) path += ' ';
    path += cur->subcommand_name();
    cur = &cur->subcommand_matches();
  }
  return path;
}

}  // namespace zv::cli::app
