#pragma once

// Declarative command-line definitions: a tree of commands, each with its
// arguments, argument groups and subcommands, built in memory and handed to
// zv::args::parse. A definition is a plain value; building one does no I/O.
//
// Setters chain on lvalues and on temporaries alike:
//   Command("games").about("...").subcommand(Command("hot").arg(
//       Arg::option("size").integer(IntKind::u32).range(1, 100).default_value("20")));

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::args {

// Integer value types an argument can hold; get<T> must ask for exactly this type.
enum class IntKind : std::uint8_t { i8, i16, i32, i64, u8, u16, u32, u64 };
std::string_view name(IntKind);

enum class ValueKind : std::uint8_t {
  flag,     // no value: true when given
  text,     // UTF-8 text
  path,     // any bytes the operating system passed (not checked as UTF-8)
  integer,  // decimal integer of an IntKind, within a range
};

enum class ArgKind : std::uint8_t { flag, option, positional };

// Inclusive bounds of an integer argument. Signed kinds use smin/smax,
// unsigned kinds umin/umax.
struct IntRange {
  bool is_signed = false;
  std::int64_t smin = 0, smax = 0;
  std::uint64_t umin = 0, umax = 0;
};

#define ZV_ARGS_SET(Self, fn, Param, body)  \
  Self& fn(Param v)& {                      \
    body;                                   \
    return *this;                           \
  }                                         \
  Self&& fn(Param v)&& {                    \
    body;                                   \
    return std::move(*this);                \
  }
#define ZV_ARGS_SET0(Self, fn, body) \
  Self& fn()& {                      \
    body;                            \
    return *this;                    \
  }                                  \
  Self&& fn()&& {                    \
    body;                            \
    return std::move(*this);         \
  }

class Arg {
 public:
  struct Data {
    std::string id;
    ArgKind kind = ArgKind::option;
    char short_name = 0;
    std::string long_name;
    std::vector<std::string> long_aliases;          // accepted, not shown
    std::vector<std::string> visible_long_aliases;  // accepted and shown in help
    std::string value_name;
    std::string help;
    std::string long_help;  // shown by --help instead of help when set
    ValueKind value_kind = ValueKind::text;
    IntKind int_kind = IntKind::i64;
    IntRange range;
    std::vector<std::string> possible_values;
    std::optional<std::string> default_value;
    std::vector<std::string> conflicts_with;
    bool required = false;
    // A required argument that may be left out when any of these is given on the line; help
    // and usage still show it as required.
    std::vector<std::string> required_unless_present;
    bool global = false;  // accepted at any depth below, listed in every help
    bool hidden = false;
    bool multiple = false;  // option: may repeat, values collect; positional: takes the rest
    bool allow_hyphen_values = false;  // a separate word starting with '-' may be its value
    bool ignore_case = false;  // possible values match in any ASCII case; the listed spelling is stored
  };

  // A switch, false unless given. Long name: the id in kebab case.
  static Arg flag(std::string id);
  // An option taking one value. Long name: the id in kebab case; value name:
  // the id in upper snake case.
  static Arg option(std::string id);
  // A positional argument, matched in the order of definition. Value name:
  // the id in upper snake case.
  static Arg positional(std::string id);

  ZV_ARGS_SET(Arg, short_name, char, d_.short_name = v)
  ZV_ARGS_SET(Arg, long_name, std::string, d_.long_name = std::move(v))
  ZV_ARGS_SET(Arg, alias, std::string, d_.long_aliases.push_back(std::move(v)))
  ZV_ARGS_SET(Arg, visible_alias, std::string, d_.visible_long_aliases.push_back(std::move(v)))
  ZV_ARGS_SET(Arg, value_name, std::string, d_.value_name = std::move(v))
  ZV_ARGS_SET(Arg, help, std::string, d_.help = std::move(v))
  ZV_ARGS_SET(Arg, long_help, std::string, d_.long_help = std::move(v))
  ZV_ARGS_SET(Arg, default_value, std::string, d_.default_value = std::move(v))
  ZV_ARGS_SET(Arg, conflicts_with, std::string, d_.conflicts_with.push_back(std::move(v)))
  ZV_ARGS_SET(Arg, possible_values, std::vector<std::string>, d_.possible_values = std::move(v))
  ZV_ARGS_SET(Arg, required, bool, d_.required = v)
  ZV_ARGS_SET(Arg, required_unless_present, std::string, d_.required_unless_present.push_back(std::move(v)))
  ZV_ARGS_SET(Arg, global, bool, d_.global = v)
  ZV_ARGS_SET(Arg, hidden, bool, d_.hidden = v)
  ZV_ARGS_SET(Arg, multiple, bool, d_.multiple = v)
  ZV_ARGS_SET(Arg, allow_hyphen_values, bool, d_.allow_hyphen_values = v)
  ZV_ARGS_SET(Arg, ignore_case, bool, d_.ignore_case = v)
  ZV_ARGS_SET0(Arg, path, d_.value_kind = ValueKind::path)
  // A decimal integer of the given type, over the type's whole range.
  ZV_ARGS_SET(Arg, integer, IntKind, set_integer(v))
  // Narrows the range of an integer argument (inclusive).
  Arg& range(std::int64_t lo, std::int64_t hi) &;
  Arg&& range(std::int64_t lo, std::int64_t hi) && { return std::move(range(lo, hi)); }

  const Data& d() const { return d_; }
  Data& d() { return d_; }

 private:
  explicit Arg(std::string id, ArgKind kind);
  void set_integer(IntKind k);
  Data d_;
};

// A named set of arguments. By default it allows any number of its members
// together and requires none, so it constrains nothing.
class ArgGroup {
 public:
  struct Data {
    std::string id;
    std::vector<std::string> members;
    bool multiple = true;   // false: at most one member may be given
    bool required = false;  // true: at least one member must be given
  };
  explicit ArgGroup(std::string id) { d_.id = std::move(id); }
  ZV_ARGS_SET(ArgGroup, arg, std::string, d_.members.push_back(std::move(v)))
  ZV_ARGS_SET(ArgGroup, args, std::vector<std::string>,
              d_.members.insert(d_.members.end(), v.begin(), v.end()))
  ZV_ARGS_SET(ArgGroup, multiple, bool, d_.multiple = v)
  ZV_ARGS_SET(ArgGroup, required, bool, d_.required = v)
  const Data& d() const { return d_; }

 private:
  Data d_;
};

class Command {
 public:
  struct Data {
    std::string name;
    std::string about;       // short description (-h, subcommand lists)
    std::string long_about;  // shown by --help instead of about when set
    std::string after_help;
    std::string version;  // non-empty: -V/--version on this command only
    std::vector<std::string> aliases;          // accepted, not shown
    std::vector<std::string> visible_aliases;  // accepted and shown in help
    bool hidden = false;
    bool subcommand_required = false;
    bool arg_required_else_help = false;  // nothing given at all: help as a usage error
    std::vector<Arg> args;
    std::vector<ArgGroup> groups;
    std::vector<Command> subcommands;
    // Set on a stand-in: the builder of the whole command, called only when a parse or a help
    // walk enters this one (see `deferred`).
    std::function<Command()> whole;
  };

  Command() = default;
  explicit Command(std::string name) { d_.name = std::move(name); }

  ZV_ARGS_SET(Command, about, std::string, d_.about = std::move(v))
  ZV_ARGS_SET(Command, long_about, std::string, d_.long_about = std::move(v))
  ZV_ARGS_SET(Command, after_help, std::string, d_.after_help = std::move(v))
  ZV_ARGS_SET(Command, version, std::string, d_.version = std::move(v))
  ZV_ARGS_SET(Command, alias, std::string, d_.aliases.push_back(std::move(v)))
  ZV_ARGS_SET(Command, visible_alias, std::string, d_.visible_aliases.push_back(std::move(v)))
  ZV_ARGS_SET(Command, hidden, bool, d_.hidden = v)
  ZV_ARGS_SET(Command, subcommand_required, bool, d_.subcommand_required = v)
  ZV_ARGS_SET(Command, arg_required_else_help, bool, d_.arg_required_else_help = v)
  ZV_ARGS_SET(Command, arg, Arg, d_.args.push_back(std::move(v)))
  ZV_ARGS_SET(Command, group, ArgGroup, d_.groups.push_back(std::move(v)))
  ZV_ARGS_SET(Command, subcommand, Command, d_.subcommands.push_back(std::move(v)))
  // Makes this command a stand-in for the one `whole` builds, so that a big tree costs only
  // the subcommands a line enters. The parent's parse, list and suggestions read no more of a
  // subcommand than what the stand-in must carry alike: its name, aliases, hidden flag and
  // about line. The parser, the help walk and check_definition use the whole command below
  // that; the stand-in's own arguments and subcommands are never read.
  ZV_ARGS_SET(Command, deferred, std::function<Command()>, d_.whole = std::move(v))

  const Data& d() const { return d_; }
  Data& d() { return d_; }

  // The subcommand called `name` or having it as an alias, else nullptr.
  const Command* find_subcommand(std::string_view name) const;

 private:
  Data d_;
};

#undef ZV_ARGS_SET
#undef ZV_ARGS_SET0

// Faults of a definition that would make parsing ambiguous or a reader fail:
// duplicate ids, names or aliases, defaults that do not parse, unknown ids in
// groups or conflicts, positionals out of order. Empty when sound. For tests.
std::vector<std::string> check_definition(const Command& root);

}  // namespace zv::args
