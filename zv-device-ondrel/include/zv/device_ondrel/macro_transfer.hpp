#pragma once
// The adapter's macro configuration over any carrier of the macro requests (INFO frames over BLE,
// MacroControl frames over USB): MACRO_INFO, then the blob read in chunks of at most 96 bytes (or
// the adapter's smaller max_chunk) and decoded; a finalized and validated copy written as begin,
// chunks and commit; the stored macros cleared. Each request is bounded by the whole limit on its
// own; nothing is retried, and the first failure ends the operation.
//
// Errors: the carrier's own (Timeout, Link, Closed, Unsendable; a USB Nack is Rejected);
// MacroRejected with the status of a request the adapter refused, which is the last request a
// client::RecordingExchange passed on; InfoParse with the text `Texts` gives a record, chunk or
// blob that does not read; FirmwareIncompatible with `Texts::invalid_config` and the codec's text
// for a configuration refused before anything is sent. A front end words them with
// `failure_text` and its own texts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/protocol/chunked_transfer.hpp>
#include <zv/protocol/ondrel_macro.hpp>

namespace zv::device_ondrel::macro_transfer {

using protocol::ondrel_macro::MacroSubCommand;
using protocol::ondrel_macro::OndrelMacroV1Config;
using std::chrono::milliseconds;

inline constexpr std::size_t chunk_limit = protocol::chunked_transfer::chunk_limit;

// How a front end words the faults of a transfer. Named fields: {total_len} of the info and
// {chunk}, the piece size taken from it, in invalid_info; {offset} and {length} as the answer
// echoed them in bad_chunk. The decode texts and invalid_config are followed by the codec's
// text. Views of literals, as client::FailureTexts; the defaults are the BLE front ends' words.
struct Texts {
  std::string_view info_decode = "decode Ondrel macro info: ";
  std::string_view invalid_info = "invalid Ondrel macro info: total_len={total_len} max_chunk={chunk}";
  std::string_view short_chunk = "short Ondrel macro chunk";
  std::string_view bad_chunk = "bad Ondrel macro chunk offset={offset} len={length}";
  std::string_view blob_decode = "decode Ondrel macro v1: ";
  std::string_view invalid_config = "invalid Ondrel macro for v0.12 firmware: ";
};
// Named, so that no call builds a temporary of it: GCC 12 destroys a braced temporary bound to a
// coroutine's reference parameter twice.
inline constexpr Texts ble_texts{};

// The pieces a write is cut into.
enum class WritePieces : std::uint8_t {
  fixed,  // 96 bytes each, the last holding the rest; nothing else is asked
  // MACRO_INFO first, then no piece above the max_chunk it names (96 when it names none, is
  // refused or does not read): for an adapter that refuses larger pieces
  adapter_max,
};

asio::awaitable<DeviceResult<OndrelMacroV1Config>> read_macro_config(client::Exchange& exchange, milliseconds limit,
                                                                     const Texts& texts = ble_texts);
// The caller's configuration is not changed. The payload of the commit's answer.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_macro_config(client::Exchange& exchange,
                                                                            const OndrelMacroV1Config& config,
                                                                            milliseconds limit,
                                                                            const Texts& texts = ble_texts,
                                                                            WritePieces pieces = WritePieces::fixed);
// RESET_MACRO: no macro stored any more; the payload of its answer.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> reset_macro_config(client::Exchange& exchange,
                                                                            milliseconds limit);

// How the configuration a front end writes meets the adapter's.
enum class Store : std::uint8_t {
  replace,  // written as it is
  // the adapter's configuration read first, the new macros merged into it
  // (protocol::ondrel_macro::merge_macro_configs, which keeps the adapter's capability bits)
  merge,
};
// A failed store: the operation's error (the recording exchange's last request is the one that
// failed), or the merge's refusal with the codec's text.
struct StoreFailure {
  std::optional<OndrelDeviceError> device;
  std::string merge;
};
// `incoming` written whole as `how` says, then with `readback` the configuration read back (none
// without). A read for the merge that fails ends the store before anything is written, so no
// macro the adapter holds is lost to a configuration that does not hold it.
asio::awaitable<std::expected<std::optional<OndrelMacroV1Config>, StoreFailure>> store_macros(
    client::Exchange& exchange, const OndrelMacroV1Config& incoming, Store how, bool readback, milliseconds limit,
    const Texts& texts = ble_texts, WritePieces pieces = WritePieces::fixed);

// What a refused request did not do: "Ondrel macro info failed", "Ondrel macro commit failed", …
std::string_view refused_text(std::uint8_t sub);
// "{refused_text} (status=0x05)"; a refused commit adds "; target_not_implemented means v0.12
// firmware executes KBM macros only".
std::string status_text(std::uint8_t sub, std::uint8_t status);
// A failed operation in a front end's words: a refusal as `refused` words the last request's
// sub-command and the status, a fault of the transfer or a refused configuration by its text, a
// failure of the carrier as `texts` word it for the last request.
std::string failure_text(const OndrelDeviceError& error, const client::RecordingExchange& sent,
                         const client::FailureTexts& texts,
                         std::string (*refused)(std::uint8_t sub, std::uint8_t status) = &status_text);

}  // namespace zv::device_ondrel::macro_transfer
