#pragma once

#include <expected>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>
#include <zv/cli/perception/family.hpp>

// The `perception` command: its own texts and the arguments of its subcommands. Their records
// are the command layer's own.
namespace zv::cli::commands::perception {

zv::args::Command run_arguments(zv::args::Command run);
std::expected<Run, zv::args::ReadError> read_run(const zv::args::ArgMatches& run);
zv::args::Command stats_arguments(zv::args::Command stats);
std::expected<Stats, zv::args::ReadError> read_stats(const zv::args::ArgMatches& stats);
zv::args::Command benchmark_arguments(zv::args::Command benchmark);
std::expected<Benchmark, zv::args::ReadError> read_benchmark(const zv::args::ArgMatches& benchmark);

// `perception rules ...`
zv::args::Command show_arguments(zv::args::Command show);
std::expected<RulesShow, zv::args::ReadError> read_show(const zv::args::ArgMatches& show);
zv::args::Command lint_arguments(zv::args::Command lint);
std::expected<RulesLint, zv::args::ReadError> read_lint(const zv::args::ArgMatches& lint);
zv::args::Command compile_arguments(zv::args::Command compile);
std::expected<RulesCompile, zv::args::ReadError> read_compile(const zv::args::ArgMatches& compile);
zv::args::Command test_arguments(zv::args::Command test);
std::expected<RulesTest, zv::args::ReadError> read_test(const zv::args::ArgMatches& test);
zv::args::Command trace_arguments(zv::args::Command trace);
std::expected<RulesTrace, zv::args::ReadError> read_trace(const zv::args::ArgMatches& trace);
zv::args::Command bench_arguments(zv::args::Command bench);
std::expected<RulesBench, zv::args::ReadError> read_bench(const zv::args::ArgMatches& bench);
zv::args::Command diff_arguments(zv::args::Command diff);
std::expected<RulesDiff, zv::args::ReadError> read_diff(const zv::args::ArgMatches& diff);

// `perception rules pack ...`
zv::args::Command pack_install_arguments(zv::args::Command install);
std::expected<RulesPackInstall, zv::args::ReadError> read_pack_install(const zv::args::ArgMatches& install);
zv::args::Command pack_remove_arguments(zv::args::Command remove);
std::expected<RulesPackRemove, zv::args::ReadError> read_pack_remove(const zv::args::ArgMatches& remove);

}  // namespace zv::cli::commands::perception
