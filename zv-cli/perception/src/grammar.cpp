#include <zv/cli/perception/grammar.hpp>

#include <zv/cli/app/grammar_kit.hpp>

namespace zv::cli::commands::perception {

using namespace zv::cli::grammar_detail;
using zv::args::ArgMatches;
using zv::args::Reader;
using zv::args::ReadError;
using Opt = std::optional<std::string>;

namespace {

Arg rule_file() { return Arg::positional("file").required(true).help("Path to the DSL IR JSON file"); }

Command rules_command() {
  Command pack = requires_subcommand(
      sub("pack", "Manage rule packs (install, remove, list)")
          .group(ArgGroup("RulesPackArgs"))
          .subcommand(sub("list", "List installed rule packs"))
          .subcommand(sub("install", "Install a rule pack from a name (asset channel) or local path")
                          .group(ArgGroup("Install").arg("name_or_path"))
                          .arg(Arg::positional("name_or_path")
                                   .required(true)
                                   .help("Pack name or path to a local .ir.json file")))
          .subcommand(sub("remove", "Remove an installed rule pack")
                          .group(ArgGroup("Remove").arg("name"))
                          .arg(Arg::positional("name").required(true).help("Pack name to remove"))));
  return requires_subcommand(
      sub("rules", "ZVCLS DSL rules engine commands")
          .subcommand(sub("list", "List installed rule packs"))
          .subcommand(sub("show", "Display a rule pack's structure and parameters")
                          .group(ArgGroup("Show").arg("name"))
                          .arg(Arg::positional("name").required(true).help("Rule pack name or ID")))
          .subcommand(sub("lint", "Validate a DSL IR JSON file (syntax + semantic checks)")
                          .group(ArgGroup("Lint").arg("file"))
                          .arg(rule_file()))
          .subcommand(sub("compile", "Compile a DSL IR file (validate and emit canonical IR)")
                          .group(ArgGroup("Compile").args({"file", "output"}))
                          .arg(rule_file())
                          .arg(Arg::option("output").short_name('o').help("Output path (default: stdout)")))
          .subcommand(sub("test", "Replay rules against a recorded pose dump and compare with golden output")
                          .group(ArgGroup("Test").args({"file", "pose_dump", "golden"}))
                          .arg(rule_file())
                          .arg(Arg::option("pose_dump").required(true).help("Path to the pose-dump JSON (array of Pose26)"))
                          .arg(Arg::option("golden").help("Path to golden-output JSON for comparison (optional)")))
          .subcommand(sub("trace", "Live-trace rule firings, cooldowns, and parameters in real time")
                          .group(ArgGroup("Trace").args({"file", "input", "follow"}))
                          .arg(rule_file())
                          .arg(Arg::option("input").help("Live pose source (e.g. cam://0, daemon)"))
                          .arg(Arg::flag("follow").help("Continuously follow new frames")))
          .subcommand(sub("bench", "Benchmark rule evaluation throughput (\xC2\xB5s/frame, max FPS)")
                          .group(ArgGroup("Bench").args({"file", "iters"}))
                          .arg(rule_file())
                          .arg(Arg::option("iters").integer(IntKind::u32).default_value("1000").help(
                              "Number of iterations")))
          .subcommand(std::move(pack))
          .subcommand(sub("diff", "Diff two DSL rule files (show added, removed, and changed rules)")
                          .group(ArgGroup("Diff").args({"file_a", "file_b"}))
                          .arg(Arg::positional("file_a").required(true).help("First rule file path"))
                          .arg(Arg::positional("file_b").required(true).help("Second rule file path"))));
}

std::expected<RulesPackArgs, ReadError> read_pack(const ArgMatches& m) {
  Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  Reader r{m.subcommand_matches()};
  RulesPackCommand c;
  if (name == "list") c = RulesPackList{};
  else if (name == "install") c = RulesPackInstall{.name_or_path = r.get<std::string>("name_or_path")};
  else if (name == "remove") c = RulesPackRemove{.name = r.get<std::string>("name")};
  else return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  return finish(r, RulesPackArgs{std::move(c)});
}

std::expected<RulesCommand, ReadError> read_rules(const ArgMatches& m) {
  Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const ArgMatches& sm = m.subcommand_matches();
  Reader r{sm};
  RulesCommand c;
  if (name == "list") {
    c = RulesList{};
  } else if (name == "show") {
    c = RulesShow{.name = r.get<std::string>("name")};
  } else if (name == "lint") {
    c = RulesLint{.file = r.get<std::string>("file")};
  } else if (name == "compile") {
    c = RulesCompile{.file = r.get<std::string>("file"), .output = r.get<Opt>("output")};
  } else if (name == "test") {
    c = RulesTest{.file = r.get<std::string>("file"),
             .pose_dump = r.get<std::string>("pose_dump"),
             .golden = r.get<Opt>("golden")};
  } else if (name == "trace") {
    c = RulesTrace{.file = r.get<std::string>("file"), .input = r.get<Opt>("input"), .follow = r.get<bool>("follow")};
  } else if (name == "bench") {
    c = RulesBench{.file = r.get<std::string>("file"), .iters = r.get<std::uint32_t>("iters")};
  } else if (name == "pack") {
    auto p = read_pack(sm);
    if (!p) return std::unexpected(p.error());
    c = std::move(*p);
  } else if (name == "diff") {
    c = RulesDiff{.file_a = r.get<std::string>("file_a"), .file_b = r.get<std::string>("file_b")};
  } else {
    return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  }
  return finish(r, std::move(c));
}

}  // namespace

Command build_perception_command(Command cmd) {
  return requires_subcommand(
      std::move(cmd)
          .group(ArgGroup("PerceptionArgs"))
          .subcommand(
              sub("run", "Start the full perception pipeline")
                  .group(ArgGroup("Run").args({"input", "classifier", "output", "fps"}))
                  .arg(Arg::option("input").default_value("cam://0").help("Input source (e.g. cam://0, file://video.mp4)"))
                  .arg(Arg::option("classifier").default_value("v1").help(
                      "Classifier version: v1 (iOS CoreML port) or v2 (StGCN)"))
                  .arg(Arg::option("output").default_value("vhid:keyboard+mouse").help(
                      "Output sink (e.g. vhid:keyboard+mouse, ondrel:<id>)"))
                  .arg(Arg::option("fps").integer(IntKind::u32).default_value("30").help("Target frames per second")))
          .subcommand(sub("stats", "Show pipeline session statistics")
                          .group(ArgGroup("Stats").arg("session"))
                          .arg(Arg::option("session").help("Filter by session ID (latest if omitted)")))
          .subcommand(sub("benchmark", "Run a performance benchmark with mock pose data")
                          .group(ArgGroup("Benchmark").args({"classifier", "iters"}))
                          .arg(Arg::option("classifier").default_value("v1").help("Classifier to benchmark: v1 or v2"))
                          .arg(Arg::option("iters").integer(IntKind::u32).default_value("500").help(
                              "Number of iterations")))
          .subcommand(rules_command())
          .about("Body-pose perception pipeline and DSL rules engine")
          .long_about(
              "Manage the perception pipeline that converts camera frames into\n"
              "pose estimations and action labels.\n"
              "\n"
              "Pipeline stages: capture \xE2\x86\x92 pose estimation \xE2\x86\x92 windowing \xE2\x86\x92 smoothing \xE2\x86\x92\n"
              "classification \xE2\x86\x92 DSL rules \xE2\x86\x92 action mapping \xE2\x86\x92 HID output"));
}

std::expected<PerceptionArgs, ReadError> parse_perception_command(const ArgMatches& m) {
  Reader top{m};
  std::string_view name = top.subcommand();
  if (top.error()) return std::unexpected(*top.error());
  const ArgMatches& sm = m.subcommand_matches();
  Reader r{sm};
  PerceptionCommand c;
  if (name == "run") {
    c = Run{.input = r.get<std::string>("input"),
            .classifier = r.get<std::string>("classifier"),
            .output = r.get<std::string>("output"),
            .fps = r.get<std::uint32_t>("fps")};
  } else if (name == "stats") {
    c = Stats{.session = r.get<Opt>("session")};
  } else if (name == "benchmark") {
    c = Benchmark{.classifier = r.get<std::string>("classifier"), .iters = r.get<std::uint32_t>("iters")};
  } else if (name == "rules") {
    auto rules = read_rules(sm);
    if (!rules) return std::unexpected(rules.error());
    c = std::move(*rules);
  } else {
    return std::unexpected(zv::args::unrecognized_subcommand_error(name));
  }
  return finish(r, PerceptionArgs{std::move(c)});
}

}  // namespace zv::cli::commands::perception
