#include <zv/cli/ble_jc2/transfer.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/core/bytes.hpp>
#include <zv/protocol/chunked_transfer.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace pj = zv::protocol::jc2;
namespace out = zv::cli::output;
namespace ct = zv::protocol::chunked_transfer;
using Sub = pj::Jc2SubCommand;

namespace {


std::string name_of(std::uint8_t sub) {
  auto n = pj::sub_command_name(sub);
  return n ? std::string(*n) : fmt::format("0x{:02x}", sub);
}

}  // namespace

asio::awaitable<Jc2Result<Jc2Ack>> request(const PeripheralSite& site, const Jc2CommonArgs& common,
                                           std::uint8_t sub_command, std::span<const std::uint8_t> params, bool json) {
  auto done = co_await exchange_jc2_request(site, common, sub_command, core::Bytes(params.begin(), params.end()), json);
  if (!done) co_return std::unexpected(done.error());
  // The adapter answered: what it did stands even when stopping the peripheral failed.
  if (!done->stop_error.empty()) out::warn(done->stop_error);
  co_return std::move(done->ack);
}

asio::awaitable<Jc2Result<Jc2Ack>> request_ok(const PeripheralSite& site, const Jc2CommonArgs& common,
                                              std::uint8_t sub_command, std::span<const std::uint8_t> params,
                                              bool json) {
  auto ack = co_await request(site, common, sub_command, params, json);
  if (!ack) co_return ack;
  if (ack->status != 0) co_return std::unexpected(failed_status_message(name_of(sub_command), ack->status));
  co_return ack;
}

namespace {

// Each step of a chunked transfer as one request of its own.
ct::Exchange<std::string> transfer_steps(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  return [&site, &common, json](std::uint8_t sub,
                                std::vector<std::uint8_t> params) -> asio::awaitable<Jc2Result<ct::Reply>> {
    auto ack = co_await request(site, common, sub, params, json);
    if (!ack) co_return std::unexpected(ack.error());
    co_return ct::Reply{ack->status, std::move(ack->payload)};
  };
}

std::string transfer_text(ct::Failure<std::string> failure) {
  if (auto* carrier = std::get_if<std::string>(&failure)) return std::move(*carrier);
  const auto& f = std::get<ct::Fault>(failure);
  switch (f.kind) {
    case ct::Fault::Kind::refused:
      return failed_status_message(name_of(f.sub), f.status);
    case ct::Fault::Kind::short_chunk:
      return "short JC2 mapping v7 chunk";
    case ct::Fault::Kind::bad_chunk:
      return fmt::format("bad JC2 mapping v7 chunk offset={} len={}", f.offset, f.length);
  }
  return "short JC2 mapping v7 chunk";
}

}  // namespace

asio::awaitable<Jc2Result<pj::Jc2MappingConfig>> read_legacy_mapping(const PeripheralSite& site,
                                                                    const Jc2CommonArgs& common, bool json) {
  auto ack = co_await request_ok(site, common, std::to_underlying(Sub::READ_MAPPING), {}, json);
  if (!ack) co_return std::unexpected(ack.error());
  auto record = pj::Jc2MappingConfig::parse_payload(ack->payload);
  if (!record) co_return std::unexpected("decode mapping: " + record.error().message());
  co_return *record;
}

asio::awaitable<Jc2Result<pj::Jc2MappingConfig>> write_legacy_mapping(const PeripheralSite& site,
                                                                     const Jc2CommonArgs& common,
                                                                     const pj::Jc2MappingConfig& record, bool json) {
  const auto wire = record.copy_wire_bytes();
  auto ack = co_await request_ok(site, common, std::to_underlying(Sub::WRITE_MAPPING), wire, json);
  if (!ack) co_return std::unexpected(ack.error());
  auto back = co_await read_legacy_mapping(site, common, json);
  if (!back) co_return back;
  if (back->copy_wire_bytes() != wire) co_return std::unexpected(std::string("JC2 mapping readback did not match written config"));
  co_return back;
}

asio::awaitable<Jc2Result<pj::Jc2MappingV7Config>> read_mapping_v7(const PeripheralSite& site,
                                                                  const Jc2CommonArgs& common, bool json) {
  auto info_ack = co_await request_ok(site, common, std::to_underlying(Sub::MAPPING_V7_INFO), {}, json);
  if (!info_ack) co_return std::unexpected(info_ack.error());
  auto info = pj::parse_mapping_v7_info(info_ack->payload);
  if (!info) co_return std::unexpected("decode mapping v7 info: " + info.error().message());
  const std::size_t total = info->total_len;
  const std::size_t chunk = std::min<std::size_t>(info->max_chunk, pj::v7_max_chunk);
  if (total == 0 || total > pj::mapping_v7_max_len || info->max_chunk == 0)
    co_return std::unexpected(fmt::format("invalid JC2 mapping v7 info: total_len={} max_chunk={}", total, chunk));
  const auto steps = transfer_steps(site, common, json);
  auto blob = co_await ct::read_blob(steps, std::to_underlying(Sub::READ_MAPPING_V7_CHUNK), total, chunk);
  if (!blob) co_return std::unexpected(transfer_text(std::move(blob.error())));
  auto table = pj::Jc2MappingV7Config::parse(*blob);
  if (!table) co_return std::unexpected("decode mapping v7: " + table.error().message());
  co_return std::move(*table);
}

asio::awaitable<Jc2Result<void>> write_mapping_v7(const PeripheralSite& site, const Jc2CommonArgs& common,
                                                  const pj::Jc2MappingV7Config& table, bool json) {
  auto copy = table;
  copy.finalize();
  const auto blob = copy.to_bytes();
  core::ByteWriter begin(4);
  begin.u16_le(static_cast<std::uint16_t>(blob.size())).u16_le(copy.crc16);
  auto b = co_await request_ok(site, common, std::to_underlying(Sub::WRITE_MAPPING_V7_BEGIN), begin.view(), json);
  if (!b) co_return std::unexpected(b.error());
  const auto steps = transfer_steps(site, common, json);
  auto sent = co_await ct::write_blob(steps, std::to_underlying(Sub::WRITE_MAPPING_V7_CHUNK), blob, pj::v7_max_chunk);
  if (!sent) co_return std::unexpected(transfer_text(std::move(sent.error())));
  auto commit = co_await request_ok(site, common, std::to_underlying(Sub::WRITE_MAPPING_V7_COMMIT), {}, json);
  if (!commit) co_return std::unexpected(commit.error());
  co_return Jc2Result<void>{};
}

asio::awaitable<Jc2Result<void>> reset_mapping_v7(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  auto ack = co_await request_ok(site, common, std::to_underlying(Sub::RESET_MAPPING_V7), {}, json);
  if (!ack) co_return std::unexpected(ack.error());
  co_return Jc2Result<void>{};
}

namespace {
template <class Record>
asio::awaitable<Jc2Result<Record>> query(const PeripheralSite& site, const Jc2CommonArgs& common, Sub sub, bool json,
                                         pj::Jc2Result<Record> (*decode)(std::span<const std::uint8_t>),
                                         std::string_view what) {
  auto ack = co_await request_ok(site, common, std::to_underlying(sub), {}, json);
  if (!ack) co_return std::unexpected(ack.error());
  auto record = decode(ack->payload);
  if (!record) co_return std::unexpected(fmt::format("decode IMU {} config: {}", what, record.error().message()));
  co_return *record;
}
}  // namespace

asio::awaitable<Jc2Result<pj::ImuAimConfig>> query_imu_aim_config(const PeripheralSite& site,
                                                                  const Jc2CommonArgs& common, bool json) {
  return query<pj::ImuAimConfig>(site, common, Sub::QUERY_IMU_AIM_CONFIG, json, &pj::parse_imu_aim_config, "aim");
}
asio::awaitable<Jc2Result<pj::ImuMouseConfig>> query_imu_mouse_config(const PeripheralSite& site,
                                                                      const Jc2CommonArgs& common, bool json) {
  return query<pj::ImuMouseConfig>(site, common, Sub::QUERY_IMU_MOUSE_CONFIG, json, &pj::parse_imu_mouse_config,
                                   "mouse");
}
asio::awaitable<Jc2Result<pj::ImuGestureConfig>> query_imu_gesture_config(const PeripheralSite& site,
                                                                          const Jc2CommonArgs& common, bool json) {
  return query<pj::ImuGestureConfig>(site, common, Sub::QUERY_IMU_GESTURE_CONFIG, json,
                                     &pj::parse_imu_gesture_config, "gesture");
}

}  // namespace zv::cli::commands::ble::jc2
