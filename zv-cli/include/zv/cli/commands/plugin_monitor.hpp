#pragma once
// The `plugin` and `monitor` placeholders: fixed human lines (nothing in JSON mode), no file
// touched, no data read.

#include <zv/cli/grammar/monitor.hpp>
#include <zv/cli/grammar/plugin.hpp>

namespace zv::cli::commands::plugin {

// `list` 0; `info` and `remove` find no plugin, 1; `install` is not built yet and says so, 1.
int run_plugin(const PluginArgs& args);

}  // namespace zv::cli::commands::plugin

namespace zv::cli::commands::monitor {

// The monitor's frame and a note that the live view is not integrated; 0.
int run_monitor(const MonitorArgs& args);

}  // namespace zv::cli::commands::monitor
