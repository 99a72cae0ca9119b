#pragma once

// The one kit of shorthands for the families' grammar files: builders for common arguments and
// commands, and readers that turn a level of matches into a record.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::app::grammar_detail {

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

}  // namespace zv::cli::app::grammar_detail

namespace zv::cli::app::grammar_detail {

// The value, unless the reader met a fault while filling it.
template <class T>
std::expected<T, zv::args::ReadError> finish(const zv::args::Reader& r, T value) {
  if (r.error()) return std::unexpected(*r.error());
  return value;
}

}  // namespace zv::cli::app::grammar_detail

namespace zv::cli::app::grammar_kit {

using namespace zv::cli::app::grammar_detail;
using zv::args::ArgMatches;
using zv::args::Reader;
using zv::args::ReadError;
using OptText = std::optional<std::string>;

// Lists every argument the command has so far in a group named after its record.
inline Command grouped(std::string record, Command c) {
  ArgGroup g(std::move(record));
  for (const auto& a : c.d().args) g.arg(a.d().id);
  return std::move(c).group(std::move(g));
}

inline Arg u64_opt(std::string id, std::string def) {
  return Arg::option(std::move(id)).integer(IntKind::u64).default_value(std::move(def));
}
// `--size`: how many of the items the cloud sent a listing shows (`games hot`, `my-games list`).
inline Arg display_size_opt() {
  return Arg::option("size")
      .integer(IntKind::u32)
      .range(1, 100)
      .default_value("20")
      .help("Maximum items to display locally");
}
inline Arg target_pos() { return Arg::positional("target"); }
inline Arg device_id_opt() { return Arg::option("device_id"); }
inline Arg session_key_opt() { return Arg::option("session_key"); }

// A command that needs a subcommand, with its about text.
inline Command branch(std::string name, std::string about) { return requires_subcommand(sub(std::move(name), std::move(about))); }

template <class T>
std::expected<T, ReadError> finish_with(const Reader& r, T value) {
  return finish(r, std::move(value));
}

// Reads one level of a tree: the chosen subcommand's name and a reader of its values go to
// `by_name`, which gives nothing for a name it does not know.
template <class T, class F>
std::expected<T, ReadError> read_level(const ArgMatches& m, F&& by_name) {
  Reader top{m};
  std::string_view n = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const ArgMatches& sm = m.subcommand_matches();
  Reader r{sm};
  std::optional<std::expected<T, ReadError>> v = by_name(n, r, sm);
  if (!v) return std::unexpected(zv::args::unrecognized_subcommand_error(n));
  if (!*v) return std::unexpected(v->error());
  return finish_with(r, std::move(**v));
}

}  // namespace zv::cli::app::grammar_kit
