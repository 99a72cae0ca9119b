#pragma once

// How the `ble` grammar files read one level of subcommands whose records need no fallible step.

#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::ble {

// The record `by_name` makes from the chosen subcommand's name and a reader of its values;
// `by_name` gives nothing for a name it does not know.
template <class T, class F>
std::expected<T, zv::args::ReadError> read_sub(const zv::args::ArgMatches& m, F&& by_name) {
  return zv::cli::app::grammar_kit::read_level<T>(
      m,
      [&](std::string_view name, zv::args::Reader& r,
          const zv::args::ArgMatches& sm) -> std::optional<std::expected<T, zv::args::ReadError>> {
        std::optional<T> v = by_name(name, r, sm);
        if (!v) return std::nullopt;
        return std::move(*v);
      });
}

}  // namespace zv::cli::commands::ble
