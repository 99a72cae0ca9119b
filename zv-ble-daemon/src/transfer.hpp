#pragma once
// The adapter client's operations as the daemon's methods report them: a failure of an
// operation on the daemon's peripheral as the error the methods give, named by the request it
// belongs to.

#include <cstdint>
#include <string>
#include <string_view>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/device_ondrel/operations.hpp>

namespace zv::ble_daemon::methods::transfer {

// The exchange's own failures of a Joy-Con 2 request.
inline constexpr device_ondrel::client::FailureTexts jc2_texts{
    .unsendable = "build JC2 packet: {error}",
    .link = "send JC2 info_tx: {error}",
    .timed_out = "timeout waiting for JC2 ACK (sub=0x{code:02x}) after {ms}ms",
    .closed = "info_rx channel closed before JC2 ACK"};
// The faults of a v7 table transfer.
inline constexpr device_ondrel::operations::TransferTexts table_texts{
    .invalid_info = "invalid JC2 mapping v7 info: total_len={total_len} max_chunk={chunk}",
    .short_chunk = "short JC2 mapping v7 chunk",
    .bad_chunk = "bad JC2 mapping v7 chunk offset={offset} len={length}",
};

// -32000: a refusal as "{refused}, status=0x{status:02x}" ("JC2 {NAME} failed" of the
// sub-command refused when `refused` is empty), a reply that does not decode as
// "decode mapping v7 info: …", "decode mapping v7: …" or "decode JC2 mapping: …" by the request it
// answers, a transfer fault by its text, the exchange's failures in the words of `jc2_texts`.
rpc::RpcError worded(const device_ondrel::OndrelDeviceError& error, const device_ondrel::client::RecordingExchange& sent,
                     std::string_view refused = {});

// The exchange's own failures of a macro request.
inline constexpr device_ondrel::client::FailureTexts macro_texts{
    .unsendable = "build Ondrel macro packet: {error}",
    .link = "send Ondrel macro info_tx: {error}",
    .timed_out = "timeout waiting for Ondrel macro ACK (sub=0x{code:02x}) after {ms}ms",
    .closed = "info_rx channel closed before Ondrel macro ACK"};
// A failed macro transfer (zv/device_ondrel/macro_transfer.hpp): -32602 "invalid Ondrel macro
// for v0.12 firmware: …" for a configuration refused before sending; else -32000, a refusal as
// "Ondrel macro {step} failed, status=0x{status:02x}" of the request refused (a refused commit
// means the firmware does not run the macro: "target_not_implemented: v0.12 firmware executes
// KBM macros only"), a fault of the transfer by its text, the exchange's failures in the words of
// `macro_texts`.
rpc::RpcError macro_worded(const device_ondrel::OndrelDeviceError& error,
                           const device_ondrel::client::RecordingExchange& sent);

std::string hex2(std::uint8_t b);

}  // namespace zv::ble_daemon::methods::transfer
