#pragma once
// The one way tests start a program: the program under test or a test double program, with an
// argument vector and exactly the environment the test gives, each standard stream where the
// test wants it (captured, a file, /dev/null, a pseudo-terminal the test types into), a wait for
// a sign of readiness on its output, signals, and a bounded wait for its end.
//
//   auto r = zv::testkit::run_program(exe, {"--version"}, zv::testkit::program_env(home));
//
//   zv::testkit::RunningProgram p({.program = exe, .args = {"ble", "session"}, .env = env,
//                                  .in = Stream::terminal(), .err = Stream::terminal()});
//   ASSERT_TRUE(p.wait_for(Capture::terminal, "> "));
//   p.type("quit\n");
//   EXPECT_EQ(p.wait_exit(), 0);
//
// Every wait is bounded by the hang limit (zv/testkit/patience.hpp) unless the test gives its
// own bound; a program still running when its object goes is stopped.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/testkit/patience.hpp>

namespace zv::testkit {

using Environment = std::map<std::string, std::string>;

// The whole environment of a program under test: home and XDG folders inside `home`, a plain
// PATH, no leak check (the program ends with _Exit), then `extra`, which may replace any of them.
Environment program_env(const std::filesystem::path& home, const Environment& extra = {});

// Where one standard stream of the program is connected.
struct Stream {
  enum class Kind {
    null,            // /dev/null
    inherit,         // the test's own descriptor
    text,            // stdin only: `value`, then the end of input
    file,            // `value`: read for stdin; created anew (0600) for an output
    terminal,        // the pseudo-terminal of the run (one per run, shared by the streams on it)
    capture,         // outputs only: kept by the runner, read with out() / err()
    same_as_stdout,  // stderr only: wherever stdout goes, interleaved with it
    closed,          // no descriptor at all
    unread_pipe,     // outputs only: a pipe whose reader has gone
  };
  Kind kind = Kind::null;
  std::string value;

  static Stream null() { return {}; }
  static Stream inherit() { return {Kind::inherit, {}}; }
  static Stream text(std::string s) { return {Kind::text, std::move(s)}; }
  static Stream file(const std::filesystem::path& p) { return {Kind::file, p.string()}; }
  static Stream terminal() { return {Kind::terminal, {}}; }
  static Stream capture() { return {Kind::capture, {}}; }
  static Stream same_as_stdout() { return {Kind::same_as_stdout, {}}; }
  static Stream closed() { return {Kind::closed, {}}; }
  static Stream unread_pipe() { return {Kind::unread_pipe, {}}; }
};

// The size of the run's pseudo-terminal.
struct TerminalSize {
  unsigned short rows = 30;
  unsigned short columns = 100;
};

// What to start, and how.
struct Launch {
  std::string program;             // a path; no PATH search
  std::vector<std::string> args;   // without the program's own name
  std::optional<Environment> env;  // exactly these variables; without it, the test's own
  Stream in = Stream::null();
  Stream out = Stream::capture();
  Stream err = Stream::capture();
  TerminalSize terminal;  // used when a stream is the terminal
  // A session (and process group) of its own, so that the test can signal it as a group.
  bool new_session = false;
  // What a program still running is sent when its object goes (SIGKILL after the hang limit).
  int stop_signal = SIGKILL;
};

// What a run left. `status` is the exit status, 128 + the signal that ended it (then `signal`
// names it), or -1 when it could not start or had not ended.
struct ProgramResult {
  int status = -1;
  int signal = 0;
  std::string out;
  std::string err;
};

// The texts a run keeps: captured stdout, captured stderr, everything written to the terminal.
enum class Capture { out, err, terminal };

// A started program. Its captured outputs are read as they come (a program never blocks on a
// full pipe), so the test may read them at any time.
class RunningProgram {
 public:
  explicit RunningProgram(Launch launch);
  ~RunningProgram();
  RunningProgram(RunningProgram&&) noexcept;
  RunningProgram& operator=(RunningProgram&&) noexcept;

  bool started() const;
  pid_t pid() const;

  // What came so far.
  std::string text(Capture which) const;
  std::string out() const { return text(Capture::out); }
  std::string err() const { return text(Capture::err); }
  std::string screen() const { return text(Capture::terminal); }

  // Waits until `text` stands in `which` at or after offset `from`; false when `limit` passed or
  // that output ended without it.
  bool wait_for(Capture which, std::string_view text, std::size_t from = 0,
                std::chrono::milliseconds limit = hang_limit) const;
  // Waits until `ready` holds, asking again whenever output comes and every few milliseconds
  // (for signs that come without output: a terminal mode, a file, another process); false when
  // `limit` passed, or the program ended and `ready` still does not hold.
  bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit = hang_limit) const;

  // Writes `keys` to the terminal as a user types them; false when there is no terminal.
  bool type(std::string_view keys) const;
  // The terminal's line discipline is in canonical (line) mode, as it is until a line editor or
  // a full-screen view takes it over.
  bool terminal_canonical() const;
  // The terminal's mode bits are back to what they were before the program started.
  bool terminal_restored() const;

  // Sends `sig` to the program (to its whole process group with `group`, which needs
  // `new_session`); false when it has ended already.
  bool signal(int sig, bool group = false) const;
  // Whether the program handles `sig` itself by now (rather than being ended by it).
  bool handles_signal(int sig) const;
  // Whether `sig` was sent to the program and none of its threads has taken it yet (the kernel
  // still holds it pending); false once the program has ended.
  bool signal_pending(int sig) const;

  // The status once the program has ended and its captured outputs closed, within `limit`;
  // nothing when it still runs then (it keeps running).
  std::optional<int> wait_exit(std::chrono::milliseconds limit = hang_limit) const;
  // Sends `sig` and waits for the end; the status. One that does not end within the hang limit
  // is killed, with a note on stderr. The status it ended with when it had ended already.
  int stop(int sig);
  // Waits for the end within `limit`, kills a program still running then, and returns what
  // the run left.
  ProgramResult finish(std::chrono::milliseconds limit = hang_limit);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Runs the program to its end (killed past `limit`); what it left.
ProgramResult run_program(Launch launch, std::chrono::milliseconds limit = hang_limit);
// The common case: stdin from /dev/null, stdout and stderr captured.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args, const Environment& env);

// A question the program asks on stderr and what the user types to it (a line end follows).
struct Prompt {
  std::string question;
  std::string answer;
};
// Runs the program with the terminal as its stdin, typing each answer once its question has
// appeared on stderr after the one before; stdout and stderr stay as `launch` has them.
ProgramResult run_with_console(Launch launch, const std::vector<Prompt>& dialogue);

// A test kit server program (zv_virtual_adapter, zv_virtual_usb_adapter) in the test's own
// environment: started, awaited until its first line says "ready" (once its socket accepts
// clients), and stopped with SIGTERM when the object goes. Its stdout and stderr together stay
// readable through output(), also after it stopped.
class ReadyProcess : public RunningProgram {
 public:
  // Throws std::runtime_error when the program cannot start or says no "ready" within the hang
  // limit.
  ReadyProcess(std::string program, std::vector<std::string> args);
  std::string output() const { return out(); }
};

}  // namespace zv::testkit
