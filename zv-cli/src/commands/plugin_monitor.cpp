#include <zv/cli/commands/plugin_monitor.hpp>

#include <string>
#include <variant>

#include <zv/cli/output.hpp>

namespace zv::cli::commands::plugin {

namespace out = zv::cli::output;

int run_plugin(const PluginArgs& args) {
  if (std::holds_alternative<List>(args.command)) {
    out::print_cyan("Installed plugins:");
    out::print_dim("  (none)");
    out::print_dim("Plugins communicate via stdin/stdout JSON-RPC (process mode).");
    out::print_dim("WASM plugin support planned for M7.");
    return 0;
  }
  if (const auto* info = std::get_if<Info>(&args.command)) {
    out::print_cyan("Plugin info: " + info->name);
    out::print_yellow("Plugin not found.");
    return 1;
  }
  if (const auto* install = std::get_if<Install>(&args.command)) {
    out::print_cyan("Installing plugin: " + install->name_or_path);
    out::print_yellow("Plugin installation not yet implemented.");
    out::print_dim("Expected: plugin manifest (plugin.json) with name, version, entrypoint, kind, extends.");
    // Nothing was installed: a script must not read this as success.
    return 1;
  }
  out::print_cyan("Removing plugin: " + std::get<Remove>(args.command).name);
  out::print_yellow("Plugin not found.");
  return 1;
}

}  // namespace zv::cli::commands::plugin

namespace zv::cli::commands::monitor {

namespace out = zv::cli::output;

int run_monitor(const MonitorArgs& args) {
  out::print_cyan(args.session ? "Launching TUI monitor focused on session: " + *args.session
                               : std::string("Launching TUI monitor (all sessions)"));
  for (const char* line : {
           "┌──────────────── Perception ─────────────────┬─── Devices ─────┐",
           "│  FPS: --    latency p50: --                 │ (none)          │",
           "│  action: --                                 │                 │",
           "├──────────────── BLE / Mock ─────────────────┼─── Log ─────────┤",
           "│  (no active sessions)                       │ (no logs)       │",
           "└─────────────────────────────────────────────┴─────────────────┘",
           "  q quit   p perception   d devices   l log   ? help",
       })
    out::print_dim(line);
  out::print_yellow("The live monitor needs the full-screen terminal view, which is not integrated yet.");
  out::print_dim("The monitor frame is ready; live data will be shown once the daemon's data plane is available.");
  return 0;
}

}  // namespace zv::cli::commands::monitor
