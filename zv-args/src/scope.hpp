#pragma once

// A command as the parser and the help renderer see it: its definition, the
// global arguments it inherits and the words that name it in usage lines.

#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/args/command.hpp>

namespace zv::args::detail {

struct Scope {
  const Command* cmd = nullptr;
  std::vector<const Arg*> globals;  // inherited from ancestors, not shadowed by cmd's own ids
  std::string usage_name;           // "prog sub sub"
  bool is_root = true;

  // Own arguments first, then the inherited globals: the order of help.
  std::vector<const Arg*> all_args() const;
  const Arg* find_long(std::string_view name) const;
  const Arg* find_short(char c) const;
  bool has_version() const { return is_root && !cmd->d().version.empty(); }
  // The `help` subcommand exists on every command with subcommands unless
  // the command defines its own.
  bool has_help_subcommand() const;
};

// The whole commands that a walk built for the stand-ins it entered; the scopes below them
// point into these, so they live as long as the walk.
using Built = std::forward_list<Command>;
// `sub` as a walk enters it: itself, or the whole command that its stand-in builds (kept in
// `built`).
const Command& entered(const Command& sub, Built& built);

Scope root_scope(const Command& root, std::string_view bin_name);
Scope child_scope(const Scope& parent, const Command& sub);

// The synthetic `help` subcommand, for `help help` and its usage.
const Command& help_command();

std::string usage_line(const Scope& s);
std::string help_text(const Scope& s, bool long_help);
// "--size <SIZE>", "-n <COUNT>", "<GAME_ID>", "--fix": an argument as messages name it.
std::string display_name(const Arg& a);
// "error: <message>\n[extra]\nUsage: ...\n\nFor more information, try '--help'.\n"
std::string error_text(const Scope& s, std::string_view message, std::string_view extra = {});

bool valid_utf8(std::string_view s);
// Jaro similarity, for "a similar ... exists" tips.
double similarity(std::string_view a, std::string_view b);

}  // namespace zv::args::detail
