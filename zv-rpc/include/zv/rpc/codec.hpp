#pragma once
// The framed RPC's records: JSON-RPC 2.0 requests, responses and errors, and the frame's
// header value. Reading and writing them on a socket is in stream.hpp.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include <zv/core/json_record.hpp>

namespace zv::rpc::codec {

// A request id: a signed 64-bit number or a text.
using RpcId = std::variant<std::int64_t, std::string>;

struct RpcError {
  std::int32_t code = 0;
  std::string message;
  std::optional<nlohmann::json> data;

  static RpcError parse_error() { return {-32700, "Parse error", std::nullopt}; }
  static RpcError method_not_found(std::string_view method) {
    return {-32601, "Method not found: " + std::string(method), std::nullopt};
  }
  friend bool operator==(const RpcError&, const RpcError&) = default;
};

struct RpcRequest {
  std::string jsonrpc = "2.0";
  std::string method;
  std::optional<nlohmann::json> params;
  std::optional<RpcId> id;

  static RpcRequest make(std::string method, std::optional<nlohmann::json> params, std::optional<RpcId> id) {
    return {"2.0", std::move(method), std::move(params), std::move(id)};
  }
};

struct RpcResponse {
  std::string jsonrpc = "2.0";
  std::optional<nlohmann::json> result;
  std::optional<RpcError> error;
  std::optional<RpcId> id;

  static RpcResponse success(std::optional<RpcId> id, nlohmann::json result) {
    return {"2.0", std::move(result), std::nullopt, std::move(id)};
  }
  static RpcResponse failure(std::optional<RpcId> id, RpcError error) {
    return {"2.0", std::nullopt, std::move(error), std::move(id)};
  }
};

const core::json::Record<RpcError>& json_record(core::json::For<RpcError>);
const core::json::Record<RpcRequest>& json_record(core::json::For<RpcRequest>);
const core::json::Record<RpcResponse>& json_record(core::json::For<RpcResponse>);

// The member rules that this protocol and the BLE daemon's line protocol share: an error
// object is `code`, `message` and `data` (left out when absent); a request is `jsonrpc`,
// `method`, and `params` and `id`, both left out when absent. Only the id's type differs.
template <class Error>
core::json::Record<Error> error_record() {
  namespace j = core::json;
  return {"RpcError", {
      j::required("code", &Error::code),
      j::required("message", &Error::message),
      j::defaulted("data", &Error::data).skip_if_absent(),
  }};
}
template <class Request>
core::json::Record<Request> request_record() {
  namespace j = core::json;
  return {"RpcRequest", {
      j::required("jsonrpc", &Request::jsonrpc),
      j::required("method", &Request::method),
      j::defaulted("params", &Request::params).skip_if_absent(),
      j::defaulted("id", &Request::id).skip_if_absent(),
  }};
}

// The largest body a frame may announce.
inline constexpr std::uint64_t max_body = 10485760;
// The longest header line, and the longest header block, accepted from a peer.
inline constexpr std::size_t max_header = 1024 * 1024;

std::string encode_request(const RpcRequest& request);
std::string encode_response(const RpcResponse& response);
core::json::Result<RpcRequest> decode_request(std::string_view body);
core::json::Result<RpcResponse> decode_response(std::string_view body);

// The value after "Content-Length: ", trimmed: an unsigned decimal with one optional "+".
std::optional<std::uint64_t> parse_content_length(std::string_view rest);

}  // namespace zv::rpc::codec

namespace zv::core::json {
template <>
struct Reader<zv::rpc::codec::RpcId> {
  static Result<zv::rpc::codec::RpcId> read(Source& s);
};
template <>
struct Emit<zv::rpc::codec::RpcId> {
  static void write(Writer& w, const zv::rpc::codec::RpcId& id);
};
}  // namespace zv::core::json
