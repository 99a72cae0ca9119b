#pragma once
// The session log (`--session-log`), the view decision (`--tui`), and the
// printer that background tasks use while a prompt may be on screen.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/ble/device_mode.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>

namespace zv::cli::commands::ble::session {

// At most one per process, installed by the first successful open and then shared by every
// writer. Lines are "[{UTC time, RFC 3339, milliseconds, Z}] {text}".
class SessionLog {
 public:
  // Creates missing folders (0700) and the file (0600), opens it for appending and writes
  // "session log opened: {path}". No path: nothing. The error text of a failed step.
  static std::expected<void, std::string> open(const std::optional<std::string>& path);
  // Appends one line when a log is open; write failures are ignored.
  static void write_line(std::string_view text);
  static void write_owned(std::string text) { write_line(text); }
  static bool is_open();
  // Closes the log (tests).
  static void close();
};

// Set while a line editor shows its prompt; background printers read it.
using PromptFlag = std::shared_ptr<std::atomic<bool>>;
inline PromptFlag make_prompt_flag() { return std::make_shared<std::atomic<bool>>(false); }

// On stderr above the prompt: a line feed first while the prompt shows, each line (copied into
// the session log), then the prompt again; flushed; written whole.
void print_lines_logged(const std::vector<std::string>& lines, const PromptFlag& at_prompt, std::string_view prompt);
inline void print_line_logged(const std::string& line, const PromptFlag& at_prompt, std::string_view prompt) {
  print_lines_logged({line}, at_prompt, prompt);
}
// The same with the local session's prompt "> ".
inline void print_above_prompt(const std::string& line, const PromptFlag& at_prompt) {
  print_line_logged(line, at_prompt, "> ");
}
// How many times these printers have written to the console so far. They run beside a
// full-screen view too: a view that sees the count change draws its next frame whole.
std::uint64_t console_writes();

// `--tui` given, JSON mode off, no `--batch`, stdout a terminal, CI not set (even empty).
bool tui_enabled(const SessionArgs& args, bool json);

}  // namespace zv::cli::commands::ble::session
