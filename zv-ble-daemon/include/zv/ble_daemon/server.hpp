#pragma once
// The BLE daemon's socket server: newline-delimited requests, one reply line per request, and
// event lines for connections that subscribed.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/rpc.hpp>
#include <zv/ble_daemon/state.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/async_sync.hpp>

namespace zv::platform::local_socket {
class Listener;
}

namespace zv::ble_daemon::server {

using Socket = asio::local::stream_protocol::socket;

// Raising wakes the tasks waiting at that moment only.
using ShutdownSignal = core::NotifyAll;

// The longest request line accepted; a longer one is answered with the error -32600 "request
// line longer than 1048576 bytes" (no id), and the connection ends.
inline constexpr std::size_t max_line = 1024 * 1024;

enum class LogLevel { debug, info, warn, error };
using LogSink = std::function<void(LogLevel, std::string)>;
// A line to the sink, when there is one.
inline void log(const LogSink& sink, LogLevel level, std::string text) {
  if (sink) sink(level, std::move(text));
}

// "write to client: {cause}"; `cause` is the system error.
struct WriteError {
  std::error_code cause;
  std::string message() const { return "write to client: " + cause.message(); }
};

// A connection's write side, shared by its request task and its event forwarder; each line is
// written whole under the lock.
class ConnectionWriter {
 public:
  explicit ConnectionWriter(std::shared_ptr<Socket> socket) : socket_(std::move(socket)) {}
  asio::awaitable<std::expected<void, WriteError>> write_line(std::string line);

 private:
  std::shared_ptr<Socket> socket_;
  core::AsyncMutex lock_;
};

asio::awaitable<std::expected<void, WriteError>> write_response(ConnectionWriter& w, const rpc::RpcResponse& r);
asio::awaitable<std::expected<void, WriteError>> write_event(ConnectionWriter& w, const rpc::RpcEvent& e);

// Copies events to the connection until the broadcast ends or a write fails; a receiver that
// fell behind gets "events.lagged" with {"skipped": n} and goes on with the oldest event held.
asio::awaitable<void> forward_events(core::BroadcastReceiver<rpc::RpcEvent> events,
                                     std::shared_ptr<ConnectionWriter> writer);

// The place of a connection's event forwarder. The forwarder clears `forwarding` when it ends
// (a failed write), so the connection no longer counts as subscribed and may subscribe again.
struct SubscriptionSlot {
  std::shared_ptr<bool> forwarding = std::make_shared<bool>(false);
  std::shared_ptr<ShutdownSignal> stop;  // raised when the connection ends
  bool subscribed() const { return *forwarding; }
};

// What one request hands to the method dispatcher.
struct DispatchContext {
  std::string method;
  std::optional<nlohmann::json> params;
  std::shared_ptr<state::DaemonState> state;
  std::shared_ptr<ShutdownSignal> shutdown;
  std::shared_ptr<ConnectionWriter> writer;
  SubscriptionSlot& subscription;
  asio::any_io_executor executor;  // the connection's strand
};

using Dispatch = std::function<asio::awaitable<std::expected<nlohmann::json, rpc::RpcError>>(DispatchContext&)>;

// The `events.subscribe` step every dispatcher shares: starts this connection's forwarder with
// a new receiver, or -32600 "events already subscribed on this connection".
std::expected<nlohmann::json, rpc::RpcError> subscribe_events(DispatchContext& ctx);

// The service methods every dispatcher answers the same way: `ping` ({"version","uptime_ms"}),
// `shutdown` (raises the signal, {"ok":true}) and `events.subscribe`. None for other methods.
std::optional<std::expected<nlohmann::json, rpc::RpcError>> service_method(DispatchContext& ctx);

// Serves one client until it leaves, the shutdown signal, or a failed write. A request is taken
// only while the state takes requests (DaemonState::begin_request); a line that comes after is
// answered with -32600 "daemon is shutting down" (no id) and ends the connection, as does the
// end of the request that runs when the shutdown signal is raised.
asio::awaitable<void> handle_connection(Socket socket, std::shared_ptr<state::DaemonState> state,
                                        std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch, LogSink log);

// Accepts clients on `listener` until the shutdown signal; each client runs on its own strand.
asio::awaitable<void> accept_loop(platform::local_socket::Listener& listener, std::shared_ptr<state::DaemonState> state,
                                  std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch, LogSink log);

}  // namespace zv::ble_daemon::server
