#pragma once
// The BLE daemon's socket server: newline-delimited requests, one reply line per request, and
// event lines for connections that subscribed.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
#include <zv/rpc/connection.hpp>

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

// Keeps the lines that clients can cause at will (one per connection, per bad line, per failed
// accept) from flooding the log. Lines are grouped by kind, their fixed start ("read error: ");
// of each kind, the first `burst` lines of a window pass and the rest are only counted. The
// count comes as one line "{kind}… ({n} more like this)", at the level of the last line folded,
// when that kind is next logged after its window, or at flush(). Safe from any thread.
struct RepeatLimit {
  std::size_t burst = 10;
  std::chrono::milliseconds window{10'000};
};
class RepeatedLines {
 public:
  RepeatedLines(LogSink sink, RepeatLimit limit) : sink_(std::move(sink)), limit_(limit) {}
  // `text` starts with `kind`.
  void log(LogLevel level, std::string_view kind, std::string text);
  // Writes the counts still held.
  void flush();

 private:
  struct Kind {
    std::chrono::steady_clock::time_point since;
    std::size_t passed = 0;
    std::size_t folded = 0;
    LogLevel level = LogLevel::debug;
  };
  void write_count(const std::string& kind, Kind& k);

  LogSink sink_;
  RepeatLimit limit_;
  std::mutex m_;
  std::map<std::string, Kind, std::less<>> kinds_;
};

// How many connections are served at once, and how long one without an event subscription may
// take to send its next request whole, unless told otherwise: as the general daemon's.
using zv::rpc::connection::default_max_connections;
inline constexpr std::chrono::milliseconds default_idle_limit = zv::rpc::connection::default_idle_limit;

// What a server lets its clients hold.
struct ServerLimits {
  // Connections served at once. One more is answered with -32600 "too many connections (limit
  // N)" (no id) and closed at once.
  std::size_t max_connections = default_max_connections();
  // A subscribed connection waits for events and is never idle; so that subscriptions cannot
  // take every place, at most half the connections may hold one: another `events.subscribe`
  // gets -32600 "too many event subscriptions (limit N)".
  std::size_t max_subscriptions() const { return std::max<std::size_t>(1, max_connections / 2); }
  std::chrono::milliseconds idle_limit = default_idle_limit;
  RepeatLimit repeats;
};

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

// The subscriptions a server's connections hold, counted against its limit. Safe from any thread.
using SubscriptionPlaces = zv::rpc::connection::Places;

// The place of a connection's event forwarder. The forwarder clears `forwarding` when it ends
// (a failed write), so the connection no longer counts as subscribed and may subscribe again.
struct SubscriptionSlot {
  std::shared_ptr<bool> forwarding = std::make_shared<bool>(false);
  std::shared_ptr<ShutdownSignal> stop;  // raised when the connection ends
  std::shared_ptr<SubscriptionPlaces> places;  // none: no limit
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
// a new receiver, or -32600 "events already subscribed on this connection" (or "too many event
// subscriptions (limit N)").
std::expected<nlohmann::json, rpc::RpcError> subscribe_events(DispatchContext& ctx);

// The service methods every dispatcher answers the same way: `ping` ({"version","uptime_ms"}),
// `shutdown` (raises the signal, {"ok":true}) and `events.subscribe`. None for other methods.
std::optional<std::expected<nlohmann::json, rpc::RpcError>> service_method(DispatchContext& ctx);

// Accepts clients on `listener` until the shutdown signal, within `limits`; a failed accept is
// tried again after a pause that doubles up to a second while the failures go on
// (zv::rpc::connection::AcceptPause). Each client
// runs on its own strand and is served one request at a time (a line is read, dispatched and
// answered before the next is read; its event forwarder only writes) until it leaves, the
// shutdown signal, a failed write or its idle limit. A client that leaves while its request runs
// cuts that request's pending wait (see the dispatch's note in server.cpp). A request is taken
// only while the state takes requests (DaemonState::begin_request); a line that comes after is
// answered with -32600 "daemon is shutting down" (no id) and ends the connection, as does the
// end of the request that runs when the shutdown signal is raised.
asio::awaitable<void> accept_loop(platform::local_socket::Listener& listener, std::shared_ptr<state::DaemonState> state,
                                  std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch, LogSink log,
                                  ServerLimits limits = {});

}  // namespace zv::ble_daemon::server
