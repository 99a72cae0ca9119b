#pragma once
// The words below `ble`, one row each (the runners call the commands of this folder and of the
// `ble jc2`, `ble macro` and `ble session` libraries).

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::ble {

zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::ble
