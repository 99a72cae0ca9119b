#include <zv/cli/plugin/family.hpp>

#include <string>
#include <variant>

#include <zv/cli/app/output.hpp>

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

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context&) {
  auto args = parse_plugin_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  co_return run_plugin(*args);
}

}  // namespace zv::cli::commands::plugin
