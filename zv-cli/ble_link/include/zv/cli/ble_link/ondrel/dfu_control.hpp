#pragma once
// An adapter in persistent Peripheral DFU mode, reached as central: its control channel
// (DFU_CONTROL_REQ on f5a1b2c3-…, DFU_CONTROL_ACK notified on f5a1b2c4-… of the handshake
// service), the DFU target session of `dfu-status|confirm-image|reboot|exit`, and `enter-dfu`,
// which brings an authorized adapter into that mode for one firmware.

// A standard header before Asio: every file must see the same library configuration.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/cli/ble/grammar/ble_tree.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/cli/ble_link/common.hpp>
#include <zv/cli/ble_link/ondrel/dfu_status.hpp>
#include <zv/core/bytes.hpp>

namespace zv::platform::ble {
class Peripheral;
}
namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble::link {
using DfuPeripheral = std::shared_ptr<zv::platform::ble::Peripheral>;

// One request on a connected adapter (the adapter client's DFU control over its control
// characteristics) and the data of its ACK. An ACK that echoes another command is a late one of
// an earlier exchange and is skipped; only the ACK of this command counts. "operation timed out
// after <ms>ms" when none comes within `timeout` or the link ends first; a refusal or
// "Malformed DFU control ACK" as check_dfu_control_ack words them.
asio::awaitable<CmdResult<core::Bytes>> exchange_dfu_control(DfuPeripheral peripheral, std::uint8_t command,
                                                             core::Bytes payload, std::chrono::nanoseconds timeout);
// The status command and the record of its answer.
asio::awaitable<CmdResult<DfuStatusDetail>> read_dfu_status(DfuPeripheral peripheral, std::chrono::nanoseconds timeout);
// One line on stdout: "ℹ DFU mode=…" or the compact JSON object.
void print_dfu_status(const DfuStatusDetail& status, bool json);

enum class DfuTargetAction : std::uint8_t { Status, ConfirmImage, Reboot };
// Find, connect, read the status (mode 1 required), act, print the status, disconnect.
asio::awaitable<CmdResult<void>> run_dfu_target_action(app::Context& ctx, OndrelDfuControlArgs args,
                                                       DfuTargetAction action);
// The same session with the exit command (the status's session id and the outcome byte) and its report.
asio::awaitable<CmdResult<void>> dfu_exit(app::Context& ctx, OndrelDfuExitArgs args);

// The first 8 bytes of a fresh random UUID.
std::array<std::uint8_t, 8> new_dfu_session_id();
// The 29-byte DFU_REQ payload: next mode 1, session, version bytes, target hash.
core::Bytes dfu_entry_metadata(const std::array<std::uint8_t, 8>& session, const std::array<std::uint8_t, 4>& version,
                               const std::array<std::uint8_t, 16>& hash);
// On an authorized link: DFU_REQ with the entry metadata, the adapter's DFU_ACK (status 0), its
// REBOOT_REQ with the DFU reason and the REBOOT_ACK that approves it, each wait up to `limit`.
// "Ondrel rejected the DFU entry metadata" for a refusing acknowledgement, "Ondrel requested an
// unexpected reboot reason" for another or none; `dim` gets the progress lines.
asio::awaitable<CmdResult<void>> enter_dfu_exchange(const zv::ble::peripheral_host::PeripheralHandle& peripheral,
                                                    std::span<const std::uint8_t> metadata,
                                                    std::chrono::milliseconds limit,
                                                    const std::function<void(std::string)>& dim);
// Authorize, accept, DFU_REQ / DFU_ACK / REBOOT_REQ(dfu) / REBOOT_ACK, then (unless
// --verify-wait 0) find the rebooted adapter and check its mode and session.
asio::awaitable<CmdResult<void>> enter_dfu(app::Context& ctx, OndrelDfuEnterArgs args);

}  // namespace zv::cli::commands::ble::link
