#pragma once
// The session's `ble-commands` text: every line command and the one automatic behaviour, then
// the session listing of the INFO catalogue.

#include <string_view>

namespace zv::cli::commands::ble::session {

// The 88 lines, each ended by a line feed.
extern const std::string_view command_help_text;
// The text, then the session listing, on stdout whatever the JSON mode.
void print_command_help();

}  // namespace zv::cli::commands::ble::session
