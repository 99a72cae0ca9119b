#pragma once

// The rows `ble macro` and `ondrel macro` show alike: the same word and help line, each family
// giving its arguments, reader and command.

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::macro_rows {

template <auto Arguments, auto Read, auto Run>
inline constexpr app::Subcommand validate_row{.word = "validate",
                                              .about = "Validate a Ondrel macro JSON file locally",
                                              .grammar = Arguments,
                                              .read = app::check_with<Read>,
                                              .run = app::run_with<Read, Run>};

template <auto Arguments, auto Read, auto Run>
inline constexpr app::Subcommand apply_row{.word = "apply",
                                           .about = "Apply a Ondrel macro JSON file; alias for import",
                                           .grammar = Arguments,
                                           .read = app::check_with<Read>,
                                           .run = app::run_with<Read, Run>};

}  // namespace zv::cli::commands::macro_rows
