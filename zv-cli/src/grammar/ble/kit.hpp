#pragma once

// Shorthands for the grammar of the device, cloud and BLE trees.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../build.hpp"

namespace zv::cli::grammar_kit {

using namespace zv::cli::grammar_detail;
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
inline Arg target_pos() { return Arg::positional("target"); }
inline Arg device_id_opt() { return Arg::option("device_id"); }
inline Arg session_key_opt() { return Arg::option("session_key"); }

// A command that needs a subcommand, with its about text.
inline Command branch(std::string name, std::string about) { return requires_subcommand(sub(std::move(name), std::move(about))); }

template <class T>
std::expected<T, ReadError> finish_with(const Reader& r, T value) {
  if (r.error()) return std::unexpected(*r.error());
  return value;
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

}  // namespace zv::cli::grammar_kit
