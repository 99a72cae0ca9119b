#pragma once
// The command groups of the local session, as the dispatcher hands each its words.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/cli/ble_session/executor.hpp>

namespace zv::cli::commands::ble::session {

// The words of one line, read in order by the command that needs them.
class WordCursor {
 public:
  explicit WordCursor(std::span<const std::string> words, std::size_t pos = 1) : words_(words), pos_(pos) {}
  std::optional<std::string_view> next() {
    if (pos_ >= words_.size()) return std::nullopt;
    return words_[pos_++];
  }
  std::span<const std::string> rest() const { return words_.subspan(std::min(pos_, words_.size())); }

 private:
  std::span<const std::string> words_;
  std::size_t pos_;
};

using Outcome = LineResult<LineOutcome>;
using Done = LineResult<void>;

inline LineError line_error(std::string message) { return LineError{std::move(message), {}}; }
inline std::unexpected<LineError> fail(std::string message) { return std::unexpected(line_error(std::move(message))); }
// A failure passed up with the text of the step it came from.
inline std::unexpected<LineError> fail_in(std::string context, std::string cause) {
  return std::unexpected(LineError{std::move(context), {std::move(cause)}});
}

// A usage slip or an unknown word: the "!" warning line, and the line goes on as if it had not
// been typed (a batch that holds it is not failed by it).
Done warned(std::string_view text);
Outcome warned_line(std::string_view text);
// An argument a reader refused: its text, then the usage line, both as warnings.
Done warned_with_usage(std::string_view message, std::string_view usage);

// `key`, `text`, `mouse`, `nspro`, `xbox`; `line` is the whole line as typed.
asio::awaitable<Done> run_hid_command(std::string_view command, std::string_view line, WordCursor& words,
                                      LocalSession& s);
// `mode`, `reboot`, `switch`.
asio::awaitable<Outcome> run_mode_command(std::string_view command, WordCursor& words, LocalSession& s);
// The persistent switch to DFU Peripheral mode.
asio::awaitable<Done> switch_dfu_mode(LocalSession& s);
// `status` and the other INFO queries: <zv/cli/ble_session/info_queries.hpp>.
// `diag`.
asio::awaitable<Done> run_diag(WordCursor& words, LocalSession& s);
// `info`, `ack`, `recv`.
asio::awaitable<Done> run_info(WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_ack(WordCursor& words, LocalSession& s);
asio::awaitable<Done> run_recv(WordCursor& words, LocalSession& s);
// `jc2 <word> ...` (the word compared exactly; none: the usage line), `macro <sub> ...`.
asio::awaitable<Done> run_jc2_word(std::string_view word, WordCursor& words, LocalSession& s);
// The usage line of the `jc2` words of each kind of session.
std::string_view jc2_usage(SessionKind kind);
// Whether the daemon-backed session refuses the `jc2` word: the monitor reads the adapter's
// frames itself.
bool jc2_local_only(std::string_view word);
asio::awaitable<Done> run_macro_command(std::string_view sub, WordCursor& words, LocalSession& s);
// `dfu ...`: nothing, or the flash arguments.
asio::awaitable<LineResult<std::optional<DfuFlashArgs>>> run_dfu_command(WordCursor& words, LocalSession& s);

// "waited {seconds}s" after the pause of `wait` (shared with the daemon-backed session).
asio::awaitable<void> pause_seconds(std::optional<std::string_view> word);
// The lines every session kind answers alike (help, commands, messages, quit); nothing for others.
std::optional<LineOutcome> run_common_line(std::string_view cmd);

}  // namespace zv::cli::commands::ble::session
