#pragma once
// The `perception` command: the pipeline commands, which only report that the
// camera pipeline is not integrated, and the rule-pack commands under
// `perception rules`, which work on rule-pack and pose-dump files.
//
// Every function takes its parsed arguments, the JSON-mode flag and the two
// output streams, and returns the exit status: 0 success, 1 failure (a pack
// that is never found; an unsupported golden comparison), 2 usage error,
// 3 a rule pack or pose dump that cannot be read or parsed, validation
// findings, or a compiled pack that cannot be written. In JSON mode only
// error lines (standard error) and compiled IR (standard output) are printed.

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/perception/dsl/ir.hpp>

namespace zv::cli::commands::perception {

// `perception run`
struct Run {
  std::string input = "cam://0";
  std::string classifier = "v1";
  std::string output = "vhid:keyboard+mouse";
  std::uint32_t fps = 30;
};
// `perception stats`
struct Stats {
  std::optional<std::string> session;
};
// `perception benchmark`
struct Benchmark {
  std::string classifier = "v1";
  std::uint32_t iters = 500;
};

// `perception rules ...`
struct RulesList {};
struct RulesShow {
  std::string name;
};
struct RulesLint {
  std::string file;
};
struct RulesCompile {
  std::string file;
  std::optional<std::string> output;
};
struct RulesTest {
  std::string file;
  std::string pose_dump;
  std::optional<std::string> golden;
};
struct RulesTrace {
  std::string file;
  std::optional<std::string> input;
  bool follow = false;
};
struct RulesBench {
  std::string file;
  std::uint32_t iters = 1000;
};
struct RulesDiff {
  std::string file_a;
  std::string file_b;
};

// `perception rules pack ...`
struct RulesPackList {};
struct RulesPackInstall {
  std::string name_or_path;
};
struct RulesPackRemove {
  std::string name;
};
// One function per sub-command.
int run_pipeline(const Run& args, bool json, std::ostream& out, std::ostream& err);
int stats(const Stats& args, bool json, std::ostream& out, std::ostream& err);
int benchmark(const Benchmark& args, bool json, std::ostream& out, std::ostream& err);
int rules_list(const RulesList& args, bool json, std::ostream& out, std::ostream& err);
int rules_show(const RulesShow& args, bool json, std::ostream& out, std::ostream& err);
int rules_lint(const RulesLint& args, bool json, std::ostream& out, std::ostream& err);
int rules_compile(const RulesCompile& args, bool json, std::ostream& out, std::ostream& err);
int rules_test(const RulesTest& args, bool json, std::ostream& out, std::ostream& err);
int rules_trace(const RulesTrace& args, bool json, std::ostream& out, std::ostream& err);
int rules_bench(const RulesBench& args, bool json, std::ostream& out, std::ostream& err);
int rules_pack_list(const RulesPackList& args, bool json, std::ostream& out, std::ostream& err);
int rules_pack_install(const RulesPackInstall& args, bool json, std::ostream& out, std::ostream& err);
int rules_pack_remove(const RulesPackRemove& args, bool json, std::ostream& out, std::ostream& err);
int rules_diff(const RulesDiff& args, bool json, std::ostream& out, std::ostream& err);

// Reads and parses a rule pack (no validation). On failure the red
// "Cannot read file: ..." or "Parse error: ..." line is already written to
// `err`, and the error holds the exit status 3.
std::expected<zv::perception::dsl::DslIr, int> load_rule_pack(const std::string& path, std::ostream& err);

// The rows of the family (see zv/cli/app/rows.hpp), each on standard output and error in the
// context's JSON mode.
zv::cli::app::Subcommands subcommands();

// The description and long description of `perception`.
zv::args::Command build_perception_command(zv::args::Command cmd);

}  // namespace zv::cli::commands::perception
