#include "jc2_table.hpp"

#include <nlohmann/json.hpp>

#include <zv/device_ondrel/ble_host.hpp>
#include <zv/device_ondrel/client.hpp>
#include <zv/device_ondrel/operations.hpp>

#include "transfer.hpp"

namespace zv::ble_daemon::methods::jc2_table {

namespace ops = zv::device_ondrel::operations;
namespace adapter = zv::device_ondrel::client;
using nlohmann::json;
using rpc::RpcError;
using VoidResult = std::expected<void, RpcError>;

asio::awaitable<std::expected<V7, RpcError>> read_v7(const PeripheralHandle& p, std::chrono::milliseconds timeout) {
  device_ondrel::ble_host::PeripheralExchange carrier(p);
  adapter::RecordingExchange sent(carrier);
  auto table = co_await ops::read_mapping_v7(sent, timeout, transfer::table_texts);
  if (!table) co_return std::unexpected(transfer::worded(table.error(), sent));
  co_return std::move(*table);
}

// The pieces keep to the max_chunk the adapter reports: an adapter may refuse larger ones.
asio::awaitable<VoidResult> write_v7(const PeripheralHandle& p, const V7& config, std::chrono::milliseconds timeout) {
  device_ondrel::ble_host::PeripheralExchange carrier(p);
  adapter::RecordingExchange sent(carrier);
  auto done = co_await ops::write_mapping_v7(sent, config, timeout, transfer::table_texts, ops::WriteChunks::adapter_max);
  if (!done) co_return std::unexpected(transfer::worded(done.error(), sent));
  co_return VoidResult{};
}

asio::awaitable<VoidResult> reset_v7(const PeripheralHandle& p, std::chrono::milliseconds timeout) {
  device_ondrel::ble_host::PeripheralExchange carrier(p);
  adapter::RecordingExchange sent(carrier);
  auto done = co_await ops::reset_mapping_v7(sent, timeout);
  if (!done) co_return std::unexpected(transfer::worded(done.error(), sent));
  co_return VoidResult{};
}

json mapping_reply(std::string action, const V7& table) {
  json r = json::object();
  r["ok"] = true;
  r["action"] = std::move(action);
  r["schema"] = "v0.07";
  r["stab_sensitivity"] = table.imu_stab_sensitivity();
  r["imu_mouse_sensitivity"] = table.imu_mouse_sensitivity();
  r["punch_combo_window_level"] = table.punch_combo_window_level();
  r["punch_haptic"] = std::string(table.punch_haptic());
  r["mapping"] = table.to_json_value();
  return r;
}

}  // namespace zv::ble_daemon::methods::jc2_table
