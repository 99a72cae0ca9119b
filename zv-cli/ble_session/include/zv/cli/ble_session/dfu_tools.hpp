#pragma once
// The local session's firmware tools on the system's BLE stack: the `ble dfu` bodies.

#include <memory>

#include <zv/cli/ble_session/executor.hpp>

namespace zv::platform::ble {
class BleBackend;
}
namespace zv::cli::config {
class ConfigStore;
}

namespace zv::cli::commands::ble::session {

// `store` must outlive the tools.
std::shared_ptr<LocalDfuTools> make_ble_dfu_tools(std::shared_ptr<zv::platform::ble::BleBackend> backend,
                                                  config::ConfigStore& store);

}  // namespace zv::cli::commands::ble::session
