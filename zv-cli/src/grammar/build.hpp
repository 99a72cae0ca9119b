#pragma once

// Shorthands shared by the grammar files.

#include <expected>
#include <string>
#include <utility>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::grammar_detail {

using zv::args::Arg;
using zv::args::ArgGroup;
using zv::args::Command;
using zv::args::IntKind;

// A subcommand with its one-line description and no long description.
inline Command sub(std::string name, std::string about) { return Command(std::move(name)).about(std::move(about)); }

// A command that needs a subcommand and shows its help when given nothing else.
inline Command requires_subcommand(Command c) {
  return std::move(c).subcommand_required(true).arg_required_else_help(true);
}

// The selected subcommand's matches, for readers that have just checked the name.
inline const zv::args::ArgMatches& chosen(const zv::args::ArgMatches& m) { return m.subcommand_matches(); }

}  // namespace zv::cli::grammar_detail

namespace zv::cli::grammar_detail {

// The value, unless the reader met a fault while filling it.
template <class T>
std::expected<T, zv::args::ReadError> finish(const zv::args::Reader& r, T value) {
  if (r.error()) return std::unexpected(*r.error());
  return value;
}

}  // namespace zv::cli::grammar_detail
