#include <zv/cli/perception/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::perception {

using namespace zv::cli::app::grammar_kit;

namespace {

Arg rule_file() { return Arg::positional("file").required(true).help("Path to the DSL IR JSON file"); }

}  // namespace

Command build_perception_command(Command cmd) {
  return std::move(cmd).long_about(
      "Manage the perception pipeline that converts camera frames into\n"
      "pose estimations and action labels.\n"
      "\n"
      "Pipeline stages: capture \xE2\x86\x92 pose estimation \xE2\x86\x92 windowing \xE2\x86\x92 smoothing "
      "\xE2\x86\x92\n"
      "classification \xE2\x86\x92 DSL rules \xE2\x86\x92 action mapping \xE2\x86\x92 HID output");
}

Command run_arguments(Command run) {
  return std::move(run)
      .arg(Arg::option("input").default_value("cam://0").help("Input source (e.g. cam://0, file://video.mp4)"))
      .arg(Arg::option("classifier").default_value("v1").help("Classifier version: v1 (iOS CoreML port) or v2 (StGCN)"))
      .arg(Arg::option("output")
               .default_value("vhid:keyboard+mouse")
               .help("Output sink (e.g. vhid:keyboard+mouse, ondrel:<id>)"))
      .arg(Arg::option("fps").integer(IntKind::u32).default_value("30").help("Target frames per second"));
}

std::expected<Run, ReadError> read_run(const ArgMatches& run) {
  Reader r{run};
  return finish(r, Run{.input = r.get<std::string>("input"),
                       .classifier = r.get<std::string>("classifier"),
                       .output = r.get<std::string>("output"),
                       .fps = r.get<std::uint32_t>("fps")});
}

Command stats_arguments(Command stats) {
  return std::move(stats).arg(Arg::option("session").help("Filter by session ID (latest if omitted)"));
}

std::expected<Stats, ReadError> read_stats(const ArgMatches& stats) {
  Reader r{stats};
  return finish(r, Stats{.session = r.get<OptText>("session")});
}

Command benchmark_arguments(Command benchmark) {
  return std::move(benchmark)
      .arg(Arg::option("classifier").default_value("v1").help("Classifier to benchmark: v1 or v2"))
      .arg(Arg::option("iters").integer(IntKind::u32).default_value("500").help("Number of iterations"));
}

std::expected<Benchmark, ReadError> read_benchmark(const ArgMatches& benchmark) {
  Reader r{benchmark};
  return finish(r, Benchmark{.classifier = r.get<std::string>("classifier"), .iters = r.get<std::uint32_t>("iters")});
}

Command show_arguments(Command show) {
  return std::move(show).arg(Arg::positional("name").required(true).help("Rule pack name or ID"));
}

std::expected<RulesShow, ReadError> read_show(const ArgMatches& show) {
  Reader r{show};
  return finish(r, RulesShow{.name = r.get<std::string>("name")});
}

Command lint_arguments(Command lint) { return std::move(lint).arg(rule_file()); }

std::expected<RulesLint, ReadError> read_lint(const ArgMatches& lint) {
  Reader r{lint};
  return finish(r, RulesLint{.file = r.get<std::string>("file")});
}

Command compile_arguments(Command compile) {
  return std::move(compile)
      .arg(rule_file())
      .arg(Arg::option("output").short_name('o').help("Output path (default: stdout)"));
}

std::expected<RulesCompile, ReadError> read_compile(const ArgMatches& compile) {
  Reader r{compile};
  return finish(r, RulesCompile{.file = r.get<std::string>("file"), .output = r.get<OptText>("output")});
}

Command test_arguments(Command test) {
  return std::move(test)
      .arg(rule_file())
      .arg(Arg::option("pose_dump").required(true).help("Path to the pose-dump JSON (array of Pose26)"))
      .arg(Arg::option("golden").help("Path to golden-output JSON for comparison (optional)"));
}

std::expected<RulesTest, ReadError> read_test(const ArgMatches& test) {
  Reader r{test};
  return finish(r, RulesTest{.file = r.get<std::string>("file"),
                             .pose_dump = r.get<std::string>("pose_dump"),
                             .golden = r.get<OptText>("golden")});
}

Command trace_arguments(Command trace) {
  return std::move(trace)
      .arg(rule_file())
      .arg(Arg::option("input").help("Live pose source (e.g. cam://0, daemon)"))
      .arg(Arg::flag("follow").help("Continuously follow new frames"));
}

std::expected<RulesTrace, ReadError> read_trace(const ArgMatches& trace) {
  Reader r{trace};
  return finish(
      r, RulesTrace{
             .file = r.get<std::string>("file"), .input = r.get<OptText>("input"), .follow = r.get<bool>("follow")});
}

Command bench_arguments(Command bench) {
  return std::move(bench)
      .arg(rule_file())
      .arg(Arg::option("iters").integer(IntKind::u32).default_value("1000").help("Number of iterations"));
}

std::expected<RulesBench, ReadError> read_bench(const ArgMatches& bench) {
  Reader r{bench};
  return finish(r, RulesBench{.file = r.get<std::string>("file"), .iters = r.get<std::uint32_t>("iters")});
}

Command diff_arguments(Command diff) {
  return std::move(diff)
      .arg(Arg::positional("file_a").required(true).help("First rule file path"))
      .arg(Arg::positional("file_b").required(true).help("Second rule file path"));
}

std::expected<RulesDiff, ReadError> read_diff(const ArgMatches& diff) {
  Reader r{diff};
  return finish(r, RulesDiff{.file_a = r.get<std::string>("file_a"), .file_b = r.get<std::string>("file_b")});
}

Command pack_install_arguments(Command install) {
  return std::move(install).arg(
      Arg::positional("name_or_path").required(true).help("Pack name or path to a local .ir.json file"));
}

std::expected<RulesPackInstall, ReadError> read_pack_install(const ArgMatches& install) {
  Reader r{install};
  return finish(r, RulesPackInstall{.name_or_path = r.get<std::string>("name_or_path")});
}

Command pack_remove_arguments(Command remove) {
  return std::move(remove).arg(Arg::positional("name").required(true).help("Pack name to remove"));
}

std::expected<RulesPackRemove, ReadError> read_pack_remove(const ArgMatches& remove) {
  Reader r{remove};
  return finish(r, RulesPackRemove{.name = r.get<std::string>("name")});
}

}  // namespace zv::cli::commands::perception
