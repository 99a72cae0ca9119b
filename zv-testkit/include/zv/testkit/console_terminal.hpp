#pragma once
// This process's standard input and standard error on a pseudo-terminal while the object lives,
// for the tests of a command's questions run in this process: the test waits for a question as
// the user sees it, types the answer (or a signal instead), and reads what the terminal showed.
// (A program under test in a process of its own gets its terminal from RunningProgram.)
//
//   zv::testkit::ConsoleTerminal console;
//   ... start the command ...
//   ASSERT_TRUE(console.wait_for("Continue? [y/N] "));
//   console.type("y\n");
//
// Standard output stays where it was (a test captures it as usual). While the object lives,
// what the test program writes to standard error (a sanitizer's report too) stands in screen().

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <zv/testkit/patience.hpp>

namespace zv::testkit {

class ConsoleTerminal {
 public:
  ConsoleTerminal();
  ~ConsoleTerminal();
  ConsoleTerminal(const ConsoleTerminal&) = delete;
  ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

  // The terminal is there and standard input and standard error are on it.
  bool ok() const;
  // Writes `keys` as a user types them; false when they could not be written.
  bool type(std::string_view keys) const;
  // Everything the terminal showed so far (questions, echoed keys).
  std::string screen() const;
  // Waits until `text` stands in screen() at or after offset `from`; false when `limit` passed.
  bool wait_for(std::string_view text, std::size_t from = 0, std::chrono::milliseconds limit = hang_limit) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// A command stopped by a signal at its question, run in this process as the program runs one
// (zv::core::stop_on_signals with the program's clean-up bound `clean_up`) with a ConsoleTerminal
// as its console: `sig` goes to the process once `question` stands on the terminal, after
// `at_question` has run there. A command that ends at its stop never needs the watchdog, which
// would end the process a clean-up bound after the signal; here its way out is noted instead
// (`left_with`) and the read that held the command is given a line, so that the run ends.
struct StoppedAtQuestion {
  bool asked = false;         // the question came, and the signal went out
  std::optional<int> status;  // what stop_on_signals returned (nothing: no end in the hang limit)
  int left_with = 0;          // the status the watchdog left with, 0 when it had nothing to do
  std::string screen;         // what the terminal showed
};
StoppedAtQuestion stop_at_question(asio::io_context& io, asio::awaitable<int> command, std::string_view question,
                                   int sig, std::chrono::milliseconds clean_up,
                                   const std::function<void()>& at_question = {});

}  // namespace zv::testkit
