// `mock`: the simulated adapter and app, the recorder and the replayer are not part of this
// program. Each subcommand prints its settings and says so, with status 1 so that scripts notice.
#include <zv/cli/mock/family.hpp>

#include <fmt/format.h>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/terminal_text.hpp>

namespace zv::cli::commands::mock {

namespace out = zv::cli::app::output;

namespace {

struct Scenario {
  std::string_view name;
  std::string_view description;
};
constexpr Scenario scenarios[] = {
    {"fps-default", "Connect \u2192 KBM \u2192 WASD + click every 100ms"},
    {"racing", "Connect \u2192 NSPro \u2192 steering sweep"},
    {"rhythm", "Connect \u2192 KBM \u2192 beat-synced key sequence"},
    {"ota-smoke", "Connect \u2192 SMP upload dummy image \u2192 rollback"},
    {"latency-bench", "Connect \u2192 1 Hz BLETest \u2192 RTT statistics"},
};

// Names and values as the user gave them (a file name may hold a line feed), escaped so that
// none can start a line of its own.
std::string shown(std::string_view v) { return zv::core::escape_controls(v); }

void dim_if(const out::Sink& sink, const std::optional<std::string>& v, std::string_view prefix) {
  if (v) sink.print_dim(std::string(prefix) + shown(*v));
}

}  // namespace

int run_ondrel(const Ondrel& o, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan("Starting Mock Ondrel Peripheral: name=" + shown(o.ble_name));
  dim_if(ctx.out(), o.device_type, "  device_type: ");
  if (o.from_file)
    ctx.out().print_dim(fmt::format("  data source: file({})", shown(*o.from_file)));
  else if (o.from_perception)
    ctx.out().print_dim(fmt::format("  data source: perception session({})", shown(*o.from_perception)));
  else
    ctx.out().print_dim("  data source: none (idle heartbeat)");
  dim_if(ctx.out(), o.record, "  recording to: ");
  dim_if(ctx.out(), o.fault_file, "  fault rules: ");
  ctx.out().print_yellow("BLE Peripheral backend not yet integrated.");
  ctx.out().print_dim("Mock Ondrel state machine and protocol types are ready (zv-mock, zv-protocol).");
  return 1;
}

int run_app(const App& a, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan("Starting Mock App Central: target=" + shown(a.target.value_or("(auto-scan)")));
  dim_if(ctx.out(), a.scenario, "  scenario: ");
  if (a.from_file) ctx.out().print_dim(fmt::format("  data source: file({})", shown(*a.from_file)));
  dim_if(ctx.out(), a.record, "  recording to: ");
  dim_if(ctx.out(), a.fault_file, "  fault rules: ");
  ctx.out().print_cyan("Available built-in scenarios:");
  for (const auto& s : scenarios) ctx.out().print_dim(fmt::format("  {}: {}", s.name, s.description));
  ctx.out().print_yellow("BLE Central backend not yet integrated.");
  return 1;
}

int run_record(const Record& r, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan(fmt::format("Recording session to: {} (format={})", shown(r.output), shown(r.format)));
  ctx.out().print_yellow("Recorder requires an active transport session.");
  return 1;
}

int run_replay(const Replay& r, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan(fmt::format("Replaying session: {} (speed={})", shown(r.file), shown(r.speed)));
  if (r.assert_) ctx.out().print_dim("  assert mode: ON (byte-level diff on mismatch)");
  dim_if(ctx.out(), r.fault_file, "  fault rules: ");
  ctx.out().print_yellow("Replayer not yet integrated.");
  return 1;
}

zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "ondrel",
       .about = "Simulate a Ondrel peripheral (advertise and accept connections)",
       .grammar = ondrel_arguments,
       .read = check_with<read_ondrel>,
       .run = run_with<read_ondrel, run_ondrel>},
      {.word = "app",
       .about = "Simulate the iOS app central (scan, connect, and emit labels)",
       .grammar = app_arguments,
       .read = check_with<read_app>,
       .run = run_with<read_app, run_app>},
      {.word = "record",
       .about = "Record a live session to an NDJSON file",
       .grammar = record_arguments,
       .read = check_with<read_record>,
       .run = run_with<read_record, run_record>},
      {.word = "replay",
       .about = "Replay a recorded session with timing control",
       .grammar = replay_arguments,
       .read = check_with<read_replay>,
       .run = run_with<read_replay, run_replay>},
  };
  return rows;
}

}  // namespace zv::cli::commands::mock
