#include <zv/device_ondrel/operations.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>
#include <zv/protocol/chunked_transfer.hpp>

namespace zv::device_ondrel::operations {

namespace j = zv::protocol::jc2;
namespace oi = zv::protocol::ondrel_info;
namespace ct = zv::protocol::chunked_transfer;
using Sub = j::Jc2SubCommand;

namespace {

// The record an INFO payload holds.
template <class Record>
DeviceResult<Record> read_record(std::span<const std::uint8_t> payload) {
  auto record = Record::parse(payload);
  if (!record)
    return std::unexpected(
        info_parse_error(fmt::format("short {} payload: {}", Record::record_name, core::hex::encode(payload))));
  return std::move(*record);
}

// An INFO request without payload and the record its acknowledgement holds.
template <class Record>
asio::awaitable<DeviceResult<Record>> info_record(Exchange& exchange, std::uint8_t type, std::uint8_t ack,
                                                  milliseconds limit) {
  std::vector<std::uint8_t> none;
  auto reply = co_await client::info(exchange, type, ack, std::move(none), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return read_record<Record>(reply->payload);
}

OndrelDeviceError refusal(std::uint8_t status) {
  return OndrelDeviceError{.kind = OndrelDeviceError::Kind::Jc2Rejected,
                           .jc2_reject = static_cast<Jc2RejectCode>(status)};
}

// A Joy-Con 2 request, a command or one that asks for a record; a non-zero status is the
// adapter's refusal.
asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> ask(Exchange& exchange, Sub sub,
                                                             std::span<const std::uint8_t> params, milliseconds limit,
                                                             bool record) {
  client::Request request{.channel = client::Channel::jc2,
                          .code = std::to_underlying(sub),
                          .params = {params.begin(), params.end()},
                          .record = record};
  auto reply = co_await exchange.request(std::move(request), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (reply->status != 0) co_return std::unexpected(refusal(reply->status));
  co_return std::move(reply->payload);
}

// A Joy-Con 2 request whose reply one of the codec's decoders reads.
template <class Record>
asio::awaitable<DeviceResult<Record>> decoded(Exchange& exchange, Sub sub, std::span<const std::uint8_t> params,
                                              milliseconds limit,
                                              j::Jc2Result<Record> (*decode)(std::span<const std::uint8_t>)) {
  auto payload = co_await ask(exchange, sub, params, limit, true);
  if (!payload) co_return std::unexpected(std::move(payload.error()));
  auto r = decode(*payload);
  if (!r) co_return std::unexpected(jc2_protocol_error(r.error()));
  co_return std::move(*r);
}

// Each step of a table transfer as one Joy-Con 2 request, whatever its status; the steps of a
// read ask for records.
ct::Exchange<OndrelDeviceError> transfer_steps(Exchange& exchange, milliseconds limit, bool reading) {
  return [&exchange, limit, reading](std::uint8_t sub, std::vector<std::uint8_t> params) {
    return client::transfer_step(
        exchange, {.channel = client::Channel::jc2, .code = sub, .params = std::move(params), .record = reading},
        limit);
  };
}

// How each IMU settings record is asked for and set.
template <class Record>
struct ImuRecord;
template <>
struct ImuRecord<j::ImuGestureConfig> {
  static constexpr Sub query = Sub::QUERY_IMU_GESTURE_CONFIG;
  static constexpr Sub set = Sub::SET_IMU_GESTURE_CONFIG;
  static constexpr auto parse = &j::parse_imu_gesture_config;
};
template <>
struct ImuRecord<j::ImuAimConfig> {
  static constexpr Sub query = Sub::QUERY_IMU_AIM_CONFIG;
  static constexpr Sub set = Sub::SET_IMU_AIM_CONFIG;
  static constexpr auto parse = &j::parse_imu_aim_config;
};
template <>
struct ImuRecord<j::ImuMouseConfig> {
  static constexpr Sub query = Sub::QUERY_IMU_MOUSE_CONFIG;
  static constexpr Sub set = Sub::SET_IMU_MOUSE_CONFIG;
  static constexpr auto parse = &j::parse_imu_mouse_config;
};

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

OndrelDeviceError transfer_error(TransferFault::Table table, ct::Failure<OndrelDeviceError> failure) {
  if (auto* carrier = std::get_if<OndrelDeviceError>(&failure)) return std::move(*carrier);
  const auto& f = std::get<ct::Fault>(failure);
  switch (f.kind) {
    case ct::Fault::Kind::refused:
      return table == TransferFault::Table::macro ? OndrelDeviceError::macro_rejected(f.status) : refusal(f.status);
    case ct::Fault::Kind::bad_chunk:
      return OndrelDeviceError::transfer_fault(
          {.table = table, .kind = TransferFault::Kind::bad_chunk, .offset = f.offset, .length = f.length});
    case ct::Fault::Kind::short_chunk:
      break;
  }
  return OndrelDeviceError::transfer_fault({.table = table, .kind = TransferFault::Kind::short_chunk});
}

asio::awaitable<DeviceResult<oi::OndrelStatusAck>> status(Exchange& exchange, milliseconds limit) {
  co_return co_await info_record<oi::OndrelStatusAck>(exchange, oi::ONDREL_STATUS_REQ, oi::ONDREL_STATUS_ACK, limit);
}

asio::awaitable<DeviceResult<oi::DeviceTypeReadAck>> device_type(Exchange& exchange, milliseconds limit) {
  co_return co_await info_record<oi::DeviceTypeReadAck>(exchange, oi::DEVICE_TYPE_READ_REQ, oi::DEVICE_TYPE_READ_ACK,
                                                        limit);
}

asio::awaitable<DeviceResult<std::optional<oi::OndrelRebootAck>>> reboot(Exchange& exchange, std::uint8_t delay,
                                                                         milliseconds limit) {
  std::vector<std::uint8_t> payload{delay};
  auto reply = co_await client::info(exchange, oi::ONDREL_REBOOT_REQ, oi::ONDREL_REBOOT_ACK, std::move(payload), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // The record reads every payload but the empty one.
  auto ack = oi::OndrelRebootAck::parse(reply->payload);
  if (!ack) co_return std::nullopt;
  co_return *ack;
}

asio::awaitable<DeviceResult<ModeAnswer>> set_mode(Exchange& exchange, zv::ble::DeviceMode mode, milliseconds limit) {
  client::Request request{.channel = client::Channel::info,
                          .code = oi::DEVICE_TYPE_WRITE_REQ,
                          .params = {zv::ble::device_mode_wire(mode)},
                          .ack = oi::DEVICE_TYPE_WRITE_ACK,
                          .instead = oi::REBOOT_REQ};
  auto reply = co_await exchange.request(std::move(request), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  if (!reply->instead) co_return ModeAnswer{oi::DeviceTypeWriteAck{reply->status}};
  auto rebooting = read_record<oi::RebootReq>(reply->payload);
  if (!rebooting) co_return std::unexpected(std::move(rebooting.error()));
  co_return ModeAnswer{*rebooting};
}

asio::awaitable<DeviceResult<oi::DfuAck>> enter_dfu(Exchange& exchange, std::span<const std::uint8_t> metadata,
                                                    milliseconds limit) {
  std::vector<std::uint8_t> payload(metadata.begin(), metadata.end());
  auto reply = co_await client::info(exchange, oi::DFU_REQ, oi::DFU_ACK, std::move(payload), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return oi::DfuAck{reply->status};
}

asio::awaitable<DeviceResult<oi::RebootReq>> reboot_request(Exchange& exchange, milliseconds limit) {
  client::Request awaited{.channel = client::Channel::info, .ack = oi::REBOOT_REQ};
  auto reply = co_await exchange.follow_up(std::move(awaited), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return read_record<oi::RebootReq>(reply->payload);
}

asio::awaitable<DeviceResult<protocol::ondrel_binding::Ack>> dfu_control(Exchange& exchange, std::uint8_t command,
                                                                         std::vector<std::uint8_t> body,
                                                                         milliseconds limit) {
  client::Request request{.channel = client::Channel::dfu_control, .code = command, .params = std::move(body)};
  auto reply = co_await exchange.request(std::move(request), limit);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  const auto& p = reply->payload;
  if (p.size() < 2)
    co_return std::unexpected(info_parse_error("short DFU control ACK payload: " + core::hex::encode(p)));
  co_return protocol::ondrel_binding::Ack{.status = p[0], .command = p[1], .data = {p.begin() + 2, p.end()}};
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_command(Exchange& exchange, Sub sub,
                                                                     std::span<const std::uint8_t> params,
                                                                     milliseconds limit) {
  co_return co_await ask(exchange, sub, params, limit, false);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> jc2_query(Exchange& exchange, Sub sub,
                                                                   std::span<const std::uint8_t> params,
                                                                   milliseconds limit) {
  co_return co_await ask(exchange, sub, params, limit, true);
}

asio::awaitable<DeviceResult<j::Jc2Status>> jc2_status(Exchange& exchange, milliseconds limit) {
  co_return co_await decoded<j::Jc2Status>(exchange, Sub::QUERY_DETAIL, {}, limit, &j::parse_status_payload);
}

asio::awaitable<DeviceResult<j::Jc2Families>> jc2_families(Exchange& exchange, milliseconds limit) {
  co_return co_await decoded<j::Jc2Families>(exchange, Sub::QUERY_DEVICE_FAMILY, {}, limit, &j::Jc2Families::parse);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> set_passthrough(Exchange& exchange, bool enabled,
                                                                         milliseconds limit) {
  const std::uint8_t on[1]{static_cast<std::uint8_t>(enabled ? 1 : 0)};
  co_return co_await jc2_command(exchange, Sub::SET_PASSTHROUGH, on, limit);
}

template <class Record>
asio::awaitable<DeviceResult<Record>> imu_settings(Exchange& exchange, milliseconds limit) {
  co_return co_await decoded<Record>(exchange, ImuRecord<Record>::query, {}, limit, ImuRecord<Record>::parse);
}

template <class Record>
asio::awaitable<DeviceResult<Record>> set_imu_settings(Exchange& exchange, const Record& record, milliseconds limit) {
  const auto bytes = record.to_bytes();
  co_return co_await decoded<Record>(exchange, ImuRecord<Record>::set, bytes, limit, ImuRecord<Record>::parse);
}

template asio::awaitable<DeviceResult<j::ImuGestureConfig>> imu_settings(Exchange&, milliseconds);
template asio::awaitable<DeviceResult<j::ImuAimConfig>> imu_settings(Exchange&, milliseconds);
template asio::awaitable<DeviceResult<j::ImuMouseConfig>> imu_settings(Exchange&, milliseconds);
template asio::awaitable<DeviceResult<j::ImuGestureConfig>> set_imu_settings(Exchange&, const j::ImuGestureConfig&,
                                                                             milliseconds);
template asio::awaitable<DeviceResult<j::ImuAimConfig>> set_imu_settings(Exchange&, const j::ImuAimConfig&,
                                                                         milliseconds);
template asio::awaitable<DeviceResult<j::ImuMouseConfig>> set_imu_settings(Exchange&, const j::ImuMouseConfig&,
                                                                           milliseconds);

asio::awaitable<DeviceResult<j::Jc2MappingConfig>> read_mapping(Exchange& exchange, milliseconds limit) {
  co_return co_await decoded<j::Jc2MappingConfig>(exchange, Sub::READ_MAPPING, {}, limit,
                                                  &j::Jc2MappingConfig::parse_payload);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_mapping(Exchange& exchange,
                                                                       const nlohmann::json& mapping,
                                                                       milliseconds limit) {
  auto record = j::Jc2MappingConfig::from_json_value(mapping);
  if (!record) co_return std::unexpected(info_parse_error("invalid mapping JSON: " + record.error().message));
  record->checksum = record->compute_checksum();
  co_return co_await write_mapping(exchange, *record, limit);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_mapping(Exchange& exchange,
                                                                       const j::Jc2MappingConfig& record,
                                                                       milliseconds limit) {
  const auto wire = record.copy_wire_bytes();
  co_return co_await jc2_command(exchange, Sub::WRITE_MAPPING, wire, limit);
}

asio::awaitable<DeviceResult<j::Jc2MappingV7Config>> read_mapping_v7(Exchange& exchange, milliseconds limit) {
  auto read = co_await read_mapping_v7_with_info(exchange, limit);
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return std::move(read->table);
}

asio::awaitable<DeviceResult<MappingV7Read>> read_mapping_v7_with_info(Exchange& exchange, milliseconds limit) {
  auto info = co_await decoded<j::Jc2MappingV7Info>(exchange, Sub::MAPPING_V7_INFO, {}, limit, &j::Jc2MappingV7Info::parse);
  if (!info) co_return std::unexpected(info.error());
  const std::size_t chunk = std::min<std::size_t>(info->max_chunk, mapping_v7_chunk_limit);
  const std::size_t total = info->total_len;
  // No table is longer than its largest form: a longer length is a faulty info, not hundreds of
  // chunk requests.
  if (chunk == 0 || total == 0 || total > j::mapping_v7_max_len)
    co_return std::unexpected(OndrelDeviceError::transfer_fault(
        {.kind = TransferFault::Kind::invalid_info, .total_len = total, .max_chunk = info->max_chunk, .chunk = chunk}));
  const auto steps = transfer_steps(exchange, limit, true);
  auto blob = co_await ct::read_blob(steps, std::to_underlying(Sub::READ_MAPPING_V7_CHUNK), total, chunk);
  if (!blob) co_return std::unexpected(transfer_error(TransferFault::Table::mapping_v7, std::move(blob.error())));
  auto table = j::Jc2MappingV7Config::parse(*blob);
  if (!table) co_return std::unexpected(jc2_protocol_error(table.error()));
  co_return MappingV7Read{std::move(*table), info->max_chunk};
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> write_mapping_v7(Exchange& exchange,
                                                                          const j::Jc2MappingV7Config& table,
                                                                          milliseconds limit,
                                                                          std::optional<std::uint8_t> max_chunk) {
  if (!max_chunk) {
    auto info =
        co_await decoded<j::Jc2MappingV7Info>(exchange, Sub::MAPPING_V7_INFO, {}, limit, &j::Jc2MappingV7Info::parse);
    if (!info) co_return std::unexpected(info.error());
    max_chunk = info->max_chunk;
  }
  const std::size_t chunk = std::min<std::size_t>(*max_chunk, mapping_v7_chunk_limit);
  auto copy = table;
  copy.finalize();
  const auto blob = copy.to_bytes();
  core::ByteWriter begin(4);
  begin.u16_le(static_cast<std::uint16_t>(blob.size())).u16_le(copy.crc16);
  auto begun = co_await jc2_command(exchange, Sub::WRITE_MAPPING_V7_BEGIN, begin.view(), limit);
  if (!begun) co_return std::unexpected(std::move(begun.error()));
  const auto steps = transfer_steps(exchange, limit, false);
  auto sent = co_await ct::write_blob(steps, std::to_underlying(Sub::WRITE_MAPPING_V7_CHUNK), blob, chunk);
  if (!sent) co_return std::unexpected(transfer_error(TransferFault::Table::mapping_v7, std::move(sent.error())));
  co_return co_await jc2_command(exchange, Sub::WRITE_MAPPING_V7_COMMIT, {}, limit);
}

asio::awaitable<DeviceResult<std::vector<std::uint8_t>>> reset_mapping_v7(Exchange& exchange, milliseconds limit) {
  co_return co_await jc2_command(exchange, Sub::RESET_MAPPING_V7, {}, limit);
}

}  // namespace zv::device_ondrel::operations
