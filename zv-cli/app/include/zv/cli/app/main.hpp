#pragma once
// The program's spine: one process runs one command and ends with its exit status.
//
// Start-up order: a copy of the argument list without any "--json" is classified by its first
// word, and only a gated family (`device`, also `help device`) leaves for its gate; every other
// line is parsed whole by the root grammar (which builds the subtree of the one family the
// line enters), and help, version and usage errors end the process there. Only then is the
// asynchronous runtime built: the context takes the JSON mode from the parsed `--json`, the
// family's runner (or the gate) runs on it, and the process ends at once by flushing stdout
// and stderr and calling std::_Exit (tasks the command left running are not awaited).

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/cli/app/registry.hpp>

namespace zv::cli::app::main {

using zv::cli::app::Families;
using zv::cli::app::Family;

// The hidden family whose word or alias is `word`, compared exactly; nullptr for any other.
const Family* classify(Families families, std::string_view word);

// The words after the program path without every word equal to "--json", and whether one was
// removed.
struct StrippedArgs {
  std::vector<std::string> words;
  bool json = false;
};
StrippedArgs strip_json_flag(std::span<const std::string> args);

// The words that follow a hidden first word (after `help <word>`: those words and "--help"),
// with the word's family.
struct Rewrite {
  std::vector<std::string> words;
  const Family* family = nullptr;
};
std::optional<Rewrite> rewrite_help_subcommand(Families families, const std::vector<std::string>& words);

// Copies of the words from position n on.
std::vector<std::string> clone_args_from(std::span<const std::string> words, std::size_t n);

// What the process wrote on stdout, for the rule on failed writes.
enum class Written {
  result,   // a command's result, help or version: a failed write makes the status 1, unless
            // the reader is gone
  message,  // a usage error: a failed write is ignored, the status stays
};

// Flushes stdout and stderr and ends the process with `status`, or with 1 when the command's
// result could not be written (a full disk, a closed descriptor) while `status` was 0. A pipe
// whose reader has gone is no failure of the command.
[[noreturn]] void exit_process(int status, Written written = Written::result);

// What the program hands each command's context beside what the context builds itself (the
// voice maker of a program built with the voice commands).
using ContextSetup = std::function<void(zv::cli::app::Context&)>;

// Builds the runtime and runs the command that argv names among `families`, its context given
// `setup` first; never returns.
[[noreturn]] void start_runtime(Families families, int argc, char** argv, ContextSetup setup = {});

}  // namespace zv::cli::app::main
