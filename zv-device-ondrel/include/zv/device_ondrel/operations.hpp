#pragma once
// The typed operations of the adapter client: each one is one or more requests over any
// `client::Exchange` (the BLE peripheral host, the USB vendor channel, the daemon's client) and
// the zv-protocol record read from the answer. A carrier refuses with its own error (a USB Nack
// is Rejected); an acknowledgement whose status is not 0 is the adapter's refusal: an INFO record
// carries its status for the caller to judge, a Joy-Con 2 request fails with Jc2Rejected and the
// status as its code. The chunked steps of a table transfer each get the whole limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/error.hpp>
#include <zv/protocol/chunked_transfer.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>
#include <zv/protocol/ondrel_binding.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::device_ondrel::operations {

using client::Exchange;
using std::chrono::milliseconds;

// --- INFO messages -------------------------------------------------------------------------------

// The record of an INFO request's acknowledgement; a payload it does not read is InfoParse
// "short {record name} payload: {hex}". The record's status is the adapter's answer.
asio::awaitable<DeviceResult<protocol::ondrel_info::OndrelStatusAck>> status(Exchange& exchange, milliseconds limit);
asio::awaitable<DeviceResult<protocol::ondrel_info::DeviceTypeReadAck>> device_type(Exchange& exchange,
                                                                                    milliseconds limit);
// ONDREL_REBOOT_REQ with the delay in seconds: the acknowledgement's record, none when the
// acknowledgement is empty (it neither accepts nor refuses; a front end judges it).
asio::awaitable<DeviceResult<std::optional<protocol::ondrel_info::OndrelRebootAck>>> reboot(Exchange& exchange,
                                                                                           std::uint8_t delay,
                                                                                           milliseconds limit);

// --- Mode change and DFU entry -------------------------------------------------------------------

// What answers a mode change: the acknowledgement, or the reboot request the adapter may send in
// its place.
using ModeAnswer = std::variant<protocol::ondrel_info::DeviceTypeWriteAck, protocol::ondrel_info::RebootReq>;
// DEVICE_TYPE_WRITE_REQ with the mode's wire byte. The acknowledgement's status is the adapter's
// answer (0xFF when it is empty); a reboot request without its reason is InfoParse.
asio::awaitable<DeviceResult<ModeAnswer>> set_mode(Exchange& exchange, zv::ble::DeviceMode mode, milliseconds limit);
// DFU_REQ with the entry metadata: the acknowledgement (status 0xFF when empty). Frames of other
// types before it are passed over, the reboot request among them.
asio::awaitable<DeviceResult<protocol::ondrel_info::DfuAck>> enter_dfu(Exchange& exchange,
                                                                       std::span<const std::uint8_t> metadata,
                                                                       milliseconds limit);
// The reboot request the adapter sends after acknowledging the exchange's last request
// (`Exchange::follow_up`); one without its reason is InfoParse.
asio::awaitable<DeviceResult<protocol::ondrel_info::RebootReq>> reboot_request(Exchange& exchange, milliseconds limit);

// DFU_CONTROL_REQ to an adapter in persistent Peripheral DFU mode, with the command and its
// body: the acknowledgement, its status the adapter's answer. One cut before its echo is
// InfoParse "short DFU control ACK payload: {hex}".
asio::awaitable<DeviceResult<protocol::ondrel_binding::Ack>> dfu_control(Exchange& exchange, std::uint8_t command,
                                                                         std::vector<std::uint8_t> body,
                                                                         milliseconds limit);

// --- Joy-Con 2 ------------------------------------------------------------------------------------

// Any sub-command: the acknowledgement's payload after the echo (over USB, the Ack or event
// payload); a non-zero status is Jc2Rejected.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_command(Exchange& exchange,
                                                                     protocol::jc2::Jc2SubCommand sub,
                                                                     std::span<const std::uint8_t> params,
                                                                     milliseconds limit);
// A sub-command that asks for a record (a query, an IMU setting): the record's bytes, which
// over USB may come as a Jc2Event.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_query(Exchange& exchange, protocol::jc2::Jc2SubCommand sub,
                                                                   std::span<const std::uint8_t> params,
                                                                   milliseconds limit);
// The status snapshot (QUERY_DETAIL); a reply that does not decode is Jc2Protocol.
asio::awaitable<DeviceResult<protocol::jc2::Jc2Status>> jc2_status(Exchange& exchange, milliseconds limit);
// The left and right parser families.
asio::awaitable<DeviceResult<protocol::jc2::Jc2Families>> jc2_families(Exchange& exchange, milliseconds limit);
// Passthrough of raw Joy-Con 2 data on or off; the acknowledgement's payload.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> set_passthrough(Exchange& exchange, bool enabled,
                                                                         milliseconds limit);

// The IMU settings records (ImuGestureConfig, ImuAimConfig, ImuMouseConfig). A set sends the
// whole record and returns the one the adapter holds afterwards (its reply); a reply shorter
// than the record is Jc2Protocol.
template <class Record>
asio::awaitable<DeviceResult<Record>> imu_settings(Exchange& exchange, milliseconds limit);
template <class Record>
asio::awaitable<DeviceResult<Record>> set_imu_settings(Exchange& exchange, const Record& record, milliseconds limit);

// The legacy 45-byte record; a short reply or a wrong byte sum is Jc2Protocol.
asio::awaitable<DeviceResult<protocol::jc2::Jc2MappingConfig>> read_mapping(Exchange& exchange, milliseconds limit);
// Sends the record as it stands (its checksum as the caller set it); the acknowledgement's payload.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_mapping(Exchange& exchange,
                                                                       const protocol::jc2::Jc2MappingConfig& record,
                                                                       milliseconds limit);
// Converts the JSON value (object or array form) to the record, restamps its checksum and sends
// it; the acknowledgement's payload. A value that does not convert is InfoParse
// "invalid mapping JSON: …" and nothing is sent.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_mapping(Exchange& exchange,
                                                                       const nlohmann::json& mapping,
                                                                       milliseconds limit);

// The largest piece of a v7 table in one chunk request, both ways.
inline constexpr std::size_t mapping_v7_chunk_limit = protocol::chunked_transfer::chunk_limit;
// The v7 table: MAPPING_V7_INFO, then chunks of at most min(max_chunk, 96) bytes whose replies
// must echo the offset and length asked for, then the decoded blob. An info of no length, of no
// chunk size or longer than the largest table is the Transfer fault invalid_info and nothing
// more is asked; a fault of the transfer is short_chunk or bad_chunk; a blob the codec refuses
// is Jc2Protocol. Nothing follows a failed step.
asio::awaitable<DeviceResult<protocol::jc2::Jc2MappingV7Config>> read_mapping_v7(Exchange& exchange,
                                                                                 milliseconds limit);
// The same, with the max_chunk of the info it asked: a write of the table edited from it takes
// its pieces from that answer rather than asking the info again.
struct MappingV7Read {
  protocol::jc2::Jc2MappingV7Config table;
  std::uint8_t max_chunk = 0;
};
asio::awaitable<DeviceResult<MappingV7Read>> read_mapping_v7_with_info(Exchange& exchange, milliseconds limit);
// MAPPING_V7_INFO first (unless `max_chunk` is the one the table's read just got), then a
// finalized copy as begin [len][crc16], the chunks in order in pieces of min(max_chunk, 96) (an
// adapter may refuse a piece larger than the max_chunk it reports), and commit; the commit's
// acknowledgement payload. The info's refusal (Jc2Rejected) or a reply that does not decode
// (Jc2Protocol) ends the write before its begin; the first failing step ends it, and no commit
// follows a failure.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_mapping_v7(
    Exchange& exchange, const protocol::jc2::Jc2MappingV7Config& table, milliseconds limit,
    std::optional<std::uint8_t> max_chunk = std::nullopt);
// RESET_MAPPING_V7: the adapter's default table again; the acknowledgement's payload.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> reset_mapping_v7(Exchange& exchange, milliseconds limit);

// A codec error as the device error that carries it.
OndrelDeviceError jc2_protocol_error(protocol::jc2::Jc2ProtocolError e);
// A record the answer does not hold, as the InfoParse error with its text.
OndrelDeviceError info_parse_error(std::string text);
// A failed chunked transfer of `table` as the device error: the carrier's own as it came, the
// adapter's refusal as its channel says one (Jc2Rejected, MacroRejected), a chunk's answer the
// transfer refused as the Transfer fault short_chunk or bad_chunk.
OndrelDeviceError transfer_error(TransferFault::Table table,
                                 protocol::chunked_transfer::Failure<OndrelDeviceError> failure);

}  // namespace zv::device_ondrel::operations
