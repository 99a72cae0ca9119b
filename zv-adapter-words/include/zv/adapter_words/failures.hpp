#pragma once
// How the BLE front ends (the local session, the daemon, the one-shot `ble` commands) word the
// failures of the adapter client where they word them alike: the faults of a table moved in
// chunks and the failures of the macro transfers. The errors carry the data
// (zv/device_ondrel/error.hpp); what each front end words its own way (what a request awaited,
// a refusal named by its sub-command) it words itself and hands in here where the two meet. The
// USB commands show the error's own message().

#include <cstdint>
#include <string>
#include <string_view>

#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>

namespace zv::adapter_words {

// A request that failed in the exchange, with a front end's words for what it awaited:
// `timed_out` when no acknowledgement came within the limit, `closed` when the answers ended
// first; the encoder's text after `unsendable`, the link's after `link` (also for a run's
// peripheral that did not start or stop); any other failure as the error's own message.
std::string exchange_failure(const device_ondrel::OndrelDeviceError& error, std::string_view timed_out, std::string_view closed,
                             std::string_view unsendable = {}, std::string_view link = {});

// What a front end words an operation's failure by, every kind of error placed once: a Joy-Con 2
// refusal (named by the sub-command refused), a Joy-Con 2 reply that does not decode (by what it
// holds), a fault of a table moved in chunks, or any other failure (as the front end words the
// exchange's failures of the request). A front end's switch over it has no default.
enum class OperationFailure : std::uint8_t { jc2_refused, jc2_undecoded, transfer, other };
OperationFailure operation_failure(const device_ondrel::OndrelDeviceError& error);

// "invalid JC2 mapping v7 info: total_len=… max_chunk=…" (the piece size taken from the info),
// "short JC2 mapping v7 chunk", "bad JC2 mapping v7 chunk offset=… len=…"; for the macro blob
// the same with "Ondrel macro", and "decode Ondrel macro info: …", "decode Ondrel macro v1: …"
// with the codec's text.
std::string transfer_text(const device_ondrel::TransferFault& fault);

// What a refused macro request did not do, by its sub-command: "Ondrel macro info failed",
// "Ondrel macro commit failed", … ("Ondrel macro request failed" for another).
std::string_view macro_refused_text(std::uint8_t sub);
// "{macro_refused_text} (status=0x05)"; a refused commit adds "; target_not_implemented means
// v0.12 firmware executes KBM macros only".
std::string macro_status_text(std::uint8_t sub, std::uint8_t status);

// A front end's words for the exchange's own failures of `request`, and for a refused macro
// request.
using ExchangeWords = std::string (*)(const device_ondrel::OndrelDeviceError& error, const device_ondrel::client::Request& request);
using RefusalWords = std::string (*)(std::uint8_t sub, std::uint8_t status);

// A failed macro transfer: a refusal as `refused` words the last request's sub-command and the
// status, a fault of the transfer as transfer_text, a configuration the codec refused before
// sending as "invalid Ondrel macro for v0.12 firmware: {codec text}", anything else as
// `exchange` words it for the last request.
std::string macro_failure_text(const device_ondrel::OndrelDeviceError& error, const device_ondrel::client::RecordingExchange& sent,
                               ExchangeWords exchange, RefusalWords refused = &macro_status_text);

}  // namespace zv::adapter_words
