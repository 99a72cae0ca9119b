#pragma once
// The names the commands that run a peripheral of their own for the adapter's requests share
// (control, mode, the raw INFO sends): the host, the adapter client and its BLE carrier, and the
// output.

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/access.hpp>
#include <zv/device_ondrel/ble_host.hpp>

namespace zv::cli::commands::ble {
namespace ph = zv::ble::peripheral_host;
namespace bh = zv::device_ondrel::ble_host;
namespace adapter = zv::device_ondrel::client;
namespace out = zv::cli::app::output;
}  // namespace zv::cli::commands::ble
