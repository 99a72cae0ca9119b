#include <zv/device_ondrel/usb_jc2.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/protocol/chunked_transfer.hpp>

namespace zv::device_ondrel::usb_control {

namespace j = zv::protocol::jc2;
namespace ou = zv::protocol::ondrel_usb;
namespace ct = zv::protocol::chunked_transfer;
using Sub = j::Jc2SubCommand;

namespace {

bool is_ack(const OndrelUsbFrame& f) { return f.kind == UsbMessageKind::Ack; }
bool is_query_reply(const OndrelUsbFrame& f) {
  return f.kind == UsbMessageKind::Ack || f.kind == UsbMessageKind::Jc2Event;
}

// One Jc2Control request and the frame with its sequence number that `accept` takes.
asio::awaitable<DeviceResult<OndrelUsbFrame>> jc2_exchange(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                           std::vector<std::uint8_t> frame, ReplyFilter accept) {
  auto rx = client.link().subscribe();
  auto seq = co_await send_request(client, UsbMessageKind::Jc2Control, std::move(frame));
  if (!seq) co_return std::unexpected(seq.error());
  co_return co_await wait_reply(client, rx, *seq, limit, std::move(accept));
}

std::vector<std::uint8_t> frame_of(Sub sub, std::span<const std::uint8_t> params = {}) {
  return j::encode_command_frame(sub, params);
}

// Jc2Control requests as the steps of a chunked transfer: the payload of the reply `accept`
// takes; a refusal is a Nack (the Rejected error), never a status.
ct::Exchange<OndrelDeviceError> transfer_steps(UsbControlClient& client, std::chrono::nanoseconds limit,
                                               ReplyFilter accept) {
  return [&client, limit, accept](std::uint8_t sub,
                                  std::vector<std::uint8_t> params) -> asio::awaitable<DeviceResult<ct::Reply>> {
    auto reply = co_await jc2_exchange(client, limit, j::encode_command_frame(sub, params), accept);
    if (!reply) co_return std::unexpected(reply.error());
    co_return ct::Reply{0, std::move(reply->payload)};
  };
}

OndrelDeviceError transfer_error(ct::Failure<OndrelDeviceError> failure) {
  if (auto* carrier = std::get_if<OndrelDeviceError>(&failure)) return std::move(*carrier);
  const auto& f = std::get<ct::Fault>(failure);
  if (f.kind == ct::Fault::Kind::bad_chunk)
    return info_parse_error(fmt::format("bad JC2 mapping v7 chunk: offset={} len={}", f.offset, f.length));
  // A refusal over USB is a Nack, the carrier's error: what is left is an answer without echo.
  return info_parse_error("short JC2 mapping v7 chunk");
}

// A query whose reply one of the codec's decoders reads.
template <class Record>
asio::awaitable<DeviceResult<Record>> decoded_query(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                    std::vector<std::uint8_t> frame,
                                                    j::Jc2Result<Record> (*decode)(std::span<const std::uint8_t>)) {
  auto payload = co_await jc2_query(client, limit, std::move(frame));
  if (!payload) co_return std::unexpected(payload.error());
  auto r = decode(*payload);
  if (!r) co_return std::unexpected(jc2_protocol_error(r.error()));
  co_return std::move(*r);
}

}  // namespace

OndrelDeviceError jc2_protocol_error(j::Jc2ProtocolError e) {
  OndrelDeviceError out;
  out.kind = OndrelDeviceError::Kind::Jc2Protocol;
  out.jc2 = std::move(e);
  return out;
}

OndrelDeviceError info_parse_error(std::string text) {
  return OndrelDeviceError{.kind = OndrelDeviceError::Kind::InfoParse, .text = std::move(text)};
}

asio::awaitable<DeviceResult<UsbMessageKind>> send_jc2_control(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                               std::vector<std::uint8_t> frame) {
  auto ack = co_await jc2_exchange(client, limit, std::move(frame), is_ack);
  if (!ack) co_return std::unexpected(ack.error());
  auto kind = ou::parse_ack_payload(ack->payload);
  if (!kind) co_return std::unexpected(OndrelDeviceError::protocol(kind.error()));
  co_return *kind;
}

asio::awaitable<DeviceResult<UsbMessageKind>> jc2_command(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                          std::vector<std::uint8_t> frame) {
  auto ack = co_await jc2_exchange(client, limit, std::move(frame), is_ack);
  if (!ack) co_return std::unexpected(ack.error());
  auto kind = ou::parse_ack_payload(ack->payload);
  co_return kind ? *kind : UsbMessageKind::Jc2Control;
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_query(UsbControlClient& client,
                                                                   std::chrono::nanoseconds limit,
                                                                   std::vector<std::uint8_t> frame) {
  auto reply = co_await jc2_exchange(client, limit, std::move(frame), is_query_reply);
  if (!reply) co_return std::unexpected(reply.error());
  co_return std::move(reply->payload);
}

asio::awaitable<DeviceResult<j::Jc2Status>> query_jc2_status(UsbControlClient& client, std::chrono::nanoseconds limit) {
  co_return co_await decoded_query<j::Jc2Status>(client, limit, frame_of(Sub::QUERY_DETAIL), &j::parse_status_payload);
}

asio::awaitable<DeviceResult<j::Jc2Families>> query_jc2_family(UsbControlClient& client,
                                                               std::chrono::nanoseconds limit) {
  co_return co_await decoded_query<j::Jc2Families>(client, limit, frame_of(Sub::QUERY_DEVICE_FAMILY),
                                                   &j::Jc2Families::parse);
}

asio::awaitable<DeviceResult<UsbMessageKind>> set_jc2_passthrough(UsbControlClient& client, bool enabled,
                                                                  std::chrono::nanoseconds limit) {
  const std::uint8_t on[1]{static_cast<std::uint8_t>(enabled ? 1 : 0)};
  co_return co_await send_jc2_control(client, limit, frame_of(Sub::SET_PASSTHROUGH, on));
}

asio::awaitable<DeviceResult<j::Jc2MappingConfig>> read_jc2_mapping(UsbControlClient& client,
                                                                    std::chrono::nanoseconds limit) {
  co_return co_await decoded_query<j::Jc2MappingConfig>(client, limit, frame_of(Sub::READ_MAPPING),
                                                        &j::Jc2MappingConfig::parse_payload);
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_jc2_mapping(UsbControlClient& client,
                                                                std::chrono::nanoseconds limit,
                                                                const nlohmann::json& mapping) {
  auto record = j::Jc2MappingConfig::from_json_value(mapping);
  if (!record) co_return std::unexpected(info_parse_error("invalid mapping JSON: " + record.error().message));
  record->checksum = record->compute_checksum();
  const auto wire = record->copy_wire_bytes();
  co_return co_await jc2_command(client, limit, frame_of(Sub::WRITE_MAPPING, wire));
}

asio::awaitable<DeviceResult<j::Jc2MappingV7Config>> read_mapping_v7(UsbControlClient& client,
                                                                     std::chrono::nanoseconds limit) {
  auto info = co_await decoded_query<j::Jc2MappingV7Info>(client, limit, frame_of(Sub::MAPPING_V7_INFO),
                                                          &j::parse_mapping_v7_info);
  if (!info) co_return std::unexpected(info.error());
  const std::size_t chunk = std::min<std::size_t>(info->max_chunk, mapping_v7_chunk_limit);
  const std::size_t total = info->total_len;
  if (chunk == 0 || total == 0)
    co_return std::unexpected(info_parse_error(
        fmt::format("invalid JC2 mapping v7 info: total_len={} max_chunk={}", info->total_len, info->max_chunk)));
  const auto steps = transfer_steps(client, limit, is_query_reply);
  auto blob = co_await ct::read_blob(steps, std::to_underlying(Sub::READ_MAPPING_V7_CHUNK), total, chunk);
  if (!blob) co_return std::unexpected(transfer_error(std::move(blob.error())));
  auto table = j::Jc2MappingV7Config::parse(*blob);
  if (!table) co_return std::unexpected(jc2_protocol_error(table.error()));
  co_return std::move(*table);
}

asio::awaitable<DeviceResult<UsbMessageKind>> write_mapping_v7(UsbControlClient& client, std::chrono::nanoseconds limit,
                                                               const j::Jc2MappingV7Config& table) {
  auto copy = table;
  copy.finalize();
  const auto blob = copy.to_bytes();
  core::ByteWriter begin(4);
  begin.u16_le(static_cast<std::uint16_t>(blob.size())).u16_le(copy.crc16);
  auto begun = co_await jc2_command(client, limit, frame_of(Sub::WRITE_MAPPING_V7_BEGIN, begin.view()));
  if (!begun) co_return std::unexpected(begun.error());
  const auto steps = transfer_steps(client, limit, is_ack);
  auto sent =
      co_await ct::write_blob(steps, std::to_underlying(Sub::WRITE_MAPPING_V7_CHUNK), blob, mapping_v7_chunk_limit);
  if (!sent) co_return std::unexpected(transfer_error(std::move(sent.error())));
  co_return co_await jc2_command(client, limit, frame_of(Sub::WRITE_MAPPING_V7_COMMIT));
}

asio::awaitable<DeviceResult<j::ImuGestureConfig>> query_imu_gesture_config(UsbControlClient& client,
                                                                            std::chrono::nanoseconds limit) {
  co_return co_await decoded_query<j::ImuGestureConfig>(client, limit, frame_of(Sub::QUERY_IMU_GESTURE_CONFIG),
                                                        &j::parse_imu_gesture_config);
}

asio::awaitable<DeviceResult<j::ImuGestureConfig>> set_imu_gesture_config(UsbControlClient& client,
                                                                          std::chrono::nanoseconds limit,
                                                                          const j::ImuGestureConfig& config) {
  const auto bytes = config.to_bytes();
  co_return co_await decoded_query<j::ImuGestureConfig>(client, limit, frame_of(Sub::SET_IMU_GESTURE_CONFIG, bytes),
                                                        &j::parse_imu_gesture_config);
}

asio::awaitable<DeviceResult<j::ImuAimConfig>> query_imu_aim_config(UsbControlClient& client,
                                                                    std::chrono::nanoseconds limit) {
  co_return co_await decoded_query<j::ImuAimConfig>(client, limit, frame_of(Sub::QUERY_IMU_AIM_CONFIG),
                                                    &j::parse_imu_aim_config);
}

asio::awaitable<DeviceResult<j::ImuAimConfig>> set_imu_aim_config(UsbControlClient& client,
                                                                  std::chrono::nanoseconds limit,
                                                                  const j::ImuAimConfig& config) {
  const auto bytes = config.to_wire_bytes();
  co_return co_await decoded_query<j::ImuAimConfig>(client, limit, frame_of(Sub::SET_IMU_AIM_CONFIG, bytes),
                                                    &j::parse_imu_aim_config);
}

asio::awaitable<DeviceResult<j::ImuMouseConfig>> query_imu_mouse_config(UsbControlClient& client,
                                                                        std::chrono::nanoseconds limit) {
  co_return co_await decoded_query<j::ImuMouseConfig>(client, limit, frame_of(Sub::QUERY_IMU_MOUSE_CONFIG),
                                                      &j::parse_imu_mouse_config);
}

asio::awaitable<DeviceResult<j::ImuMouseConfig>> set_imu_mouse_config(UsbControlClient& client,
                                                                      std::chrono::nanoseconds limit,
                                                                      const j::ImuMouseConfig& config) {
  const auto bytes = config.to_wire_bytes();
  co_return co_await decoded_query<j::ImuMouseConfig>(client, limit, frame_of(Sub::SET_IMU_MOUSE_CONFIG, bytes),
                                                      &j::parse_imu_mouse_config);
}

}  // namespace zv::device_ondrel::usb_control
