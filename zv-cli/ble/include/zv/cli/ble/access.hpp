#pragma once
// The host as BLE central: `ble scan`, `ble info`, `ble connect|disconnect`,
// `ble read|write|monitor`, `ble device-info` and `ble legacy`.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/cli/ble_link/target.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::access {

// "." for bytes outside 0x20..0x7e: {0x48, 0x69, 0x00} -> "Hi.".
std::string ascii_rendering(const std::vector<std::uint8_t>& bytes);

// Each command runs on the context's Bluetooth stack and configuration, and prints in its
// output mode.
asio::awaitable<link::CmdResult<void>> scan(zv::cli::app::Context& ctx, ScanArgs args);
asio::awaitable<link::CmdResult<void>> info(zv::cli::app::Context& ctx, InfoArgs args);
asio::awaitable<link::CmdResult<void>> connect(zv::cli::app::Context& ctx, IdArgs args);
asio::awaitable<link::CmdResult<void>> disconnect(zv::cli::app::Context& ctx, IdArgs args);
asio::awaitable<link::CmdResult<void>> read(zv::cli::app::Context& ctx, ReadArgs args);
asio::awaitable<link::CmdResult<void>> write(zv::cli::app::Context& ctx, WriteArgs args);
// Prints the characteristic's notifications until Ctrl+C or the end of the link.
asio::awaitable<link::CmdResult<void>> monitor(zv::cli::app::Context& ctx, MonitorArgs args);

// `ble device-info` and `ble legacy read`: the adapter's device id and firmware version, read
// from its handshake service without writing a key.
asio::awaitable<link::CmdResult<void>> device_info(zv::cli::app::Context& ctx, DeviceInfoArgs args);
asio::awaitable<link::CmdResult<void>> legacy_read(zv::cli::app::Context& ctx, LegacyRead args);
// `ble legacy scan`: the adapters that advertise the legacy handshake service and name.
asio::awaitable<link::CmdResult<void>> legacy_scan(zv::cli::app::Context& ctx, LegacyScan args);

}  // namespace zv::cli::commands::ble::access
