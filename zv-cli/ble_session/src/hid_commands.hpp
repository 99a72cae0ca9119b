#pragma once
// The HID lines of both executors as rows: each executor has one handler per word, and the one
// dispatch below checks the line's device mode before the handler reads a word.

#include <cstddef>
#include <string_view>

#include <fmt/format.h>
#include <asio/awaitable.hpp>

#include <zv/cli/ble_session/hid_words.hpp>

#include "local_commands.hpp"
#include <zv/core/rows.hpp>

namespace zv::cli::commands::ble::session {

// `line` is the whole line as typed (`text` takes it); `words` stand after the command word.
template <class Session>
struct HidRow {
  std::string_view word;
  asio::awaitable<Done> (*run)(std::string_view line, WordCursor& words, Session& s);
};

// The line's mode rule, then its row: in another mode the rule's warning and nothing sent.
template <class Session, std::size_t N>
asio::awaitable<Done> run_hid_row(const HidRow<Session> (&rows)[N], std::string_view command, std::string_view line,
                                  WordCursor& words, Session& s) {
  const auto* rule = hid_mode_rule(command);
  const auto* row = core::find_row(rows, command);
  if (!rule || !row) co_return fail(fmt::format("unknown command: {} (try 'help')", command));
  if (s.mode != rule->mode) co_return warned(rule->wrong_mode);
  co_return co_await row->run(line, words, s);
}

// The daemon-backed session's HID lines: `hid.kbm`, `hid.nspro` and `hid.xbox` calls.
asio::awaitable<Outcome> run_daemon_hid_command(std::string_view command, std::string_view line, WordCursor& words,
                                                DaemonSession& s);

}  // namespace zv::cli::commands::ble::session
