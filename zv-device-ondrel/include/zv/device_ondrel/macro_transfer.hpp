#pragma once
// The adapter's macro configuration moved by any carrier of the macro requests (INFO frames over
// BLE, MacroControl frames over USB): the info step, the blob read in chunks of at most 96 bytes
// (or the adapter's smaller max_chunk) and decoded, or a finalized and validated copy written
// as begin, 96-byte chunks and commit. The carrier performs one request at a time; its texts
// word the faults. Nothing is retried: the first failure ends the transfer.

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

inline constexpr std::uint8_t info = 0x20;
inline constexpr std::uint8_t read_chunk = 0x21;
inline constexpr std::uint8_t write_begin = 0x22;
inline constexpr std::uint8_t write_chunk = 0x23;
inline constexpr std::uint8_t commit = 0x24;
inline constexpr std::uint8_t reset = 0x25;
inline constexpr std::size_t chunk_limit = protocol::chunked_transfer::chunk_limit;

// The adapter's answer to one request; a status other than 0 is its refusal.
using Reply = protocol::chunked_transfer::Reply;
// A failed transfer: its text, and the carrier's device error when the carrier has one.
struct Failure {
  std::string text;
  std::optional<OndrelDeviceError> device;
  // The caller's configuration was refused before anything was sent.
  bool invalid_config = false;
};
using Exchange = protocol::chunked_transfer::Exchange<Failure>;

// "Ondrel macro info failed", "Ondrel macro commit failed", …: what a refused request did not do.
std::string_view failed_text(std::uint8_t sub);
// "{failed_text} (status=0x05)" for a refusal of the adapter.
std::string status_text(std::uint8_t sub, std::uint8_t status);

// How a carrier words the faults; each text is followed by the detail. Views of literals, as
// client::FailureTexts.
struct Texts {
  std::string_view info_decode;     // the codec's text of a refused info record
  std::string_view bad_chunk;       // "offset={} len={}" of a chunk that does not fit
  std::string_view blob_decode;     // the codec's text of a refused blob
  std::string_view invalid_config;  // the codec's text of a configuration refused before sending
  std::string (*refused)(std::uint8_t sub, std::uint8_t status) = &status_text;
};

// Every step as one macro request of the client's exchange, bounded by `limit`; a failure of the
// carrier reads as `texts` word it (its message without them).
Exchange steps(client::Exchange& exchange, std::chrono::milliseconds limit,
               const client::FailureTexts* texts = nullptr);

asio::awaitable<std::expected<protocol::ondrel_macro::OndrelMacroV1Config, Failure>> read_config(
    const Exchange& exchange, const Texts& texts);
// The caller's configuration is not changed. The payload of the commit's answer. With
// `fit_adapter_chunk` the info record is asked for first and the pieces are no larger than its
// max_chunk either (96 bytes when it names none or is refused).
asio::awaitable<std::expected<std::vector<std::uint8_t>, Failure>> write_config(
    const Exchange& exchange, const protocol::ondrel_macro::OndrelMacroV1Config& config, const Texts& texts,
    bool fit_adapter_chunk = false);
// The stored configuration cleared (one request).
asio::awaitable<std::expected<void, Failure>> reset_config(const Exchange& exchange, const Texts& texts);

}  // namespace zv::device_ondrel::macro_transfer
