#pragma once
// The program's spine: one process runs one command and ends with its exit status.
//
// Start-up order: a copy of the argument list without any "--json" is classified by its first
// word, and only `device` (also `help device`) leaves for its gate; every other line is parsed
// whole by the root grammar, and help, version and usage errors end the process there. Only
// then is the asynchronous runtime built: the JSON mode is set from the parsed `--json`, the
// command (or the gate) runs on it, and the process ends at once by flushing stdout and stderr
// and calling std::_Exit (tasks the command left running are not awaited).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::cli::main {

// The first word of a hidden command, compared exactly.
enum class HiddenCommandKind { None, Perception, Daemon, Sim, Mock, Hid, Monitor, Developer, Oa, Plugin, Device };
HiddenCommandKind classify(std::string_view word);

// The words after the program path without every word equal to "--json", and whether one was
// removed.
struct StrippedArgs {
  std::vector<std::string> words;
  bool json = false;
};
StrippedArgs strip_json_flag(std::span<const std::string> args);

// The words that follow a hidden first word (after `help <word>`: those words and "--help"),
// with the word's kind.
struct Rewrite {
  std::vector<std::string> words;
  HiddenCommandKind kind = HiddenCommandKind::None;
};
std::optional<Rewrite> rewrite_help_subcommand(const std::vector<std::string>& words);

// Copies of the words from position n on.
std::vector<std::string> clone_args_from(std::span<const std::string> words, std::size_t n);

// What the process wrote on stdout, for the rule on failed writes.
enum class Written {
  result,   // a command's result: a failed write makes the status 1, unless the reader is gone
  message,  // help, version or a usage error: a failed write is ignored, the status stays
};

// Flushes stdout and stderr and ends the process with `status`, or with 1 when the command's
// result could not be written (a full disk, a closed descriptor) while `status` was 0. A pipe
// whose reader has gone is no failure of the command.
[[noreturn]] void exit_process(int status, Written written = Written::result);

// Builds the runtime and runs the main command on it; never returns.
[[noreturn]] void start_runtime(int argc, char** argv);

}  // namespace zv::cli::main
