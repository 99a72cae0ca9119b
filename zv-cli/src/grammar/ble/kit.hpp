#pragma once

// Shorthands for the grammar of the device, cloud and BLE trees.

#include <string>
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

}  // namespace zv::cli::grammar_kit
