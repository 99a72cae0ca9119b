#pragma once
// The BLE daemon's messages: one compact JSON object per line, in both directions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/core/json_record.hpp>

namespace zv::ble_daemon::rpc {

struct RpcError {
  std::int32_t code = 0;
  std::string message;
  std::optional<nlohmann::json> data;

  static RpcError make(std::int32_t code, std::string message) { return {code, std::move(message), std::nullopt}; }
  static RpcError invalid_params(std::string message) { return make(-32602, std::move(message)); }
  // The daemon's failure of an operation it accepted (the link, the adapter, a file).
  static RpcError failed(std::string message) { return make(-32000, std::move(message)); }
  friend bool operator==(const RpcError&, const RpcError&) = default;
};

struct RpcRequest {
  std::string jsonrpc = "2.0";
  std::string method;
  std::optional<nlohmann::json> params;
  std::optional<nlohmann::json> id;

  // `params` is written even when it is null.
  static RpcRequest make(std::uint64_t id, std::string method, nlohmann::json params) {
    return {"2.0", std::move(method), std::move(params), nlohmann::json(id)};
  }
};

struct RpcResponse {
  std::string jsonrpc = "2.0";
  std::optional<nlohmann::json> result;
  std::optional<RpcError> error;
  std::optional<nlohmann::json> id;

  // `result` is written even when it is null.
  static RpcResponse success(std::optional<nlohmann::json> id, nlohmann::json result) {
    return {"2.0", std::move(result), std::nullopt, std::move(id)};
  }
  static RpcResponse failure(std::optional<nlohmann::json> id, RpcError error) {
    return {"2.0", std::nullopt, std::move(error), std::move(id)};
  }
};

struct RpcEvent {
  std::string jsonrpc = "2.0";
  std::string event;
  nlohmann::json data;
  std::string ts;

  // Stamped with the current UTC time (RFC 3339, +00:00, fraction only when not zero).
  static RpcEvent make(std::string event, nlohmann::json data);
};

const core::json::Record<RpcError>& json_record(core::json::For<RpcError>);
const core::json::Record<RpcRequest>& json_record(core::json::For<RpcRequest>);
const core::json::Record<RpcResponse>& json_record(core::json::For<RpcResponse>);
const core::json::Record<RpcEvent>& json_record(core::json::For<RpcEvent>);

// Compact JSON text without the line feed.
std::string write(const RpcRequest& r);
std::string write(const RpcResponse& r);
std::string write(const RpcEvent& r);

// One line's record; the error text is the JSON reader's.
core::json::Result<RpcRequest> read_request(std::string_view line);
core::json::Result<RpcResponse> read_response(std::string_view line);

}  // namespace zv::ble_daemon::rpc
