#pragma once
// `ble macro`: the adapter's macro configuration over BLE INFO frames. Every request is one
// complete run of the host's GATT peripheral (advertise, wait for the adapter's first write,
// send the macro request, wait 3 s for its acknowledgement, pause, stop); the BLE daemon is
// never used. Failures print "Error: {}" and end with status 1; options that `macro set` refuses
// print their own line (red, or an {"error"} object in JSON) and end with status 1 too.

#include <memory>

#include <asio/awaitable.hpp>

#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>

namespace zv::platform::ble {
class BleBackend;
}

namespace zv::cli::commands::ble::macro_cmd {

// The exit status.
asio::awaitable<int> run(std::shared_ptr<zv::platform::ble::BleBackend> backend, BleMacroCommand command,
                         const output::Sink& out);

}  // namespace zv::cli::commands::ble::macro_cmd
