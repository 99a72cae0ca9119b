#pragma once
// The adapter a BLE command addresses, reached as central or served as host: the host's first
// adapter, the peripheral a target names, and the host peripheral of a bonded target.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble_link/common.hpp>

namespace zv::platform::ble {
class BleBackend;
class Adapter;
class Peripheral;
}  // namespace zv::platform::ble

namespace zv::cli::commands::ble::link {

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
asio::awaitable<CmdResult<PeripheralPtr>> locate_target(BackendPtr backend, app::config::ConfigStore& store,
                                                        OptText target, std::uint64_t seconds);

// The host peripheral's configuration for a target: its key, device id, bond state, device
// type and firmware version.
zv::ble::peripheral::PeripheralConfig peripheral_config(const BleTarget& target);
// The host's GATT service started with that configuration, advertising.
asio::awaitable<CmdResult<zv::ble::peripheral_host::PeripheralHandle>> start_host(
    BackendPtr backend, const zv::ble::peripheral::PeripheralConfig& config);

// What a one-shot command does while its host peripheral runs; what it learns it keeps in its
// own locals, so that it can print after the peripheral stopped.
using HostBody = std::function<asio::awaitable<CmdResult<void>>(const zv::ble::peripheral_host::PeripheralHandle&)>;
// Whether a stop that fails after a body that succeeded is the command's error.
enum class FailedStop : std::uint8_t { fails, ignored };

// Runs `body` on a peripheral already started and stops it on every path: the body's value or
// error, an exception it throws (rethrown after the stop) and a cancellation of the command (the
// stop still awaits). The body's error wins over a failed stop.
asio::awaitable<CmdResult<void>> hold_host(zv::ble::peripheral_host::PeripheralHandle handle, const HostBody& body,
                                           FailedStop failed_stop = FailedStop::fails);
// The same scope for a peripheral the caller keeps once `body` succeeds: stopped after the body's
// error, an exception it throws or a cancellation, left running after its success.
asio::awaitable<CmdResult<void>> stop_host_on_failure(zv::ble::peripheral_host::PeripheralHandle handle,
                                                      const HostBody& body);
// The host peripheral started with `config` (start_host's error otherwise), held for `body`.
asio::awaitable<CmdResult<void>> with_host(BackendPtr backend, const zv::ble::peripheral::PeripheralConfig& config,
                                           const HostBody& body);

}  // namespace zv::cli::commands::ble::link
