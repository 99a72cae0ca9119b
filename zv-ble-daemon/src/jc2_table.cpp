#include "jc2_table.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/transfer.hpp>
#include <zv/device_ondrel/operations.hpp>

namespace zv::ble_daemon::methods::jc2_table {

namespace ops = zv::device_ondrel::operations;
namespace me = zv::device_ondrel::mapping_edit;
using nlohmann::json;
using rpc::RpcError;

asio::awaitable<std::expected<V7, RpcError>> read_v7(const PeripheralHandle& p, std::chrono::milliseconds timeout) {
  Site site(p, timeout);
  auto table = co_await ops::read_mapping_v7(site.sent, timeout);
  if (!table) co_return std::unexpected(transfer::worded(table.error(), site.sent));
  co_return std::move(*table);
}

Site::Site(const PeripheralHandle& p, std::chrono::milliseconds timeout)
    : carrier(p), sent(carrier), transfer{timeout} {}

RpcError Site::worded(const me::Failure& failure) const {
  if (const auto* refused = std::get_if<me::Refusal>(&failure)) return RpcError::invalid_params(refused->text);
  return transfer::worded(std::get<me::DeviceFailure>(failure).error, sent);
}

json mapping_reply(std::string action, const V7& table) {
  json r = short_reply(std::move(action));
  r["schema"] = "v0.07";
  r["stab_sensitivity"] = table.imu_stab_sensitivity();
  r["imu_mouse_sensitivity"] = table.imu_mouse_sensitivity();
  r["punch_combo_window_level"] = table.punch_combo_window_level();
  r["punch_haptic"] = std::string(table.punch_haptic());
  r["mapping"] = table.to_json_value();
  return r;
}

json short_reply(std::string action) {
  json r = json::object();
  r["ok"] = true;
  r["action"] = std::move(action);
  return r;
}

json edit_reply(const me::Outcome& outcome, std::string_view action, json written) {
  switch (outcome.kind) {
    case me::Outcome::Kind::dry_run:
      return mapping_reply(fmt::format("{}_dry_run", action), outcome.table);
    case me::Outcome::Kind::read_back:
      return mapping_reply(fmt::format("{}_readback", action), outcome.table);
    case me::Outcome::Kind::written:
      break;
  }
  return written;
}

}  // namespace zv::ble_daemon::methods::jc2_table
