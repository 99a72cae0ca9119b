#pragma once
// The framed RPC's client: one connection, one request at a time, every wait bounded.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/rpc/codec.hpp>
#include <zv/rpc/stream.hpp>

namespace zv::rpc::client {

using codec::IoError;
using codec::IoResult;

class RpcClient {
 public:
  RpcClient(RpcClient&&) noexcept;
  RpcClient& operator=(RpcClient&&) noexcept;
  ~RpcClient();

  // Connects to the server at `path` (busy servers are retried, see local_socket::connect).
  // Failures: not_connected with the socket layer's text; timed_out after `limit`.
  static asio::awaitable<IoResult<RpcClient>> connect(std::filesystem::path path,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(5));

  // Sends one request (id 1, 2, ... on this client) and reads its response. An error object in
  // the response is not a failure; the caller reports it. A failed write still reads what the
  // server wrote before it closed (a refusal), and fails with the write's error only when there
  // is nothing. After a failure the client must be dropped. Fails with
  // timed_out when the reply does not come within `limit`; "Connection closed" when the server
  // hangs up before the reply.
  asio::awaitable<IoResult<codec::RpcResponse>> call(std::string method, std::optional<nlohmann::json> params,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct Impl;
  explicit RpcClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv::rpc::client
