#pragma once
// The framed RPC's server: a table of methods served on a local socket, one task per client.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <asio/awaitable.hpp>

#include <zv/core/async_sync.hpp>
#include <zv/rpc/codec.hpp>
#include <zv/rpc/log.hpp>

namespace zv::rpc::server {

// One method. Called from several connections at once: implementations must allow that.
class MethodHandler {
 public:
  virtual ~MethodHandler() = default;
  virtual asio::awaitable<std::expected<nlohmann::json, codec::RpcError>> call(std::optional<nlohmann::json> params) = 0;
};

// A handler from a plain function that cannot wait.
std::shared_ptr<MethodHandler> handler(std::function<std::expected<nlohmann::json, codec::RpcError>(const std::optional<nlohmann::json>&)> fn);


class RpcServer {
 public:
  explicit RpcServer(std::filesystem::path path, log::Sink sink = {});

  // A later registration under the same name replaces the earlier one.
  void register_method(std::string name, std::shared_ptr<MethodHandler> handler);

  // Signalling it stops the accept loop (a signal given before run() waits is kept).
  std::shared_ptr<core::Notify> shutdown_handle() const { return shutdown_; }

  // Serves until the shutdown signal. Fails only when the socket cannot be set up (another
  // server holds the name, no runtime folder); the text says why.
  asio::awaitable<std::expected<void, std::string>> run();

 private:
  std::filesystem::path path_;
  log::Sink sink_;
  std::unordered_map<std::string, std::shared_ptr<MethodHandler>> methods_;
  std::shared_ptr<core::Notify> shutdown_;
};

}  // namespace zv::rpc::server
