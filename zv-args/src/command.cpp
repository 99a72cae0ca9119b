#include <zv/args/command.hpp>

#include <algorithm>
#include <limits>
#include <set>

#include <zv/core/number.hpp>

#include "scope.hpp"

namespace zv::args {

namespace {

// The id "dry_run" becomes the long name "dry-run".
std::string kebab(std::string_view id) {
  std::string out{id};
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// The id "max-depth" becomes "MAX_DEPTH". Only ASCII letters change, so the result does not depend
// on the locale.
std::string upper_snake(std::string_view id) {
  std::string out{id};
  for (char& c : out) {
    if (c == '-') c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The signed kinds fill all three signed fields; the unsigned kinds set only umax and keep
// IntRange's defaults for the rest.
IntRange full_range(IntKind k) {
  IntRange r;
  switch (k) {
    case IntKind::i8: r = {true, std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max()}; break;
    case IntKind::i16: r = {true, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()}; break;
    case IntKind::i32: r = {true, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}; break;
    case IntKind::i64: r = {true, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}; break;
    case IntKind::u8: r.umax = std::numeric_limits<std::uint8_t>::max(); break;
    case IntKind::u16: r.umax = std::numeric_limits<std::uint16_t>::max(); break;
    case IntKind::u32: r.umax = std::numeric_limits<std::uint32_t>::max(); break;
    case IntKind::u64: r.umax = std::numeric_limits<std::uint64_t>::max(); break;
  }
  return r;
}

}  // namespace

std::string_view name(IntKind k) {
  switch (k) {
    case IntKind::i8: return "i8";
    case IntKind::i16: return "i16";
    case IntKind::i32: return "i32";
    case IntKind::i64: return "i64";
    case IntKind::u8: return "u8";
    case IntKind::u16: return "u16";
    case IntKind::u32: return "u32";
    case IntKind::u64: return "u64";
  }
  return "?";
}

// The names are derived from the id before it is moved away, so the assignment to d_.id has to
// stay last. A positional gets a value name but no long name.
Arg::Arg(std::string id, ArgKind kind) {
  d_.kind = kind;
  if (kind != ArgKind::positional) d_.long_name = kebab(id);
  d_.value_name = upper_snake(id);
  if (kind == ArgKind::flag) d_.value_kind = ValueKind::flag;
  d_.id = std::move(id);
}

Arg Arg::flag(std::string id) { return Arg(std::move(id), ArgKind::flag); }
Arg Arg::option(std::string id) { return Arg(std::move(id), ArgKind::option); }
Arg Arg::positional(std::string id) { return Arg(std::move(id), ArgKind::positional); }

// Replaces the whole range, so limits set by an earlier range() call are lost; the kind has to be
// set first.
void Arg::set_integer(IntKind k) {
  d_.value_kind = ValueKind::integer;
  d_.int_kind = k;
  d_.range = full_range(k);
}

// Narrows the current range and never widens it, so repeated calls intersect. On a u8, range(1,
// 300) gives 1 to 255.
Arg& Arg::range(std::int64_t lo, std::int64_t hi) & {
  if (d_.range.is_signed) {
    d_.range.smin = std::max(d_.range.smin, lo);
    d_.range.smax = std::min(d_.range.smax, hi);
  } else {
    // Negative bounds are clamped to 0 before the cast, which would otherwise wrap them to huge
    // values: range(-5, 10) on an unsigned type gives 0 to 10.
    d_.range.umin = std::max<std::uint64_t>(d_.range.umin, lo < 0 ? 0 : static_cast<std::uint64_t>(lo));
    d_.range.umax = std::min<std::uint64_t>(d_.range.umax, hi < 0 ? 0 : static_cast<std::uint64_t>(hi));
  }
  return *this;
}

// Matches whole names only and returns the first hit in definition order, or null. The pointer
// refers into this command's own list.
const Command* Command::find_subcommand(std::string_view name) const {
  for (const Command& c : d_.subcommands) {
    if (c.d_.name == name) return &c;
    for (const auto& a : c.d_.visible_aliases)
      if (a == name) return &c;
    for (const auto& a : c.d_.aliases)
      if (a == name) return &c;
  }
  return nullptr;
}

namespace detail {

const Command& entered(const Command& sub, Built& built) {
  const Command* c = &sub;
  while (c->d().whole) {
    built.push_front(c->d().whole());
    c = &built.front();
  }
  return *c;
}

}  // namespace detail

namespace {

// What the parent reads of a subcommand, which a stand-in must carry as its whole command does.
bool same_face(const Command& stand_in, const Command& whole) {
  const auto& s = stand_in.d();
  const auto& w = whole.d();
  return s.name == w.name && s.about == w.about && s.aliases == w.aliases && s.visible_aliases == w.visible_aliases &&
         s.hidden == w.hidden;
}

// Faults are appended and the check goes on, so one run reports them all. `globals` is taken by
// value because each command edits its own copy.
void check_command(const Command& cmd, const std::string& path, std::vector<const Arg*> globals,
                   std::vector<std::string>& out) {
  const auto& d = cmd.d();
  auto fault = [&](std::string what) { out.push_back(path + ": " + std::move(what)); };

  std::set<std::string> ids;
  // The built-in names are seeded first, so an argument that claims one is reported as a
  // duplicate. -V and --version stay free on a command without a version.
  std::set<std::string> longs{"help"};
  std::set<char> shorts{'h'};
  if (!d.version.empty()) {
    longs.insert("version");
    shorts.insert('V');
  }
  for (const Arg& a : d.args) {
    if (!ids.insert(a.d().id).second) fault("argument id '" + a.d().id + "' defined twice");
  }
  // Inherited globals stay reachable unless an argument of the same id shadows them.
  std::erase_if(globals, [&](const Arg* g) { return ids.contains(g->d().id); });
  // Own arguments come before inherited ones, the same order as Scope::all_args, so the positional
  // checks below see the order used in usage lines.
  std::vector<const Arg*> all;
  for (const Arg& a : d.args) all.push_back(&a);
  all.insert(all.end(), globals.begin(), globals.end());

  bool optional_positional_seen = false;
  bool multiple_positional_seen = false;
  for (const Arg* ap : all) {
    const auto& a = ap->d();
    if (a.kind == ArgKind::positional) {
      // Nothing can follow a positional that takes several values, not even an inherited global
      // one.
      if (multiple_positional_seen) fault("positional '" + a.id + "' follows one that takes the rest");
      if (!a.required) optional_positional_seen = true;
      else if (optional_positional_seen) fault("required positional '" + a.id + "' follows an optional one");
      if (a.multiple) multiple_positional_seen = true;
    } else {
      if (a.long_name.empty() && a.short_name == 0) fault("option '" + a.id + "' has no name");
      if (!a.long_name.empty() && !longs.insert(a.long_name).second) fault("long name '--" + a.long_name + "' used twice");
      for (const auto& al : a.long_aliases)
        if (!longs.insert(al).second) fault("long name '--" + al + "' used twice");
      for (const auto& al : a.visible_long_aliases)
        if (!longs.insert(al).second) fault("long name '--" + al + "' used twice");
      // A short name of 0 means none and must not enter the set, or two arguments without one
      // would clash.
      if (a.short_name != 0 && !shorts.insert(a.short_name).second)
        fault(std::string("short name '-") + a.short_name + "' used twice");
    }
    if (!a.possible_values.empty() && a.value_kind != ValueKind::text)
      fault("possible values on non-text argument '" + a.id + "'");
    if (a.kind == ArgKind::flag && a.default_value) fault("switch '" + a.id + "' has a default");
    if (a.default_value && a.required) fault("required argument '" + a.id + "' has a default");
    // The text is read at full 64-bit width and then held against the range: "300" for a u8
    // parses, but exceeds umax 255 and is reported.
    if (a.default_value && a.value_kind == ValueKind::integer) {
      const auto& r = a.range;
      bool ok = false;
      if (r.is_signed) {
        auto v = core::parse_int<std::int64_t>(*a.default_value);
        ok = v && *v >= r.smin && *v <= r.smax;
      } else {
        auto v = core::parse_int<std::uint64_t>(*a.default_value);
        ok = v && *v >= r.umin && *v <= r.umax;
      }
      if (!ok) fault("default '" + *a.default_value + "' of '" + a.id + "' is not a valid value");
    }
    if (a.default_value && !a.possible_values.empty() &&
        std::find(a.possible_values.begin(), a.possible_values.end(), *a.default_value) == a.possible_values.end())
      fault("default '" + *a.default_value + "' of '" + a.id + "' is not a possible value");
    for (const auto& c : a.conflicts_with) {
      // Only argument ids count as known, own or inherited; the id of a group is reported as
      // unknown.
      bool known = std::any_of(all.begin(), all.end(), [&](const Arg* o) { return o->d().id == c; });
      if (!known) fault("'" + a.id + "' conflicts with unknown id '" + c + "'");
    }
    if (!a.required_unless_present.empty() && !a.required)
      fault("'" + a.id + "' is required unless another is present, but not required");
    for (const auto& u : a.required_unless_present) {
      bool known = std::any_of(all.begin(), all.end(), [&](const Arg* o) { return o->d().id == u; });
      if (!known) fault("'" + a.id + "' is required unless unknown id '" + u + "' is present");
    }
  }
  // Group ids have a set of their own, so a group may share its id with an argument.
  std::set<std::string> group_ids;
  for (const ArgGroup& g : d.groups) {
    if (!group_ids.insert(g.d().id).second) fault("group '" + g.d().id + "' defined twice");
    for (const auto& m : g.d().members) {
      bool known = std::any_of(all.begin(), all.end(), [&](const Arg* o) { return o->d().id == m; });
      if (!known) fault("group '" + g.d().id + "' names unknown id '" + m + "'");
    }
  }

  // Names and both sorts of alias share one set. Without a fault here, a word selects at most one
  // subcommand, whatever the order find_subcommand searches in.
  std::set<std::string> names;
  if (!d.subcommands.empty()) names.insert("help");
  for (const Command& s : d.subcommands) {
    if (!names.insert(s.d().name).second) fault("subcommand name '" + s.d().name + "' used twice");
    for (const auto& al : s.d().aliases)
      if (!names.insert(al).second) fault("subcommand alias '" + al + "' used twice");
    for (const auto& al : s.d().visible_aliases)
      if (!names.insert(al).second) fault("subcommand alias '" + al + "' used twice");
  }
  if (d.subcommand_required && d.subcommands.empty() && !d.arg_required_else_help)
    fault("requires a subcommand but has none");

  // Added only after this command's own checks, as `all` already holds its arguments. Shadowed
  // globals were erased above, so deeper commands inherit just the survivors.
  for (const Arg& a : d.args)
    if (a.d().global) globals.push_back(&a);
  for (const Command& s : d.subcommands) {
    // Lives for one iteration, which covers the recursive call that uses pointers into the built
    // command.
    detail::Built built;
    const Command& sub = detail::entered(s, built);
    if (!same_face(s, sub)) fault("stand-in '" + s.d().name + "' differs from its whole command");
    check_command(sub, path + " " + s.d().name, globals, out);
  }
}

}  // namespace

// An empty result means no fault was found. Each entry starts with the command's path, such as
// "app remote add: ".
std::vector<std::string> check_definition(const Command& root) {
  std::vector<std::string> out;
  check_command(root, root.d().name, {}, out);
  return out;
}

}  // namespace zv::args
