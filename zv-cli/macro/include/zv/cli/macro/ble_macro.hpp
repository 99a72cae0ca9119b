#pragma once
// `ble macro`: the adapter's macro configuration over BLE INFO frames. Every request is one
// complete run of the host's GATT peripheral (advertise, wait for the adapter's first write,
// send the macro request, wait 3 s for its acknowledgement, pause, stop); the BLE daemon is
// never used. Failures print "Error: {}" and end with status 1; options that `macro set` refuses
// print their own line (red, or an {"error"} object in JSON) and end with status 1 too.

#include <zv/cli/app/rows.hpp>

namespace zv::cli::commands::ble::macro_cmd {

// The words below `ble macro`, one row each.
zv::cli::app::Subcommands subcommands();

}  // namespace zv::cli::commands::ble::macro_cmd
