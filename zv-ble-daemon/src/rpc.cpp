#include <zv/ble_daemon/rpc.hpp>

#include <zv/core/time.hpp>
#include <zv/rpc/codec.hpp>

namespace zv::ble_daemon::rpc {
namespace j = zv::core::json;

const j::Record<RpcError>& json_record(j::For<RpcError>) {
  static const auto r = zv::rpc::codec::error_record<RpcError>();
  return r;
}

const j::Record<RpcRequest>& json_record(j::For<RpcRequest>) {
  static const auto r = zv::rpc::codec::request_record<RpcRequest>();
  return r;
}

const j::Record<RpcResponse>& json_record(j::For<RpcResponse>) {
  static const j::Record<RpcResponse> r{"RpcResponse", {
      j::required("jsonrpc", &RpcResponse::jsonrpc),
      j::defaulted("result", &RpcResponse::result).skip_if_absent(),
      j::defaulted("error", &RpcResponse::error).skip_if_absent(),
      j::defaulted("id", &RpcResponse::id).skip_if_absent(),
  }};
  return r;
}

const j::Record<RpcEvent>& json_record(j::For<RpcEvent>) {
  static const j::Record<RpcEvent> r{"RpcEvent", {
      j::required("jsonrpc", &RpcEvent::jsonrpc),
      j::required("event", &RpcEvent::event),
      j::required("data", &RpcEvent::data),
      j::required("ts", &RpcEvent::ts),
  }};
  return r;
}

RpcEvent RpcEvent::make(std::string event, nlohmann::json data) {
  return {"2.0", std::move(event), std::move(data), core::format_rfc3339_auto(core::utc_now())};
}

std::string write(const RpcRequest& r) { return j::to_text(r).value_or(std::string{}); }
std::string write(const RpcResponse& r) { return j::to_text(r).value_or(std::string{}); }
std::string write(const RpcEvent& r) { return j::to_text(r).value_or(std::string{}); }

j::Result<RpcRequest> read_request(std::string_view line) { return j::read<RpcRequest>(line); }
j::Result<RpcResponse> read_response(std::string_view line) { return j::read<RpcResponse>(line); }

}  // namespace zv::ble_daemon::rpc
