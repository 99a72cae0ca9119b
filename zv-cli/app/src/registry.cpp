#include <zv/cli/app/registry.hpp>

#include <zv/args/parse.hpp>

namespace zv::cli::app {

using zv::args::Arg;
using zv::args::ArgGroup;
using zv::args::ArgMatches;
using zv::args::Command;
using zv::args::ReadError;

Command requiring_subcommand(Command c) {
  return std::move(c).subcommand_required(true).arg_required_else_help(true);
}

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

// The families in help order: `only` (or, when unset, every one) with its whole subtree, the
// others as their name, description and aliases alone. A parse enters at most one family, and
// the root's own help and errors show no more of the others, so a line that names its family
// needs only that subtree.
Command add_families(Command root, Families families, const Family* only) {
  for (const Family& f : families) {
    if (f.gate) continue;
    const bool full = only == nullptr || only == &f;
    Command c{std::string(f.word)};
    if (full && f.grammar) c = f.grammar(std::move(c));
    if (full && f.requires_subcommand) c = requiring_subcommand(std::move(c));
    // The root's one-line description replaces whatever the subtree set, and --help shows it too.
    c.about(std::string(f.about)).long_about("");
    for (std::string_view a : f.aliases) {
      if (!a.empty()) c.visible_alias(std::string(a));
    }
    root.subcommand(std::move(c));
  }
  return root;
}

Command build_root(Families families, const Family* only) {
  Command root = Command("zentravoke")
                     .group(ArgGroup("Cli").arg("json"))
                     .arg(Arg::flag("json").value_name("JSON").global(true).help(
                         "Output all results as JSON (useful for scripting)"));
  root = add_families(std::move(root), families, only);
  return std::move(root)
      .subcommand_required(true)
      .arg_required_else_help(true)
      .version(std::string(program_version))
      .about(root_about)
      .after_help(root_after_help)
      .long_about(root_long_about);
}

}  // namespace

Command root_command(Families families) { return build_root(families, nullptr); }

ParseOutcome parse_root(Families families, std::span<const std::string> argv) {
  ParseOutcome out;
  const Family* named = named_family(families, argv);
  auto m = zv::args::parse(build_root(families, named), argv);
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
  } else if (family->read) {
    refused = family->read(m->subcommand_matches());
  }
  if (!refused && r.error()) refused = *r.error();
  if (refused) {
    // Built again only now: the message carries the root's usage line.
    out.status = 2;
    out.text = zv::args::read_error_to_parse_error(*refused, build_root(families, named),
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
