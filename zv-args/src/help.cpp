#include <algorithm>

#include <zv/args/parse.hpp>

#include "scope.hpp"

namespace zv::args {

namespace detail {

// Own arguments come first, then inherited globals; help and usage lines print them in this order.
std::vector<const Arg*> Scope::all_args() const {
  std::vector<const Arg*> out;
  out.reserve(cmd->d().args.size() + globals.size());
  for (const Arg& a : cmd->d().args) out.push_back(&a);
  out.insert(out.end(), globals.begin(), globals.end());
  return out;
}

// Searches own arguments before inherited ones, so the nearer definition wins when a name occurs
// in both. Names must match in full; a prefix finds nothing.
const Arg* Scope::find_long(std::string_view name) const {
  auto matches = [&](const Arg& a) {
    const auto& d = a.d();
    if (d.kind == ArgKind::positional) return false;
    if (d.long_name == name) return true;
    for (const auto& al : d.visible_long_aliases)
      if (al == name) return true;
    for (const auto& al : d.long_aliases)
      if (al == name) return true;
    return false;
  };
  for (const Arg& a : cmd->d().args)
    if (matches(a)) return &a;
  for (const Arg* g : globals)
    if (matches(*g)) return g;
  return nullptr;
}

// `c` must not be 0, which marks an argument without a short name and would match it.
const Arg* Scope::find_short(char c) const {
  for (const Arg& a : cmd->d().args)
    if (a.d().kind != ArgKind::positional && a.d().short_name == c) return &a;
  for (const Arg* g : globals)
    if (g->d().short_name == c) return g;
  return nullptr;
}

// A subcommand defined under the name "help" takes the place of the generated one. Only names are
// compared here, not aliases.
bool Scope::has_help_subcommand() const {
  const auto& subs = cmd->d().subcommands;
  if (subs.empty()) return false;
  return std::none_of(subs.begin(), subs.end(), [](const Command& c) { return c.d().name == "help"; });
}

Scope root_scope(const Command& root, std::string_view bin_name) {
  Scope s;
  s.cmd = &root;
  s.usage_name = std::string(bin_name);
  s.is_root = true;
  return s;
}

Scope child_scope(const Scope& parent, const Command& sub) {
  Scope s;
  s.cmd = &sub;
  s.is_root = false;
  s.usage_name = parent.usage_name + " " + sub.d().name;
  // Shadowing goes by id, not by option name.
  auto shadowed = [&](const Arg* g) {
    for (const Arg& a : sub.d().args)
      if (a.d().id == g->d().id) return true;
    return false;
  };
  // The parent's list already carries the globals of all levels above it, so only the parent's own
  // arguments need adding.
  for (const Arg* g : parent.globals)
    if (!shadowed(g)) s.globals.push_back(g);
  for (const Arg& a : parent.cmd->d().args)
    if (a.d().global && !shadowed(&a)) s.globals.push_back(&a);
  return s;
}

// Built on the first call and kept for the life of the program, so scopes may point to it.
const Command& help_command() {
  static const Command cmd =
      Command("help")
          .about("Print this message or the help of the given subcommand(s)")
          .arg(Arg::positional("command").value_name("COMMAND").multiple(true).help(
              "Print help for the subcommand(s)"));
  return cmd;
}

// Names an argument as "--depth <DEPTH>", "-v" or "<FILE>...". The long name is preferred, and a
// positional gets angle brackets even when it is optional, unlike in arg_left.
std::string display_name(const Arg& a) {
  const auto& d = a.d();
  std::string out;
  if (d.kind == ArgKind::positional) {
    out = "<" + d.value_name + ">";
    if (d.multiple) out += "...";
    return out;
  }
  out = d.long_name.empty() ? std::string("-") + d.short_name : "--" + d.long_name;
  if (d.kind == ArgKind::option) out += " <" + d.value_name + ">";
  return out;
}

// Produces, for example, "app [OPTIONS] --out <OUT> <FILE> [COMMAND]": required options are
// spelled out, optional ones are folded into one word.
std::string usage_line(const Scope& s) {
  const auto& d = s.cmd->d();
  std::string out = s.usage_name;
  std::vector<const Arg*> args = s.all_args();
  // The built-in -h and -V are not in this list, so a command with no optional arguments of its
  // own shows no [OPTIONS].
  bool optional_options = std::any_of(args.begin(), args.end(), [](const Arg* a) {
    return a->d().kind != ArgKind::positional && !a->d().required && !a->d().hidden;
  });
  if (optional_options) out += " [OPTIONS]";
  // Hidden is not tested here: a required option appears even when hidden, while hidden
  // positionals are left out below.
  for (const Arg* a : args)
    if (a->d().kind != ArgKind::positional && a->d().required) out += " " + display_name(*a);
  for (const Arg* a : args) {
    const auto& ad = a->d();
    if (ad.kind != ArgKind::positional || ad.hidden) continue;
    out += ad.required ? " <" + ad.value_name + ">" : " [" + ad.value_name + "]";
    if (ad.multiple) out += "...";
  }
  if (!d.subcommands.empty()) out += d.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return out;
}

namespace {

struct Row {
  std::string left;
  std::string right;
};

// Counts code points by skipping UTF-8 continuation bytes, so "é" counts as one although it takes
// two bytes.
std::size_t width(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Writes nothing, not even the heading, when there are no rows. The widest left cell sets the
// column for the whole section.
void write_rows(std::string& out, std::string_view heading, const std::vector<Row>& rows) {
  if (rows.empty()) return;
  out += "\n";
  out += heading;
  out += ":\n";
  std::size_t w = 0;
  for (const Row& r : rows) w = std::max(w, width(r.left));
  for (const Row& r : rows) {
    out += "  ";
    out += r.left;
    if (!r.right.empty()) {
      // With a widest cell of 10 and this one 4 wide, 8 blanks follow, so every text starts two
      // past the widest cell.
      out.append(w - width(r.left) + 2, ' ');
      // Continuation lines of a multi-line help text line up under its first line.
      std::string_view text = r.right;
      bool first = true;
      while (true) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The indent is the leading 2, the column width and the gap of 2. Blank lines get no
        // indent, which avoids trailing spaces.
        if (!first && !line.empty()) out.append(w + 4, ' ');
        out += line;
        first = false;
        if (nl == std::string_view::npos) break;
        out += "\n";
        text.remove_prefix(nl + 1);
      }
    }
    out += "\n";
  }
}

std::string join(const std::vector<std::string>& v, std::string_view prefix = {}) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ", ";
    out += prefix;
    out += s;
  }
  return out;
}

// The long text falls back to the short one when it is empty. Notes follow after a blank, as in
// "Depth to walk [default: 3]".
std::string arg_right(const Arg& a, bool long_help) {
  const auto& d = a.d();
  std::string out = long_help && !d.long_help.empty() ? d.long_help : d.help;
  auto add = [&](const std::string& s) {
    if (!out.empty()) out += " ";
    out += s;
  };
  if (d.default_value && d.kind != ArgKind::flag) add("[default: " + *d.default_value + "]");
  if (!d.possible_values.empty()) add("[possible values: " + join(d.possible_values) + "]");
  if (!d.visible_long_aliases.empty()) add("[aliases: " + join(d.visible_long_aliases, "--") + "]");
  return out;
}

std::string arg_left(const Arg& a) {
  const auto& d = a.d();
  if (d.kind == ArgKind::positional) {
    std::string s = d.required ? "<" + d.value_name + ">" : "[" + d.value_name + "]";
    if (d.multiple) s += "...";
    return s;
  }
  // Four blanks stand in for "-x, ", so long names line up whether or not a short one exists.
  std::string s = d.short_name != 0 ? std::string("-") + d.short_name + (d.long_name.empty() ? "" : ", ") : "    ";
  if (!d.long_name.empty()) s += "--" + d.long_name;
  if (d.kind == ArgKind::option) s += " <" + d.value_name + ">";
  return s;
}

// True when --help shows more than -h.
bool has_long_help(const Scope& s) {
  if (!s.cmd->d().long_about.empty()) return true;
  for (const Arg* a : s.all_args())
    if (!a->d().hidden && !a->d().long_help.empty()) return true;
  return false;
}

}  // namespace

std::string help_text(const Scope& s, bool long_help) {
  const auto& d = s.cmd->d();
  std::string out;
  const std::string& about = long_help && !d.long_about.empty() ? d.long_about : d.about;
  if (!about.empty()) {
    out += about;
    out += "\n\n";
  }
  out += "Usage: " + usage_line(s) + "\n";

  std::vector<Row> commands;
  for (const Command& c : d.subcommands) {
    if (c.d().hidden) continue;
    std::string right = c.d().about;
    if (!c.d().visible_aliases.empty()) {
      if (!right.empty()) right += " ";
      right += "[aliases: " + join(c.d().visible_aliases) + "]";
    }
    commands.push_back({c.d().name, std::move(right)});
  }
  if (s.has_help_subcommand()) commands.push_back({"help", help_command().d().about});

  std::vector<Row> positionals, options;
  for (const Arg* a : s.all_args()) {
    if (a->d().hidden) continue;
    (a->d().kind == ArgKind::positional ? positionals : options).push_back({arg_left(*a), arg_right(*a, long_help)});
  }
  // Decided the same way for both forms, so the pointer to the other form appears only when some
  // long text exists.
  bool more = has_long_help(s);
  std::string help_right = "Print help";
  if (more) help_right += long_help ? " (see a summary with '-h')" : " (see more with '--help')";
  options.push_back({"-h, --help", std::move(help_right)});
  if (s.has_version()) options.push_back({"-V, --version", "Print version"});

  write_rows(out, "Commands", commands);
  write_rows(out, "Arguments", positionals);
  write_rows(out, "Options", options);
  if (!d.after_help.empty()) {
    out += "\n";
    out += d.after_help;
    out += "\n";
  }
  return out;
}

// `message` comes without a newline. `extra` is an optional block placed before the usage line,
// and it gets a newline only if it lacks one.
std::string error_text(const Scope& s, std::string_view message, std::string_view extra) {
  std::string out = "error: ";
  out += message;
  out += "\n";
  if (!extra.empty()) {
    out += extra;
    if (extra.back() != '\n') out += "\n";
  }
  out += "\nUsage: " + usage_line(s) + "\n\nFor more information, try '--help'.\n";
  return out;
}

// For each multi-byte sequence, n is the number of continuation bytes and cp gathers the payload
// bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      // A stray continuation byte or a lead byte from 0xF8 up ends here.
      return false;
    }
    // i + n is the index of the last byte, so a sequence cut off by the end of the text is refused
    // before it is read.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Jaro similarity, from 0 for nothing in common to 1 for equal, counted in bytes. "comit" against
// "commit" has 5 matches and no transpositions: (5/5 + 5/6 + 5/5) / 3, about 0.94.
double similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Equal bytes match only within this distance of each other. The test keeps the unsigned
  // subtraction from wrapping for one-byte words.
  std::size_t range = std::max(a.size(), b.size()) / 2;
  range = range > 0 ? range - 1 : 0;
  std::vector<bool> am(a.size()), bm(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > range ? i - range : 0;
    std::size_t hi = std::min(b.size(), i + range + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // Each byte of b can be used once; otherwise repeated letters would be counted twice.
      if (!bm[j] && a[i] == b[j]) {
        am[i] = bm[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  // Compares the matched bytes of both words in order. Both sides have equally many marks, so the
  // search for the next k stays in range. Each swap counts twice, hence the halving below.
  std::size_t t = 0, k = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!am[i]) continue;
    while (!bm[k]) ++k;
    if (a[i] != b[k]) ++t;
    ++k;
  }
  double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - static_cast<double>(t) / 2) / m) /
         3.0;
}

}  // namespace detail

namespace {

// Walks `path` from the root; a name that is not a subcommand stops the walk. The commands it
// builds for stand-ins go to `built`.
detail::Scope scope_at(const Command& root, std::span<const std::string> path, std::string_view bin_name,
                       detail::Built& built) {
  // The scope returned points into both `root` and `built`. An alias in `path` is accepted, but
  // the usage name shows the command's real name.
  detail::Scope s = detail::root_scope(root, bin_name);
  for (const auto& name : path) {
    const Command* sub = s.cmd->find_subcommand(name);
    if (!sub) break;
    s = detail::child_scope(s, detail::entered(*sub, built));
  }
  return s;
}

}  // namespace

// "/usr/bin/app" gives "app". A path ending in a slash leaves nothing and takes the fallback, as
// does a name that is not valid UTF-8.
std::string bin_name_from(std::span<const std::string> argv, std::string_view fallback) {
  if (argv.empty()) return std::string(fallback);
  std::string_view p = argv.front();
  auto slash = p.find_last_of('/');
  if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
  if (p.empty() || !detail::valid_utf8(p)) return std::string(fallback);
  return std::string(p);
}

std::string render_help(const Command& root, std::span<const std::string> path, std::string_view bin_name,
                        bool long_help) {
  // Declared before the scope is made because the scope may point into it while the text is
  // rendered.
  detail::Built built;
  return detail::help_text(scope_at(root, path, bin_name, built), long_help);
}

std::string render_usage(const Command& root, std::span<const std::string> path, std::string_view bin_name) {
  detail::Built built;
  return detail::usage_line(scope_at(root, path, bin_name, built));
}

ParseError read_error_to_parse_error(const ReadError& e, const Command& root, std::string_view bin_name) {
  ErrorKind kind = ErrorKind::missing_required_argument;
  switch (e.kind) {
    case ReadErrorKind::missing_subcommand: kind = ErrorKind::missing_subcommand; break;
    case ReadErrorKind::unrecognized_subcommand: kind = ErrorKind::invalid_subcommand; break;
    case ReadErrorKind::missing_argument: kind = ErrorKind::missing_required_argument; break;
  }
  return {kind, detail::error_text(detail::root_scope(root, bin_name), e.message)};
}

}  // namespace zv::args
