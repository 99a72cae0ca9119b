#pragma once
// The adapter's v7 Joy-Con 2 mapping table over the daemon's peripheral, through the adapter
// client's table operations and the one table edit: read in chunks of the adapter's size,
// edited and written whole (MAPPING_V7_INFO, BEGIN, CHUNKs no larger than its max_chunk,
// COMMIT), reset, and shown. Every operation expects the caller to hold the exchange lock for
// its whole edit; the adapter's failures are the daemon's -32000 errors (transfer::worded), an
// edit's refusal is -32602.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble_daemon/methods.hpp>
#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/mapping_edit.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::ble_daemon::methods::jc2_table {

using V7 = protocol::jc2::Jc2MappingV7Config;

asio::awaitable<std::expected<V7, rpc::RpcError>> read_v7(const PeripheralHandle& p, std::chrono::milliseconds timeout);

// Where an edit runs: the peripheral's carrier, recording the last request for the wording of a
// failure, and the daemon's transfer (the call's timeout for every request, pieces of the
// adapter's max_chunk: an adapter may refuse larger ones).
struct Site {
  Site(const PeripheralHandle& p, std::chrono::milliseconds timeout);
  device_ondrel::ble_host::PeripheralExchange carrier;
  device_ondrel::client::RecordingExchange sent;
  device_ondrel::mapping_edit::Transfer transfer;
  rpc::RpcError worded(const device_ondrel::mapping_edit::Failure& failure) const;
};

// ok, action, schema, the IMU options and the table.
nlohmann::json mapping_reply(std::string action, const V7& table);
// ok and action.
nlohmann::json short_reply(std::string action);
// What an edit did: the table shown as "{action}_dry_run" or "{action}_readback", else `written`.
nlohmann::json edit_reply(const device_ondrel::mapping_edit::Outcome& outcome, std::string_view action,
                          nlohmann::json written);

}  // namespace zv::ble_daemon::methods::jc2_table
