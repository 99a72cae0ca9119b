#include <zv/cli/plugin/family.hpp>

#include <string>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>

namespace zv::cli::commands::plugin {

namespace out = zv::cli::app::output;

int run_list(const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan("Installed plugins:");
  ctx.out().print_dim("  (none)");
  ctx.out().print_dim("Plugins communicate via stdin/stdout JSON-RPC (process mode).");
  ctx.out().print_dim("WASM plugin support planned for M7.");
  return 0;
}

int run_info(const Info& info, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan("Plugin info: " + info.name);
  ctx.out().print_yellow("Plugin not found.");
  return 1;
}

int run_install(const Install& install, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan("Installing plugin: " + install.name_or_path);
  ctx.out().print_yellow("Plugin installation not yet implemented.");
  ctx.out().print_dim("Expected: plugin manifest (plugin.json) with name, version, entrypoint, kind, extends.");
  // Nothing was installed: a script must not read this as success.
  return 1;
}

int run_remove(const Remove& remove, const zv::cli::app::Context& ctx) {
  ctx.out().print_cyan("Removing plugin: " + remove.name);
  ctx.out().print_yellow("Plugin not found.");
  return 1;
}

zv::cli::app::Subcommands subcommands() {
  using zv::cli::app::check_with;
  using zv::cli::app::run_with;
  static constexpr zv::cli::app::Subcommand rows[] = {
      {.word = "list", .about = "List installed plugins and their status", .run = run_with<run_list>},
      {.word = "info",
       .about = "Show detailed information about a plugin",
       .grammar = info_arguments,
       .read = check_with<read_info>,
       .run = run_with<read_info, run_info>},
      {.word = "install",
       .about = "Install a plugin from a local path or registry",
       .grammar = install_arguments,
       .read = check_with<read_install>,
       .run = run_with<read_install, run_install>},
      {.word = "remove",
       .about = "Remove an installed plugin",
       .grammar = remove_arguments,
       .read = check_with<read_remove>,
       .run = run_with<read_remove, run_remove>},
  };
  return rows;
}

}  // namespace zv::cli::commands::plugin
