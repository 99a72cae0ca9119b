// The program runner against small system programs: what reaches the program (arguments,
// environment, stdin), where its outputs go, the terminal, readiness, signals and the end.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>

namespace program_runner_test {

using zv::testkit::Capture;
using zv::testkit::Launch;
using zv::testkit::RunningProgram;
using zv::testkit::Stream;
namespace fs = std::filesystem;

// Starts small shell scripts, env and cat as child programs and compares their exit status and
// output with exact expected text. Tests that need only the result use run_program, which returns
// status, out and err together. Tests that act on a live program hold a RunningProgram and wait
// for a known text before they type or signal, so that the program has reached that point. Most
// scripts come from one helper, whose Launch a test may change before it is started.
const std::string sh = "/bin/sh";

const zv::testkit::Environment plain_path{{"PATH", "/usr/bin:/bin"}};

// The whole script is one argument after -c, so only this sh parses it. Streams stay at their
// defaults until the caller sets them.
Launch shell(const std::string& script) { return Launch{.program = sh, .args = {"-c", script}, .env = plain_path}; }

// A file that cannot be opened gives an empty string, so only a comparison with non-empty text
// notices that it is missing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ProgramRunner, ArgumentsAndExactlyTheGivenEnvironment) {
  // B is given first but expected last: the variables arrive sorted by name, which lets the whole
  // output be compared as one string.
  auto r = zv::testkit::run_program("/usr/bin/env", {}, {{"B", "two words"}, {"A", "1"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "A=1\nB=two words\n") << "nothing of the test's own environment";

  const auto home = fs::path("/nowhere");
  auto common = zv::testkit::run_program("/usr/bin/env", {}, zv::testkit::program_env(home, {{"PATH", "/bin"}}));
  EXPECT_EQ(common.out,
            "ASAN_OPTIONS=detect_leaks=0\nHOME=/nowhere\nPATH=/bin\nXDG_CACHE_HOME=/nowhere/xdg-cache\n"
            "XDG_CONFIG_HOME=/nowhere/xdg-config\n")
      << "an override replaces the common value";

  // Leaving .env unset differs from giving an empty Environment: unset inherits, empty passes
  // nothing.
  auto inherited = zv::testkit::run_program(Launch{.program = "/usr/bin/env"});
  EXPECT_NE(inherited.out.find("HOME=" + zv::testkit::test_home().path().string() + "\n"), std::string::npos)
      << "without an environment, the test's own: " << inherited.out;

  // sh takes "name" as $0, so "$@" begins at "a b". printf repeats its format for each argument,
  // which makes an empty one visible as [].
  auto args = zv::testkit::run_program(sh, {"-c", "printf '[%s]' \"$@\"", "name", "a b", "", "*"}, {});
  EXPECT_EQ(args.out, "[a b][][*]") << "each argument as it is, no shell between";
}

// A stdin larger than a pipe holds, passed through while the output is read: neither side
// waits for the other.
TEST(ProgramRunner, StdinFromTextOrFile) {
  std::string big;
  // The numbered lines make a lost, repeated or reordered piece show up in the comparison, even
  // where the size still matches.
  for (int i = 0; big.size() < 300'000; ++i) big += "line " + std::to_string(i) + "\n";
  auto r = zv::testkit::run_program(
      Launch{.program = "/bin/cat", .env = zv::testkit::Environment{}, .in = Stream::text(big)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), big.size());
  EXPECT_TRUE(r.out == big);

  const auto file = zv::testkit::test_home().path() / "runner-stdin.txt";
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before cat opens it.
  std::ofstream(file) << "from a file\n";
  EXPECT_EQ(zv::testkit::run_program(
                Launch{.program = "/bin/cat", .env = zv::testkit::Environment{}, .in = Stream::file(file)})
                .out,
            "from a file\n");
  EXPECT_EQ(zv::testkit::run_program(Launch{.program = "/bin/cat", .env = zv::testkit::Environment{}}).out, "")
      << "stdin is /dev/null unless the test says otherwise";
}

TEST(ProgramRunner, WhereTheOutputsGo) {
  const auto file = zv::testkit::test_home().path() / "runner-out.txt";
  // An output that is not captured must leave its captured text empty; where it went is checked by
  // other means.
  struct Case {
    const char* why;
    std::string script;
    Stream out;
    Stream err;
    int status;
    std::string captured_out;
    std::string captured_err;
  };
  // $$ stays the process id of the main shell even inside $(...), so /proc/$$/fd/1 shows the
  // shell's own stdout and not the substitution's pipe. In the unread pipe case echo is built into
  // sh, so SIGPIPE ends the shell itself: 128 + 13 = 141.
  const Case cases[] = {
      {"stdout and stderr apart", "echo a; echo b >&2", Stream::capture(), Stream::capture(), 0, "a\n", "b\n"},
      {"stderr with stdout, in the order written", "echo a; echo b >&2; echo c", Stream::capture(),
       Stream::same_as_stdout(), 0, "a\nb\nc\n", ""},
      {"stdout into a file", "echo into-file", Stream::file(file), Stream::capture(), 0, "", ""},
      {"stdout to /dev/null", "at=$(readlink /proc/$$/fd/1); echo \"$at\" >&2", Stream::null(), Stream::capture(), 0,
       "", "/dev/null\n"},
      {"stdout closed", "test -e /proc/$$/fd/1", Stream::closed(), Stream::capture(), 1, "", ""},
      {"stdout into a pipe nobody reads", "echo lost", Stream::unread_pipe(), Stream::capture(), 128 + SIGPIPE, "", ""},
      {"a program that exits before its output was read leaves all of it", "head -c 200000 /dev/zero | tr '\\0' x",
       Stream::capture(), Stream::capture(), 0, std::string(200000, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto l = shell(c.script);
    l.out = c.out;
    l.err = c.err;
    auto r = zv::testkit::run_program(std::move(l));
    EXPECT_EQ(r.status, c.status) << r.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing all 200000 bytes; the message
    // shows the size and the first 100.
    EXPECT_TRUE(r.out == c.captured_out) << r.out.size() << " bytes: " << r.out.substr(0, 100);
    EXPECT_EQ(r.err, c.captured_err);
  }
  EXPECT_EQ(slurp(file), "into-file\n");
}

// The terminal: its size, keys typed once a prompt shows, and its mode read back.
TEST(ProgramRunner, OnATerminal) {
  auto l = shell("stty size; printf 'name? '; read n; echo \"hi $n\"");
  // stty asks its stdin for the size and read takes its keys there, so stdin has to be the
  // terminal as well as the outputs.
  l.in = l.out = l.err = Stream::terminal();
  // 81 columns is not the customary 80, so a default size cannot pass for the one set here.
  l.terminal = {.rows = 24, .columns = 81};
  RunningProgram p(std::move(l));
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(p.wait_for(Capture::terminal, "name? ")) << p.screen();
  EXPECT_NE(p.screen().find("24 81"), std::string::npos) << p.screen();
  EXPECT_TRUE(p.terminal_canonical());
  EXPECT_TRUE(p.type("ann\n"));
  EXPECT_EQ(p.wait_exit(), 0);
  // The search starts at the prompt, and still finds output that came before the exit was
  // collected.
  EXPECT_TRUE(p.wait_for(Capture::terminal, "hi ann", p.screen().find("name? ")));
  EXPECT_TRUE(p.terminal_restored());

  // Nothing in this script sets the mode back, so the terminal is left non-canonical when the
  // shell ends.
  auto raw = shell("stty -icanon; echo switched");
  raw.in = raw.out = Stream::terminal();
  RunningProgram left(std::move(raw));
  EXPECT_EQ(left.wait_exit(), 0);
  EXPECT_NE(left.screen().find("switched"), std::string::npos) << "all it wrote, read after its end";
  EXPECT_FALSE(left.terminal_canonical()) << "the mode the program left, read after its end";
  EXPECT_FALSE(left.terminal_restored());
}

// Each answer waits for its question: one typed early would be read by the wrong prompt.
TEST(ProgramRunner, ConsoleDialogue) {
  // The prompts go to stderr, so stdout holds just the final line with both answers.
  auto l = shell("printf 'Name? ' >&2; read n; printf 'Sure? ' >&2; read a; echo \"$n:$a\"");
  auto r = zv::testkit::run_with_console(std::move(l), {{"Name?", "ann"}, {"Sure?", "yes"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ann:yes\n");
  EXPECT_EQ(r.err, "Name? Sure? ");

  auto unasked = zv::testkit::run_with_console(shell("echo done"), {{"never asked", "x"}});
  EXPECT_EQ(unasked.status, 0) << "a question that never comes ends the dialogue, not the run";
  EXPECT_EQ(unasked.out, "done\n");
}

TEST(ProgramRunner, SignalsAndTheEnd) {
  // "ready" is printed after the trap is set, so waiting for it guarantees that the handler is in
  // place. The shell runs a trap only once its foreground command ends, hence the short sleeps.
  RunningProgram sleeper(shell("trap 'exit 7' USR1; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(sleeper.wait_for(Capture::out, "ready\n"));
  EXPECT_TRUE(sleeper.handles_signal(SIGUSR1));
  EXPECT_FALSE(sleeper.handles_signal(SIGUSR2));
  // False here means no exit status yet; a program that had ended with status 0 would still give a
  // true value.
  EXPECT_FALSE(sleeper.wait_exit(std::chrono::milliseconds(1))) << "still running";
  EXPECT_TRUE(sleeper.signal(SIGUSR1));
  EXPECT_EQ(sleeper.wait_exit(), 7);
  EXPECT_FALSE(sleeper.signal(SIGTERM)) << "an ended program is not signalled";

  // Without the group, the background child would keep the output open and the run would not end.
  auto grouped = shell("sleep 600 & echo ready; wait");
  // The shell gets a group of its own, so the group signal below reaches its background sleep as
  // well.
  grouped.new_session = true;
  RunningProgram group(std::move(grouped));
  ASSERT_TRUE(group.wait_for(Capture::out, "ready\n"));
  EXPECT_TRUE(group.signal(SIGTERM, true));
  EXPECT_EQ(group.wait_exit(), 128 + SIGTERM);

  // exec puts sleep in the shell's place, so the kill hits the one process that holds the output
  // open.
  auto hung = RunningProgram(shell("echo started; exec sleep 600")).finish(std::chrono::milliseconds(50));
  EXPECT_EQ(hung.status, 128 + SIGKILL) << "killed at the limit";
  EXPECT_EQ(hung.signal, SIGKILL);
  EXPECT_EQ(hung.out, "started\n") << "what it said before stays";

  RunningProgram stopped(shell("trap 'echo bye; exit 0' TERM; echo ready; while :; do sleep 0.05; done"));
  ASSERT_TRUE(stopped.wait_for(Capture::out, "ready\n"));
  // The trap exits by itself, so the status is its 0 and not 128 + 15 = 143.
  EXPECT_EQ(stopped.stop(SIGTERM), 0);
  EXPECT_EQ(stopped.out(), "ready\nbye\n") << "its last words are read before stop returns";

  // A program that cannot be started is reported as -1, which no exit status (0 to 255) can be.
  auto missing = zv::testkit::run_program("/nonexistent/program", {}, {});
  EXPECT_EQ(missing.status, -1);
  EXPECT_FALSE(RunningProgram(Launch{.program = "/nonexistent/program"}).started());
}

TEST(ProgramRunner, ReadyProcess) {
  // The constructor waits only for the ready line, so the stderr line may come later and needs its
  // own wait.
  zv::testkit::ReadyProcess ready(sh, {"-c", "echo ready; echo more >&2; exec sleep 600"});
  EXPECT_TRUE(ready.wait_for(Capture::out, "more\n")) << "stderr comes with stdout";
  EXPECT_EQ(ready.output(), "ready\nmore\n");

  try {
    // The script ends without saying ready, so the constructor must throw, with the program's
    // output in the message.
    zv::testkit::ReadyProcess refused(sh, {"-c", "echo no socket"});
    ADD_FAILURE() << "a program that does not say ready is no server";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), sh + " did not start: no socket\n");
  }
}

}  // namespace program_runner_test
