#pragma once
// The framed RPC's server: a table of methods served on a local socket, one task per client.

#include <chrono>
#include <cstddef>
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
#include <zv/rpc/connection.hpp>
#include <zv/rpc/log.hpp>
#include <zv/rpc/stream.hpp>

namespace zv::rpc::server {

// One method. Called from several connections at once: implementations must allow that.
class MethodHandler {
 public:
  virtual ~MethodHandler() = default;
  virtual asio::awaitable<std::expected<nlohmann::json, codec::RpcError>> call(std::optional<nlohmann::json> params) = 0;
};

// A handler from a plain function that cannot wait.
std::shared_ptr<MethodHandler> handler(std::function<std::expected<nlohmann::json, codec::RpcError>(const std::optional<nlohmann::json>&)> fn);

// What a server allows its peers unless told otherwise: the unfinished frames of all its
// connections together hold at most unfinished_frames_limit bytes (room for a few frames of the
// largest size), and a frame must come whole within frame_time_limit of its first byte.
inline constexpr std::size_t unfinished_frames_limit = 64 * 1024 * 1024;
inline constexpr std::chrono::milliseconds frame_time_limit = std::chrono::seconds(10);
// Those limits, with a budget of its own.
codec::FrameLimits default_limits();

// What a server lets its clients hold besides memory.
struct ConnectionLimits {
  // Connections served at once. One more is answered with the error -32600 "too many
  // connections (limit N)" (no id) and closed at once.
  std::size_t max_connections = connection::default_max_connections();
  // How long a connection may stay without a frame begun once it connected or was answered.
  std::chrono::milliseconds idle_limit = connection::default_idle_limit;
};

class RpcServer {
 public:
  // Every connection reads its frames within `limits`; their budget is shared by all of them. A
  // frame refused for want of room is answered with the error -32600 "Frame refused: …" (no
  // id) before the connection ends.
  explicit RpcServer(std::filesystem::path path, log::Sink sink = {}, codec::FrameLimits limits = default_limits(),
                     ConnectionLimits connections = {});

  // A later registration under the same name replaces the earlier one.
  void register_method(std::string name, std::shared_ptr<MethodHandler> handler);

  // Signalling it stops the accept loop (a signal given before run() waits is kept).
  std::shared_ptr<core::Notify> shutdown_handle() const { return shutdown_; }

  // Serves until the shutdown signal; a failed accept is tried again after a pause that doubles
  // up to a second while the failures go on. Fails only when the socket cannot be set up (another
  // server holds the name, no runtime folder); the text says why.
  asio::awaitable<std::expected<void, std::string>> run();

 private:
  std::filesystem::path path_;
  log::Sink sink_;
  codec::FrameLimits limits_;
  ConnectionLimits connections_;
  std::unordered_map<std::string, std::shared_ptr<MethodHandler>> methods_;
  std::shared_ptr<core::Notify> shutdown_;
};

}  // namespace zv::rpc::server
