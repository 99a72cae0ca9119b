#include "jc2_table.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "transfer.hpp"

namespace zv::ble_daemon::methods::jc2_table {

using nlohmann::json;
using rpc::RpcError;
using VoidResult = std::expected<void, RpcError>;


// The JC2 exchange as a transfer step: the request built, sent and its ACK awaited. The caller
// holds the exchange lock.
transfer::Exchange jc2_exchange(const PeripheralHandle& p, std::chrono::milliseconds timeout) {
  return [p, timeout](std::uint8_t sub, core::Bytes params) -> asio::awaitable<std::expected<transfer::Ack, RpcError>> {
    co_return co_await jc2_request(p, sub, std::move(params), timeout);
  };
}

namespace {
struct V7Info {
  std::uint16_t total_len = 0;
  std::uint8_t chunk = 0;  // max_chunk clamped to 96
};
}  // namespace

namespace {

asio::awaitable<std::expected<V7Info, RpcError>> read_v7_info(const transfer::Exchange& x) {
  auto ack = co_await transfer::checked(x, 13, {}, "JC2 MAPPING_V7_INFO failed");
  if (!ack) co_return std::unexpected(ack.error());
  auto info = protocol::jc2::parse_mapping_v7_info(ack->payload);
  if (!info) co_return std::unexpected(RpcError::failed("decode mapping v7 info: " + info.error().message()));
  const std::uint8_t chunk = std::min<std::uint8_t>(info->max_chunk, 96);
  if (info->total_len < 1 || info->total_len > 1184 || chunk < 1)
    co_return std::unexpected(RpcError::failed("invalid JC2 mapping v7 info: total_len=" + std::to_string(info->total_len) +
                                         " max_chunk=" + std::to_string(chunk)));
  co_return V7Info{info->total_len, chunk};
}

}  // namespace

asio::awaitable<std::expected<V7, RpcError>> read_v7(const PeripheralHandle& p, std::chrono::milliseconds timeout) {
  const auto x = jc2_exchange(p, timeout);
  auto info = co_await read_v7_info(x);
  if (!info) co_return std::unexpected(info.error());
  const transfer::ReadTexts texts{"JC2 READ_MAPPING_V7_CHUNK failed", "short JC2 mapping v7 chunk", "bad JC2 mapping v7 chunk"};
  auto blob = co_await transfer::read_chunks(x, 14, info->total_len, info->chunk, texts);
  if (!blob) co_return std::unexpected(blob.error());
  auto table = V7::parse(*blob);
  if (!table) co_return std::unexpected(RpcError::failed("decode mapping v7: " + table.error().message()));
  co_return std::move(*table);
}

// Chunks no larger than the adapter's reported max_chunk (at most 96): the write asks
// MAPPING_V7_INFO first. The caller holds the exchange lock.
asio::awaitable<VoidResult> write_v7(const PeripheralHandle& p, const V7& config, std::chrono::milliseconds timeout) {
  V7 copy = config;
  copy.finalize();
  const auto bytes = copy.to_bytes();
  const core::Bytes blob(bytes.begin(), bytes.end());
  const auto x = jc2_exchange(p, timeout);
  auto info = co_await read_v7_info(x);
  if (!info) co_return std::unexpected(info.error());
  core::ByteWriter begin(4);
  begin.u16_le(static_cast<std::uint16_t>(blob.size())).u16_le(copy.crc16);
  auto b = co_await transfer::checked(x, 15, std::move(begin).take(), "JC2 WRITE_MAPPING_V7_BEGIN failed");
  if (!b) co_return std::unexpected(b.error());
  auto chunks = co_await transfer::write_chunks(x, 16, blob, info->chunk, "JC2 WRITE_MAPPING_V7_CHUNK failed");
  if (!chunks) co_return chunks;
  auto c = co_await transfer::checked(x, 17, {}, "JC2 WRITE_MAPPING_V7_COMMIT failed");
  if (!c) co_return std::unexpected(c.error());
  co_return VoidResult{};
}

json mapping_reply(std::string action, const V7& table) {
  auto option = [&](std::size_t i) { return table.reserved[i]; };
  auto sensitivity = [](std::uint8_t b) { return b == 0 ? 6 : b <= 11 ? b - 1 : 10; };
  const std::uint8_t combo = option(2);
  json r = json::object();
  r["ok"] = true;
  r["action"] = std::move(action);
  r["schema"] = "v0.07";
  r["stab_sensitivity"] = sensitivity(option(0));
  r["imu_mouse_sensitivity"] = sensitivity(option(1));
  r["punch_combo_window_level"] = combo == 0 ? 3 : (combo >= 2 && combo <= 6) ? combo - 1 : 5;
  r["punch_haptic"] = option(3) == 1 ? "off" : option(3) == 2 ? "short" : "long";
  r["mapping"] = table.to_json_value();
  return r;
}

asio::awaitable<VoidResult> reset_v7(const PeripheralHandle& p, std::chrono::milliseconds timeout) {
  const auto exchange = jc2_exchange(p, timeout);
  auto ack = co_await transfer::checked(exchange, 18, {}, "JC2 RESET_MAPPING_V7 failed");
  if (!ack) co_return std::unexpected(ack.error());
  co_return VoidResult{};
}

}  // namespace zv::ble_daemon::methods::jc2_table
