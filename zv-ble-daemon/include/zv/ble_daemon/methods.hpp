#pragma once
// The BLE daemon's methods behind its pipe server: the dispatcher, the HID, gamepad, mode,
// configuration and raw INFO methods, and the Joy-Con 2 control method with its INFO exchange.
//
// INFO exchanges (a request on INFO_TX answered by an ACK on INFO_RX) hold the state's exchange
// lock from the send to the answer, so requests of different connections never take each
// other's ACKs.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/ble_daemon/server.hpp>
#include <zv/core/bytes.hpp>
#include <zv/device_ondrel/client.hpp>

namespace zv::ble_daemon::methods {

using PeripheralHandle = zv::ble::peripheral_host::PeripheralHandle;
using Result = std::expected<nlohmann::json, rpc::RpcError>;

// Every method of the daemon by its exact name; -32601 "unknown method: {name}" otherwise.
// `log` receives the methods' warnings (target "zv_ble_daemon::methods").
server::Dispatch make_dispatch(server::LogSink log);

// --- Shared helpers -------------------------------------------------------------------------

// The running peripheral, or -32000 "peripheral is not running (daemon started without
// --device-id?)".
std::expected<PeripheralHandle, rpc::RpcError> require_peripheral(const state::DaemonState& state);
// The report that releases every key, button and stick of `mode`: the all-zero keyboard-and-mouse
// report, or the gamepad's neutral report.
core::Bytes release_report(ble::DeviceMode mode);
// The `mode` member: -32602 "missing 'mode' (kbm|nspro|xbox360)" when absent or not a text,
// -32602 with the parser's text when no device mode.
std::expected<ble::DeviceMode, rpc::RpcError> read_mode_param(const nlohmann::json* mode);
// Hex text as users type it ("0x0a 0B"): "odd-length hex string" or
// "Invalid character 'z' at position 0" (position in the cleaned text).
std::expected<core::Bytes, std::string> decode_hex_param(std::string_view text);
// The JSON array of `args`: its texts, or -32602 "'args' entries must be strings".
std::expected<std::vector<std::string>, rpc::RpcError> collect_string_args(const nlohmann::json& args);

// The members of a word command (`peripheral.jc2`, `peripheral.macro`): `sub` lower-cased (empty
// when absent), `args` (-32602 "'args' must be an array of strings" when present and not an
// array) and `timeout_ms` (else `default_ms(sub)`), bounded at 2^40 ms so a deadline cannot wrap.
struct WordCommand {
  std::string sub;
  std::vector<std::string> args;
  std::chrono::milliseconds timeout{};
};
std::expected<WordCommand, rpc::RpcError> read_word_command(const nlohmann::json& params,
                                                            std::uint64_t (*default_ms)(std::string_view sub));

// --- Joy-Con 2 ------------------------------------------------------------------------------

// One Joy-Con 2 request and its ACK, whatever its status. The caller holds the exchange lock.
// Errors (-32000): "build JC2 packet: ...", "send JC2 info_tx: ...", "info_rx channel closed
// before JC2 ACK", "timeout waiting for JC2 ACK (sub=0x..) after {ms}ms".
asio::awaitable<std::expected<device_ondrel::client::Reply, rpc::RpcError>> jc2_request(
    const PeripheralHandle& handle, std::uint8_t sub_cmd, core::Bytes params, std::chrono::milliseconds timeout);

// Any request of the adapter client over the daemon's peripheral, its failures in the daemon's
// words for the request's channel as -32000 errors. The caller holds the exchange lock.
asio::awaitable<std::expected<device_ondrel::client::Reply, rpc::RpcError>> adapter_request(
    const PeripheralHandle& handle, device_ondrel::client::Request request, std::chrono::milliseconds timeout);

// `peripheral.jc2`: {sub, args, timeout_ms, current_mode}. A word it does not know is -32602
// with the usage text, before the peripheral is looked at.
asio::awaitable<Result> handle_jc2(std::shared_ptr<state::DaemonState> state, nlohmann::json params);

// `peripheral.macro`: {sub, args, timeout_ms}.
asio::awaitable<Result> handle_macro(std::shared_ptr<state::DaemonState> state, nlohmann::json params);

}  // namespace zv::ble_daemon::methods
