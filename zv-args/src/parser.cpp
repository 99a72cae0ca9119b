/*
 * Turns the words of a command line into nested ArgMatches, one per command on the selected path,
 * or into a ParseError, which also carries help and version text. parse drops the program name and
 * runs a Parser, whose parse_level reads words through the shared cursor pos_ and calls itself
 * when a word names a subcommand. Options and positionals pass through store and convert into the
 * current level's matches. Once a level has no more words, finish checks conflicts, groups and
 * required arguments, then fills in defaults. Globals are spread across the levels last, after the
 * outermost finish.
 */
#include <algorithm>

#include <zv/args/parse.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/number.hpp>

#include "scope.hpp"

namespace zv::args {

namespace {

using detail::Scope;

// A word that the parser reads as an option rather than a value.
bool looks_like_option(std::string_view w) { return w.size() > 1 && w.front() == '-'; }

// Joins with ", " and adds no quotes: {"simple", "full"} becomes "simple, full".
std::string quote_list(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// The most similar candidate, when it is similar enough to be a likely typo.
std::string suggestion(std::string_view word, const std::vector<std::string>& candidates) {
  std::string best;
  // A candidate must score strictly above 0.7, and a later one must beat the best so far, so a tie
  // keeps the earlier name. An empty result means no tip. "fetc" against "fetch" has four matching
  // letters in order: (4/4 + 4/5 + 1) / 3 = 0.93, so it is suggested.
  double best_score = 0.7;
  for (const auto& c : candidates) {
    double s = detail::similarity(word, c);
    if (s > best_score) {
      best_score = s;
      best = c;
    }
  }
  return best;
}

// Holds the state of one parse. The cursor is never reset, so an instance serves a single run.
// words_ is a view, so the caller's strings must outlive the parser.
class Parser {
 public:
  Parser(std::span<const std::string> words, std::string bin) : words_(words), bin_(std::move(bin)) {}

  std::expected<ArgMatches, ParseError> run(const Command& root) {
    Scope s = detail::root_scope(root, bin_);
    auto m = parse_level(s);
    if (!m) return m;
    // Must wait until every level is finished: the checks in finish then see only what was typed
    // at their own level, and the defaults are already in place to be overwritten.
    propagate_globals(*m);
    return m;
  }

 private:
  // Returns std::unexpected rather than a full result, so the same helper serves functions that
  // yield ArgMatches, Value or void. The scope decides which command's usage the error shows.
  std::unexpected<ParseError> fail(const Scope& s, ErrorKind kind, std::string_view msg, std::string_view extra = {}) {
    return std::unexpected(ParseError{kind, detail::error_text(s, msg, extra)});
  }

  // Parses one command's share of the words and recurses for its subcommand. The child runs before
  // this level's finish, so an error inside the subcommand is reported ahead of, say, a missing
  // required argument here.
  std::expected<ArgMatches, ParseError> parse_level(const Scope& s) {
    ArgMatches m;
    // Gives every argument in scope an entry before any word is read, inherited globals included.
    // store and finish rely on finding these entries.
    for (const Arg* a : s.all_args()) {
      MatchedArg ma;
      ma.id = a->d().id;
      ma.kind = a->d().value_kind;
      ma.int_kind = a->d().int_kind;
      ma.global = a->d().global;
      m.add(std::move(ma));
    }
    // Only the command's own arguments, in definition order; inherited globals get no positional
    // slot.
    std::vector<const Arg*> positionals;
    for (const Arg& a : s.cmd->d().args)
      if (a.d().kind == ArgKind::positional) positionals.push_back(&a);

    std::size_t next_positional = 0;
    bool after_dashdash = false;
    bool has_sub = false;
    // Counts options and positionals, but neither "--" nor a subcommand word. finish uses it to
    // tell an empty command line from one that lacks something.
    std::size_t given = 0;
    const auto& subs = s.cmd->d().subcommands;

    while (pos_ < words_.size()) {
      const std::string& w = words_[pos_++];
      // Tested before the "--" prefix below, or the bare separator would be read as a long option
      // with an empty name. A second "--" is an ordinary word, since the flag is already set.
      if (!after_dashdash && w == "--") {
        after_dashdash = true;
        continue;
      }
      if (!after_dashdash && w.starts_with("--")) {
        if (auto r = long_option(s, m, w); !r) return std::unexpected(r.error());
        ++given;
        continue;
      }
      if (!after_dashdash && looks_like_option(w)) {
        if (auto r = short_options(s, m, w, !positionals.empty()); !r) return std::unexpected(r.error());
        ++given;
        continue;
      }
      // Decided before the encoding check, because a path may hold bytes that are not UTF-8 while
      // other plain words may not.
      bool positional_is_path =
          next_positional < positionals.size() && positionals[next_positional]->d().value_kind == ValueKind::path;
      if (!detail::valid_utf8(w) && !positional_is_path)
        return fail(s, ErrorKind::invalid_utf8, "invalid UTF-8 was detected in one or more arguments");
      // Names are matched only while the first positional slot is current and no "--" was seen.
      // Once that slot is passed, a word equal to a subcommand's name is just a value.
      if (!after_dashdash && !subs.empty() && next_positional == 0) {
        if (w == "help" && s.has_help_subcommand()) return help_subcommand(s);
        if (const Command* sub = s.cmd->find_subcommand(w)) {
          auto sm = parse_level(detail::child_scope(s, detail::entered(*sub, built_)));
          if (!sm) return sm;
          // Stored under the command's own name, not the word typed: with an alias "f" for
          // "fetch", the matches say "fetch". The child has consumed all remaining words by now,
          // hence the break.
          m.set_subcommand(sub->d().name, std::move(*sm));
          has_sub = true;
          break;
        }
        // With positionals defined, an unmatched word falls through and becomes a value. Only
        // without them can it be reported as a mistyped subcommand, and hidden names are kept out
        // of the tip.
        if (positionals.empty()) {
          std::vector<std::string> names;
          for (const Command& c : subs)
            if (!c.d().hidden) names.push_back(c.d().name);
          std::string tip = suggestion(w, names);
          return fail(s, ErrorKind::invalid_subcommand, "unrecognized subcommand '" + w + "'",
                      tip.empty() ? "" : "\n  tip: a similar subcommand exists: '" + tip + "'");
        }
      }
      if (next_positional >= positionals.size())
        return fail(s, ErrorKind::unknown_argument, "unexpected argument '" + w + "' found");
      const Arg* p = positionals[next_positional];
      if (auto r = store(s, m, *p, w); !r) return std::unexpected(r.error());
      ++given;
      // A multiple positional keeps its slot and collects all further values, so a positional
      // defined after it is not reached.
      if (!p->d().multiple) ++next_positional;
    }
    return finish(s, std::move(m), given, has_sub);
  }

  // Accepts --name, --name=value and --name value.
  std::expected<void, ParseError> long_option(const Scope& s, ArgMatches& m, std::string_view w) {
    std::string_view body = w.substr(2);
    std::optional<std::string_view> value;
    // Splits at the first '=' only: "--set=a=b" gives the name "set" and the value "a=b". "--set="
    // gives an empty value that still counts as present, so the next word is not taken.
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      value = body.substr(eq + 1);
      body = body.substr(0, eq);
    }
    // Checks the name alone. The value is left to convert, which lets path values keep arbitrary
    // bytes.
    if (!detail::valid_utf8(body))
      return fail(s, ErrorKind::invalid_utf8, "invalid UTF-8 was detected in one or more arguments");
    const Arg* a = s.find_long(body);
    // The built-in help and version are tried only after the lookup fails, so a command that
    // defines its own argument with either name takes precedence.
    if (!a) {
      if (body == "help") return help_request(s, true);
      if (body == "version" && s.has_version()) return version_request(s);
      std::vector<std::string> names;
      for (const Arg* c : s.all_args())
        if (!c->d().hidden && !c->d().long_name.empty()) names.push_back(c->d().long_name);
      names.push_back("help");
      if (s.has_version()) names.push_back("version");
      std::string tip = suggestion(body, names);
      std::string extra = tip.empty() ? "" : "\n  tip: a similar argument exists: '--" + tip + "'";
      return fail(s, ErrorKind::unknown_argument, "unexpected argument '" + std::string(w) + "' found", extra);
    }
    if (a->d().kind == ArgKind::flag) {
      if (value)
        return fail(s, ErrorKind::unexpected_value,
                    "unexpected value '" + std::string(*value) + "' for '" + detail::display_name(*a) +
                        "' found; no more were expected");
      return store(s, m, *a, {});
    }
    if (!value) {
      auto v = next_value(*a);
      if (!v) return missing_value(s, *a);
      value = *v;
    }
    return store(s, m, *a, *value);
  }

  // Walks a cluster such as "-abn5": flags are stored one after another until an option that takes
  // a value claims the rest of the word, or the next word if nothing is left.
  std::expected<void, ParseError> short_options(const Scope& s, ArgMatches& m, std::string_view w,
                                                bool has_positionals) {
    // Checked letter by letter: the value attached to a path option may hold any bytes.
    for (std::size_t i = 1; i < w.size(); ++i) {
      char c = w[i];
      // Bytes from 0x80 up belong to multibyte characters and cannot be a short name, so they skip
      // the lookup.
      const Arg* a = static_cast<unsigned char>(c) < 0x80 ? s.find_short(c) : nullptr;
      if (!a && !detail::valid_utf8(w))
        return fail(s, ErrorKind::invalid_utf8, "invalid UTF-8 was detected in one or more arguments");
      if (!a) {
        if (c == 'h') return help_request(s, false);
        if (c == 'V' && s.has_version()) return version_request(s);
        // A number-like word is named whole, as typed; otherwise the letter that is unknown.
        bool numeric = std::all_of(w.begin() + 1, w.end(), [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.'; });
        // "-1.5" is shown whole, while "-xy" with x unknown is shown as "-x". A byte outside ASCII
        // also shows the whole word, as one byte alone would cut a character in half.
        std::string shown =
            numeric || static_cast<unsigned char>(c) >= 0x80 ? std::string(w) : std::string("-") + c;
        std::string extra;
        if (has_positionals) extra = "\n  tip: to pass '" + std::string(w) + "' as a value, use '-- " + std::string(w) + "'";
        return fail(s, ErrorKind::unknown_argument, "unexpected argument '" + shown + "' found", extra);
      }
      if (a->d().kind == ArgKind::flag) {
        if (auto r = store(s, m, *a, {}); !r) return r;
        continue;
      }
      std::string_view rest = w.substr(i + 1);
      // "-n5" and "-n=5" both give "5". "-n=" gives an empty value instead of reaching for the
      // next word, which is why the '=' is remembered after it is stripped.
      bool had_equals = !rest.empty() && rest.front() == '=';
      if (had_equals) rest.remove_prefix(1);
      if (!rest.empty() || had_equals) return store(s, m, *a, rest);
      auto v = next_value(*a);
      if (!v) return missing_value(s, *a);
      return store(s, m, *a, *v);
    }
    return {};
  }

  // The next word as the value of `a`, unless it reads as an option.
  std::optional<std::string_view> next_value(const Arg& a) {
    if (pos_ >= words_.size()) return std::nullopt;
    const std::string& w = words_[pos_];
    // A lone "-" does not read as an option, so it is accepted as a value. With
    // allow_hyphen_values, words such as "-5" and even "--" are taken too. The cursor moves only
    // on success.
    if (looks_like_option(w) && !a.d().allow_hyphen_values) return std::nullopt;
    ++pos_;
    return std::string_view(w);
  }

  std::unexpected<ParseError> missing_value(const Scope& s, const Arg& a) {
    std::string extra;
    if (!a.d().possible_values.empty()) extra = "  [possible values: " + quote_list(a.d().possible_values) + "]";
    return fail(s, ErrorKind::missing_value,
                "a value is required for '" + detail::display_name(a) + "' but none was supplied", extra);
  }

  // Turns raw text into a typed value and checks it against the definition. Both typed words and
  // defaults pass through here, so both obey the same ranges and possible values.
  std::expected<Value, ParseError> convert(const Scope& s, const Arg& a, std::string_view raw) {
    const auto& d = a.d();
    switch (d.value_kind) {
      case ValueKind::flag: return Value{true};
      case ValueKind::path: return Value{std::string(raw)};
      case ValueKind::text:
        if (!detail::valid_utf8(raw))
          return fail(s, ErrorKind::invalid_utf8, "invalid UTF-8 was detected in one or more arguments");
        if (!d.possible_values.empty()) {
          auto same = [&](const std::string& pv) {
            if (!d.ignore_case) return pv == raw;
            // The sizes must match first, since this form of std::equal reads as many characters
            // from raw as pv has. Case is folded for ASCII letters only.
            return pv.size() == raw.size() && std::equal(pv.begin(), pv.end(), raw.begin(), [](char x, char y) {
                     auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
                     return lower(x) == lower(y);
                   });
          };
          auto hit = std::find_if(d.possible_values.begin(), d.possible_values.end(), same);
          // Returns the spelling from the definition, not the one typed: with ignore_case, "FULL"
          // is stored as "full", so callers can compare exactly.
          if (hit != d.possible_values.end()) return Value{*hit};
          std::string extra = "  [possible values: " + quote_list(d.possible_values) + "]";
          std::string tip = suggestion(raw, d.possible_values);
          if (!tip.empty()) extra += "\n\n  tip: a similar value exists: '" + tip + "'";
          return fail(s, ErrorKind::invalid_value,
                      "invalid value '" + std::string(raw) + "' for '" + detail::display_name(a) + "'", extra);
        }
        return Value{std::string(raw)};
      case ValueKind::integer: {
        if (!detail::valid_utf8(raw))
          return fail(s, ErrorKind::invalid_utf8, "invalid UTF-8 was detected in one or more arguments");
        auto bad = [&](std::string_view why) {
          return fail(s, ErrorKind::value_validation,
                      "invalid value '" + std::string(raw) + "' for '" + detail::display_name(a) + "': " +
                          std::string(why));
        };
        // Both bounds are inclusive. For a range of 1 to 100 the text "0" parses, then fails with
        // "0 is not in 1..=100"; text that does not parse reports the parser's own message
        // instead.
        const IntRange& r = d.range;
        if (r.is_signed) {
          auto v = core::parse_int<std::int64_t>(raw);
          if (!v) return bad(core::message(v.error()));
          if (*v < r.smin || *v > r.smax)
            return bad(std::to_string(*v) + " is not in " + std::to_string(r.smin) + "..=" + std::to_string(r.smax));
          return Value{*v};
        }
        auto v = core::parse_int<std::uint64_t>(raw);
        if (!v) return bad(core::message(v.error()));
        if (*v < r.umin || *v > r.umax)
          return bad(std::to_string(*v) + " is not in " + std::to_string(r.umin) + "..=" + std::to_string(r.umax));
        return Value{*v};
      }
    }
    return Value{std::string(raw)};
  }

  // Records one occurrence at the current level. The entry changes only after convert succeeds.
  std::expected<void, ParseError> store(const Scope& s, ArgMatches& m, const Arg& a, std::string_view raw) {
    MatchedArg* ma = m.find(a.d().id);
    // parse_level made an entry for each argument in scope, so a miss here is an internal error
    // and not the user's.
    if (!ma) zv::core::fatal("argument '" + a.d().id + "' missing from its matches");
    // Looks at this level's matches only. The same global may therefore be given once before and
    // once after a subcommand word.
    if (ma->source == ValueSource::command_line && !a.d().multiple)
      return fail(s, ErrorKind::argument_conflict,
                  "the argument '" + detail::display_name(a) + "' cannot be used multiple times");
    auto v = convert(s, a, raw);
    if (!v) return std::unexpected(v.error());
    ma->source = ValueSource::command_line;
    // Flags are assigned, not appended: a repeatable flag given three times still holds a single
    // true.
    if (a.d().kind == ArgKind::flag) ma->values.assign(1, Value{true});
    else ma->values.push_back(std::move(*v));
    return {};
  }

  // Help travels as an error so that it ends the parse from any depth. It bypasses fail, so the
  // text gets no error line around it.
  std::unexpected<ParseError> help_request(const Scope& s, bool long_help) {
    return std::unexpected(ParseError{ErrorKind::display_help, detail::help_text(s, long_help)});
  }

  std::unexpected<ParseError> version_request(const Scope& s) {
    return std::unexpected(
        ParseError{ErrorKind::display_version, s.cmd->d().name + " " + s.cmd->d().version + "\n"});
  }

  // `help [COMMAND]...`: the long help of the named command.
  std::unexpected<ParseError> help_subcommand(const Scope& from) {
    // target moves down one command per word, starting at the command where "help" was typed.
    // help_scope stays put and serves questions and errors about the help command itself.
    Scope target = from;
    Scope help_scope = detail::child_scope(from, detail::help_command());
    while (pos_ < words_.size()) {
      const std::string& w = words_[pos_++];
      if (w == "-h" || w == "--help") return help_request(help_scope, w == "--help");
      if (looks_like_option(w)) {
        // Global switches may stand anywhere on the line; they change nothing here.
        const Arg* g = w.starts_with("--") ? target.find_long(std::string_view(w).substr(2)) : nullptr;
        if (g && g->d().global && g->d().kind == ArgKind::flag) continue;
        return fail(help_scope, ErrorKind::unknown_argument, "unexpected argument '" + w + "' found");
      }
      if (!detail::valid_utf8(w))
        return fail(help_scope, ErrorKind::invalid_utf8, "invalid UTF-8 was detected in one or more arguments");
      // Lets "help help" describe the help command, unless the target defines a subcommand of that
      // name itself.
      if (w == "help" && target.has_help_subcommand()) {
        target = detail::child_scope(target, detail::help_command());
        continue;
      }
      const Command* sub = target.cmd->find_subcommand(w);
      // Reported against the deepest command reached, so the usage line shown is the one for the
      // level where the name was not found.
      if (!sub) return fail(target, ErrorKind::invalid_subcommand, "unrecognized subcommand '" + w + "'");
      target = detail::child_scope(target, detail::entered(*sub, built_));
    }
    return help_request(target, true);
  }

  // The order matters: the checks run while untyped arguments are still absent, and defaults come
  // last, so a default never counts as given in a conflict, a group or a requirement.
  std::expected<ArgMatches, ParseError> finish(const Scope& s, ArgMatches m, std::size_t given, bool has_sub) {
    const auto& d = s.cmd->d();
    if (!has_sub) {
      // Comes before the missing-subcommand error. When both settings are on, a bare command
      // prints its help, while one given just a global flag gets the error.
      if (d.arg_required_else_help && given == 0)
        return std::unexpected(
            ParseError{ErrorKind::display_help_on_missing_argument, detail::help_text(s, false)});
      if (d.subcommand_required) {
        std::vector<std::string> names;
        for (const Command& c : d.subcommands)
          if (!c.d().hidden) names.push_back(c.d().name);
        if (s.has_help_subcommand()) names.push_back("help");
        std::string extra = names.empty() ? "" : "  [subcommands: " + quote_list(names) + "]";
        return fail(s, ErrorKind::missing_subcommand,
                    "'" + s.usage_name + "' requires a subcommand but one was not provided", extra);
      }
    }
    auto given_on_line = [&](std::string_view id) {
      const MatchedArg* a = m.find(id);
      return a && a->source == ValueSource::command_line;
    };
    std::vector<const Arg*> args = s.all_args();
    auto by_id = [&](std::string_view id) -> const Arg* {
      for (const Arg* a : args)
        if (a->d().id == id) return a;
      return nullptr;
    };
    // Declaring a conflict on one side is enough, because the list of every given argument is
    // checked. Ids that are not in scope are skipped.
    for (const Arg* a : args) {
      if (!given_on_line(a->d().id)) continue;
      for (const auto& other : a->d().conflicts_with) {
        const Arg* o = by_id(other);
        if (o && given_on_line(other))
          return fail(s, ErrorKind::argument_conflict,
                      "the argument '" + detail::display_name(*a) + "' cannot be used with '" +
                          detail::display_name(*o) + "'");
      }
    }
    std::vector<std::string> missing;
    // present follows the order of the group's members, so the two arguments named in the conflict
    // are the first two given in that order.
    for (const ArgGroup& g : d.groups) {
      std::vector<const Arg*> present;
      for (const auto& id : g.d().members)
        if (given_on_line(id))
          if (const Arg* a = by_id(id)) present.push_back(a);
      if (!g.d().multiple && present.size() > 1)
        return fail(s, ErrorKind::argument_conflict,
                    "the argument '" + detail::display_name(*present[0]) + "' cannot be used with '" +
                        detail::display_name(*present[1]) + "'");
      // Builds one entry for the whole group: members with long name "all" and value name "NAME"
      // give "<--all|<NAME>>". A member without a long name is shown by its short one.
      if (g.d().required && present.empty()) {
        std::string names;
        for (const auto& id : g.d().members) {
          const Arg* a = by_id(id);
          if (!a) continue;
          if (!names.empty()) names += "|";
          names += a->d().kind == ArgKind::positional ? "<" + a->d().value_name + ">"
                                                      : (a->d().long_name.empty() ? std::string("-") + a->d().short_name
                                                                                  : "--" + a->d().long_name);
        }
        missing.push_back("<" + names + ">");
      }
    }
    for (const Arg& a : d.args) {
      const auto& stand_ins = a.d().required_unless_present;
      if (a.d().required && !given_on_line(a.d().id) && std::none_of(stand_ins.begin(), stand_ins.end(), given_on_line))
        missing.push_back(detail::display_name(a));
    }
    if (!missing.empty()) {
      std::string extra;
      for (const auto& x : missing) extra += "  " + x + "\n";
      return fail(s, ErrorKind::missing_required_argument, "the following required arguments were not provided:",
                  extra);
    }
    // An untyped flag becomes an explicit false. An option with neither a value nor a default
    // stays absent, so callers can tell it apart.
    for (const Arg* a : args) {
      MatchedArg* ma = m.find(a->d().id);
      if (ma->source != ValueSource::absent) continue;
      if (a->d().kind == ArgKind::flag) {
        ma->source = ValueSource::default_value;
        ma->values.assign(1, Value{false});
      } else if (a->d().default_value) {
        auto v = convert(s, *a, *a->d().default_value);
        // A bad default is an error in the command's definition, so it stops the program instead
        // of being blamed on the user.
        if (!v) zv::core::fatal("default of '" + a->d().id + "' is not a valid value");
        ma->source = ValueSource::default_value;
        ma->values.assign(1, std::move(*v));
      }
    }
    return m;
  }

  // A global given at one level counts at every level of the selected path,
  // including a subcommand's own argument of the same id.
  static void propagate_globals(ArgMatches& root) {
    // The matches from the root down to the last selected subcommand.
    std::vector<ArgMatches*> chain;
    for (ArgMatches* p = &root; p; p = p->subcommand_ptr()) chain.push_back(p);
    for (std::size_t level = 0; level < chain.size(); ++level) {
      for (const MatchedArg& a : chain[level]->args()) {
        if (a.source != ValueSource::command_line) continue;
        for (std::size_t other = 0; other < chain.size(); ++other) {
          if (other == level) continue;
          MatchedArg* o = chain[other]->find(a.id);
          // A value typed at a level is never replaced: with "--profile a fetch x --profile b" the
          // root keeps a and fetch keeps b. Defaults are replaced. One side being global suffices,
          // but the kinds must agree, so a flag is not copied onto a text option of the same id.
          if (!o || !(a.global || o->global) || o->kind != a.kind || o->source == ValueSource::command_line) continue;
          o->source = ValueSource::command_line;
          o->values = a.values;
        }
      }
    }
  }

  std::span<const std::string> words_;
  std::string bin_;
  // Index of the next unread word, shared by all levels, so a subcommand continues where its
  // parent stopped.
  std::size_t pos_ = 0;
  detail::Built built_;  // the subcommands entered, where they are stand-ins
};

}  // namespace

std::expected<ArgMatches, ParseError> parse(const Command& root, std::span<const std::string> argv) {
  std::string bin = bin_name_from(argv, root.d().name);
  // An empty argv is passed on as it is, since subspan(1) needs at least one element. Otherwise
  // the first word is the program name and is not parsed.
  Parser p(argv.empty() ? argv : argv.subspan(1), std::move(bin));
  return p.run(root);
}

}  // namespace zv::args
