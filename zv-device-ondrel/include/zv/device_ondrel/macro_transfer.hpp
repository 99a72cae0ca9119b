#pragma once
// The adapter's macro configuration over any carrier of the macro requests (INFO frames over BLE,
// MacroControl frames over USB): MACRO_INFO, then the blob read in chunks of at most 96 bytes (or
// the adapter's smaller max_chunk) and decoded; a finalized and validated copy written as begin,
// chunks and commit; the stored macros cleared. Each request is bounded by the whole limit on its
// own; nothing is retried, and the first failure ends the operation.
//
// Errors: the carrier's own (Timeout, Link, Closed, Unsendable; a USB Nack is Rejected);
// MacroRejected with the status of a request the adapter refused, which is the last request a
// client::RecordingExchange passed on; the Transfer fault (table macro) of an info, chunk or blob
// that does not read; FirmwareIncompatible with the codec's text for a configuration refused
// before anything is sent. Each front end words them (zv/adapter_words/failures.hpp).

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

// The pieces a write is cut into.
enum class WritePieces : std::uint8_t {
  fixed,  // 96 bytes each, the last holding the rest; nothing else is asked
  // MACRO_INFO first, then no piece above the max_chunk it names (96 when it names none, is
  // refused or does not read): for an adapter that refuses larger pieces
  adapter_max,
};

asio::awaitable<DeviceResult<OndrelMacroV1Config>> read_macro_config(client::Exchange& exchange, milliseconds limit);
// The caller's configuration is not changed. The payload of the commit's answer.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_macro_config(client::Exchange& exchange,
                                                                            const OndrelMacroV1Config& config,
                                                                            milliseconds limit,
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
    WritePieces pieces = WritePieces::fixed);

}  // namespace zv::device_ondrel::macro_transfer
