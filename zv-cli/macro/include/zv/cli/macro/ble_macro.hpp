#pragma once
// `ble macro`: the adapter's macro configuration over BLE INFO frames. Every request is one
// complete run of the host's GATT peripheral (advertise, wait for the adapter's first write,
// send the macro request, wait 3 s for its acknowledgement, pause, stop); the BLE daemon is
// never used. Failures print "Error: {}" and end with status 1; options that `macro set` refuses
// print their own line (red, or an {"error"} object in JSON) and end with status 1 too.

#include <string>

#include <zv/cli/app/rows.hpp>

namespace zv::device_ondrel {
struct OndrelDeviceError;
namespace client {
struct Request;
}
}  // namespace zv::device_ondrel

namespace zv::cli::commands::macro {

// A request that failed in its run, in the macro commands' words: "Timeout waiting for Ondrel
// macro ACK (sub=0x..) after {ms}ms", "INFO_RX channel closed before macro ACK", the encoder's,
// the link's or the run's peripheral's own text.
std::string request_failure_text(const zv::device_ondrel::OndrelDeviceError& error,
                                 const zv::device_ondrel::client::Request& request);

// The words below `ble macro`, one row each.
zv::cli::app::Subcommands ble_subcommands();

}  // namespace zv::cli::commands::macro
