#pragma once
// The local session's firmware tools on the system's BLE stack (the `ble dfu` bodies), and the
// adapter in DFU Peripheral mode as the DFU-mode session reaches it there.

#include <memory>

#include <zv/cli/ble_session/executor.hpp>

namespace zv::platform::ble {
class BleBackend;
class Peripheral;
}  // namespace zv::platform::ble
namespace zv::cli::app::config {
class ConfigStore;
}

namespace zv::cli::commands::ble::session {

// `store` must outlive the tools.
std::shared_ptr<LocalDfuTools> make_ble_dfu_tools(std::shared_ptr<zv::platform::ble::BleBackend> backend,
                                                  app::config::ConfigStore& store);

// The DFU control exchanges and the SMP image state read on a connected adapter.
std::unique_ptr<DfuPeripheral> central_dfu_peripheral(std::shared_ptr<zv::platform::ble::Peripheral> connected);

}  // namespace zv::cli::commands::ble::session
