#pragma once
// The adapter client's operations as the daemon's methods report them: a failure of an
// operation on the daemon's peripheral as the error the methods give, named by the request it
// belongs to.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>

namespace zv::ble_daemon::state {
class DaemonState;
}

namespace zv::ble_daemon::methods::transfer {

// The daemon's exchange lock, held for every adapter exchange of a call so that no other
// connection's request takes an acknowledgement of this one or splits its write. A wait given up
// (the call cancelled) is -32000 with the method's own words: "JC2 request cancelled", "mapping
// request cancelled", "macro request cancelled", "set mode cancelled", "send cancelled".
asio::awaitable<std::expected<core::AsyncMutex::Guard, rpc::RpcError>> exchange_lock(const state::DaemonState& st,
                                                                                     std::string_view cancelled);

// The daemon's words for a request that failed in the exchange, by its channel: "build JC2
// packet: …", "send JC2 info_tx: …", "timeout waiting for JC2 ACK (sub=0x..) after {ms}ms",
// "info_rx channel closed before JC2 ACK"; "Ondrel macro" in place of "JC2" for a macro request;
// for the mode change, its one INFO request, "build packet: …", "send info_tx: …", "timeout
// waiting for DEVICE_TYPE_WRITE_ACK after {ms}ms", "info_rx channel closed before
// DEVICE_TYPE_WRITE_ACK". Any other failure as the error's own message.
std::string exchange_text(const device_ondrel::OndrelDeviceError& error, const device_ondrel::client::Request& request);

// -32000: a refusal as "{refused}, status=0x{status:02x}" ("JC2 {NAME} failed" of the
// sub-command refused when `refused` is empty), a reply that does not decode as
// "decode mapping v7 info: …", "decode mapping v7: …" or "decode JC2 mapping: …" by the request it
// answers, a transfer fault as the BLE front ends word it, the exchange's failures as
// exchange_text words them.
rpc::RpcError worded(const device_ondrel::OndrelDeviceError& error,
                     const device_ondrel::client::RecordingExchange& sent, std::string_view refused = {});

// A failed macro transfer (zv/device_ondrel/macro_transfer.hpp): -32602 "invalid Ondrel macro
// for v0.12 firmware: …" for a configuration refused before sending; else -32000, a refusal as
// "Ondrel macro {step} failed, status=0x{status:02x}" of the request refused (a refused commit
// means the firmware does not run the macro: "target_not_implemented: v0.12 firmware executes
// KBM macros only"), a fault of the transfer as the BLE front ends word it, the exchange's
// failures as exchange_text words them.
rpc::RpcError macro_worded(const device_ondrel::OndrelDeviceError& error,
                           const device_ondrel::client::RecordingExchange& sent);

std::string hex2(std::uint8_t b);

}  // namespace zv::ble_daemon::methods::transfer
