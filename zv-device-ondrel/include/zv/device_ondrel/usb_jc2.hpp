#pragma once
// Joy-Con 2 control over the adapter's USB vendor channel: JC2 frames
// (protocol::jc2::encode_command_frame, [sub-command][parameters]) travel as the payload of
// Jc2Control requests and follow the exchange of usb_control.hpp. A command is answered by an
// Ack that names the acknowledged kind, a query by an Ack or a Jc2Event whose payload is the
// reply record; a Nack is the Rejected error.
//
// Every reply is matched to its request by sequence number: a stray Ack or event meant for
// another request never answers a chunk, a commit or a query. Each request is bounded by the
// whole time limit on its own, so the steps of a chunked transfer each get the full limit.

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/device_ondrel/error.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::device_ondrel::usb_control {

// The largest piece of a v7 table in one chunk request, both ways.
using operations::mapping_v7_chunk_limit;

// Sends the frame; the kind the Ack names. An Ack whose payload does not name a kind is the
// Protocol error.
asio::awaitable<DeviceResult<UsbMessageKind>> send_jc2_control(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                               std::vector<std::uint8_t> frame);
// Sends the frame; the kind the Ack names, Jc2Control when its payload does not say. The steps
// of the mapping transfers.
asio::awaitable<DeviceResult<UsbMessageKind>> jc2_command(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                          std::vector<std::uint8_t> frame);
// Sends the frame; the payload of the Ack or Jc2Event that answers it.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_query(UsbControlClient& client,
                                                                   std::chrono::nanoseconds limit,
                                                                   std::vector<std::uint8_t> frame);

// The status snapshot (frame [0x03]); a reply that does not decode is the Jc2Protocol error.
asio::awaitable<DeviceResult<protocol::jc2::Jc2Status>> query_jc2_status(UsbControlClient& client,
                                                                         std::chrono::nanoseconds limit);
// The left and right parser families (frame [0x13]).
asio::awaitable<DeviceResult<protocol::jc2::Jc2Families>> query_jc2_family(UsbControlClient& client,
                                                                           std::chrono::nanoseconds limit);
// Passthrough of raw Joy-Con 2 data on or off (frame [0x09][1|0]).
asio::awaitable<DeviceResult<UsbMessageKind>> set_jc2_passthrough(UsbControlClient& client, bool enabled,
                                                                  std::chrono::nanoseconds limit);

// The legacy 45-byte record (frame [0x07]); a short reply or a wrong byte sum is Jc2Protocol.
asio::awaitable<DeviceResult<protocol::jc2::Jc2MappingConfig>> read_jc2_mapping(UsbControlClient& client,
                                                                                std::chrono::nanoseconds limit);
// Converts the JSON value (object or array form) to the record, restamps its checksum and
// sends [0x08][45 bytes]. A value that does not convert is InfoParse "invalid mapping JSON: …"
// and nothing is sent.
asio::awaitable<DeviceResult<UsbMessageKind>> write_jc2_mapping(UsbControlClient& client,
                                                                std::chrono::nanoseconds limit,
                                                                const nlohmann::json& mapping);

// The v7 table: MAPPING_V7_INFO, then chunks of at most min(max_chunk, 96) bytes whose replies
// must echo the offset and length asked for, then the decoded blob. A fault of the transfer is
// InfoParse ("short JC2 mapping v7 chunk", "bad JC2 mapping v7 chunk: offset=… len=…"); a blob
// the codec refuses is Jc2Protocol. Nothing follows a failed step.
asio::awaitable<DeviceResult<protocol::jc2::Jc2MappingV7Config>> read_mapping_v7(UsbControlClient& client,
                                                                                 std::chrono::nanoseconds limit);
// A finalized copy as begin [len][crc16], 96-byte chunks in order, and commit; the kind the
// commit's Ack names. The first failing step ends it, and no commit follows a failure.
asio::awaitable<DeviceResult<UsbMessageKind>> write_mapping_v7(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                               const protocol::jc2::Jc2MappingV7Config& table);

// The IMU settings records. A SET sends the whole record and returns the one the adapter holds
// afterwards (its reply); a reply shorter than the record is Jc2Protocol.
asio::awaitable<DeviceResult<protocol::jc2::ImuGestureConfig>> query_imu_gesture_config(UsbControlClient& client,
                                                                                        std::chrono::nanoseconds limit);
asio::awaitable<DeviceResult<protocol::jc2::ImuGestureConfig>> set_imu_gesture_config(
    UsbControlClient& client, std::chrono::nanoseconds limit, const protocol::jc2::ImuGestureConfig& config);
asio::awaitable<DeviceResult<protocol::jc2::ImuAimConfig>> query_imu_aim_config(UsbControlClient& client,
                                                                                std::chrono::nanoseconds limit);
asio::awaitable<DeviceResult<protocol::jc2::ImuAimConfig>> set_imu_aim_config(
    UsbControlClient& client, std::chrono::nanoseconds limit, const protocol::jc2::ImuAimConfig& config);
asio::awaitable<DeviceResult<protocol::jc2::ImuMouseConfig>> query_imu_mouse_config(UsbControlClient& client,
                                                                                    std::chrono::nanoseconds limit);
asio::awaitable<DeviceResult<protocol::jc2::ImuMouseConfig>> set_imu_mouse_config(
    UsbControlClient& client, std::chrono::nanoseconds limit, const protocol::jc2::ImuMouseConfig& config);

}  // namespace zv::device_ondrel::usb_control
