#pragma once
// The adapter's v7 Joy-Con 2 mapping table over the daemon's peripheral, through the adapter
// client's table operations: read in chunks of the adapter's size, written whole (MAPPING_V7_INFO,
// BEGIN, CHUNKs no larger than its max_chunk, COMMIT), reset, and shown. Every operation expects
// the caller to hold the exchange lock for its whole edit; its failures are the daemon's
// -32000 errors (transfer::worded).

#include <chrono>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble_daemon/methods.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::ble_daemon::methods::jc2_table {

using V7 = protocol::jc2::Jc2MappingV7Config;

asio::awaitable<std::expected<V7, rpc::RpcError>> read_v7(const PeripheralHandle& p, std::chrono::milliseconds timeout);
asio::awaitable<std::expected<void, rpc::RpcError>> write_v7(const PeripheralHandle& p, const V7& config,
                                                             std::chrono::milliseconds timeout);
asio::awaitable<std::expected<void, rpc::RpcError>> reset_v7(const PeripheralHandle& p, std::chrono::milliseconds timeout);
// ok, action, schema, the IMU options and the table.
nlohmann::json mapping_reply(std::string action, const V7& table);

}  // namespace zv::ble_daemon::methods::jc2_table
