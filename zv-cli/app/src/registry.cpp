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

// Gives the family's command the root's face: its root-help line replaces whatever the subtree
// set (and --help shows it too), and it gets the family's visible aliases.
void list_as_family(const Family& f, Command& c) {
  c.about(std::string(f.about)).long_about("");
  for (std::string_view a : f.aliases) {
    if (!a.empty()) c.visible_alias(std::string(a));
  }
}

Command whole_family(const Family& f) {
  Command c = family_command(f);
  list_as_family(f, c);
  return c;
}

// The families in help order, gated ones left out. Deferred, each is its word, about line and
// aliases, and its subtree is built only when the parse enters it: a line runs at most one
// family, and the root's own help, version and errors read no more of the others.
void add_families(Command& root, Families families, Subtrees how) {
  // One allocation for the rows instead of a doubling series, each built in its place: every
  // start builds this level, and each fresh heap page it touches is a page fault.
  auto& subs = root.d().subcommands;
  subs.reserve(subs.size() + families.size());
  for (const Family& f : families) {
    if (f.gate) continue;
    if (how == Subtrees::whole) {
      subs.push_back(whole_family(f));
      continue;
    }
    Command& stand_in = subs.emplace_back(std::string(f.word));
    list_as_family(f, stand_in);
    stand_in.deferred([&f] { return whole_family(f); });
  }
}

}  // namespace

Command root_command(Families families, Subtrees how) {
  Command root = Command("zentravoke")
                     .group(ArgGroup("Cli").arg("json"))
                     .arg(Arg::flag("json").value_name("JSON").global(true).help(
                         "Output all results as JSON (useful for scripting)"));
  add_families(root, families, how);
  return std::move(root)
      .subcommand_required(true)
      .arg_required_else_help(true)
      .version(std::string(program_version))
      .about(root_about)
      .after_help(root_after_help)
      .long_about(root_long_about);
}

ParseOutcome parse_root(Families families, std::span<const std::string> argv) {
  ParseOutcome out;
  const Command root = root_command(families, Subtrees::deferred);
  auto m = zv::args::parse(root, argv);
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
    // The message carries the root's usage line.
    out.status = 2;
    out.text = zv::args::read_error_to_parse_error(*refused, root, zv::args::bin_name_from(argv, "zentravoke")).text;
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
