#pragma once
// The refusal the daemon's word methods share: every failure to read a request's words is -32602.

#include <expected>
#include <string>
#include <utility>

#include <zv/ble_daemon/rpc.hpp>

namespace zv::ble_daemon::methods {

// A request's parameters refused with `text` (invalid params).
inline std::unexpected<rpc::RpcError> fail(std::string text) {
  return std::unexpected(rpc::RpcError::invalid_params(std::move(text)));
}

}  // namespace zv::ble_daemon::methods
