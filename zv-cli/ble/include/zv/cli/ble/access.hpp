#pragma once
// The host as BLE central: finding the adapter and a peripheral, `ble scan`, `ble info`,
// `ble connect|disconnect`, `ble read|write|monitor`.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble/common.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>

namespace zv::cli::app {
class Context;
}
namespace zv::platform::ble {
class BleBackend;
class Adapter;
class Peripheral;
}  // namespace zv::platform::ble

namespace zv::cli::commands::ble::common {

using AdapterPtr = std::shared_ptr<zv::platform::ble::Adapter>;
using PeripheralPtr = std::shared_ptr<zv::platform::ble::Peripheral>;
using BackendPtr = std::shared_ptr<zv::platform::ble::BleBackend>;

// The host's first adapter, or "failed to acquire BLE adapter" with the stack's error as cause.
asio::awaitable<CmdResult<AdapterPtr>> acquire_adapter(BackendPtr backend);
// The peripheral a target names, found but not connected: a device id is first looked for in
// the adapters' advertisements, then (like a name or address) among the ids, addresses and
// names seen by a second scan of the same length.
asio::awaitable<CmdResult<PeripheralPtr>> find_target_peripheral(BackendPtr backend, std::string target,
                                                                 std::uint64_t seconds);
// The same for an optional target, the account's default adapter standing in for a blank one.
asio::awaitable<CmdResult<PeripheralPtr>> locate_target(BackendPtr backend, config::ConfigStore& store,
                                                        OptText target, std::uint64_t seconds);

// The host peripheral's configuration for a target: its key, device id, bond state, device
// type and firmware version.
zv::ble::peripheral::PeripheralConfig peripheral_config(const BleTarget& target);
// The host's GATT service started with that configuration, advertising.
asio::awaitable<CmdResult<zv::ble::peripheral_host::PeripheralHandle>> start_host(
    BackendPtr backend, const zv::ble::peripheral::PeripheralConfig& config);

}  // namespace zv::cli::commands::ble::common

namespace zv::cli::commands::ble::access {

// "." for bytes outside 0x20..0x7e: {0x48, 0x69, 0x00} -> "Hi.".
std::string ascii_rendering(const std::vector<std::uint8_t>& bytes);

// Each command runs on the context's Bluetooth stack and configuration, and prints in its
// output mode.
asio::awaitable<common::CmdResult<void>> scan(zv::cli::app::Context& ctx, ScanArgs args);
asio::awaitable<common::CmdResult<void>> info(zv::cli::app::Context& ctx, InfoArgs args);
asio::awaitable<common::CmdResult<void>> connect(zv::cli::app::Context& ctx, IdArgs args);
asio::awaitable<common::CmdResult<void>> disconnect(zv::cli::app::Context& ctx, IdArgs args);
asio::awaitable<common::CmdResult<void>> read(zv::cli::app::Context& ctx, ReadArgs args);
asio::awaitable<common::CmdResult<void>> write(zv::cli::app::Context& ctx, WriteArgs args);
// Prints the characteristic's notifications until Ctrl+C or the end of the link.
asio::awaitable<common::CmdResult<void>> monitor(zv::cli::app::Context& ctx, MonitorArgs args);

// `ble device-info` and `ble legacy read`: the adapter's device id and firmware version, read
// from its handshake service without writing a key.
asio::awaitable<common::CmdResult<void>> device_info(zv::cli::app::Context& ctx, DeviceInfoArgs args);
asio::awaitable<common::CmdResult<void>> legacy_read(zv::cli::app::Context& ctx, LegacyRead args);
// `ble legacy scan`: the adapters that advertise the legacy handshake service and name.
asio::awaitable<common::CmdResult<void>> legacy_scan(zv::cli::app::Context& ctx, LegacyScan args);

}  // namespace zv::cli::commands::ble::access
