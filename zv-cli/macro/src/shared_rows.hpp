#pragma once

// The rows `ble macro` and `ondrel macro` show alike: the same word and help line, each family
// giving its arguments, reader and command.

#include <string_view>

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::macro {

// The word and help line a shared row shows in both families.
struct RowText {
  std::string_view word;
  std::string_view about;
};
inline constexpr RowText validate_row{"validate", "Validate a Ondrel macro JSON file locally"};
inline constexpr RowText apply_row{"apply", "Apply a Ondrel macro JSON file; alias for import"};

template <const RowText& Text, auto Arguments, auto Read, auto Run>
inline constexpr app::Subcommand shared_row{.word = Text.word,
                                            .about = Text.about,
                                            .grammar = Arguments,
                                            .read = app::check_with<Read>,
                                            .run = app::run_with<Read, Run>};

}  // namespace zv::cli::commands::macro
