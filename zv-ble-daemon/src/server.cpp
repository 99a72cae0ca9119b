#include <zv/ble_daemon/server.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include <zv/core/async.hpp>
#include <zv/core/duration.hpp>
#include <zv/core/json_value.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/platform/process.hpp>
#include <zv/rpc/codec.hpp>
#include <zv/rpc/stream.hpp>

namespace zv::ble_daemon::server {
namespace {

// Why a client's line was not read.
struct ReadFailure {
  std::string text;
  bool too_long = false;  // the line passed max_line: the client is told before it is dropped
  bool idle = false;      // no request came within the connection's idle limit
};

// Lines of one client, each at most `max_line` bytes before its line feed.
class LineReader {
 public:
  explicit LineReader(Socket& s) : lines_(s) {}
  // A line without its line feed; nullopt at the end of input.
  asio::awaitable<std::expected<std::optional<std::string>, ReadFailure>> next() {
    auto line = co_await lines_.next(max_line + 1);
    if (!line && line.error().kind == zv::rpc::codec::IoError::Kind::too_long)
      co_return std::unexpected(ReadFailure{"line longer than " + std::to_string(max_line) + " bytes", true});
    if (!line) co_return std::unexpected(ReadFailure{line.error().message()});
    if (!*line) co_return std::optional<std::string>{};
    std::string text = std::move(**line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!core::json::is_valid_utf8(text)) co_return std::unexpected(ReadFailure{"stream did not contain valid UTF-8"});
    co_return std::optional<std::string>{std::move(text)};
  }

 private:
  zv::rpc::codec::LineReader lines_;
};

}  // namespace

asio::awaitable<std::expected<void, WriteError>> ConnectionWriter::write_line(std::string line) {
  auto guard = co_await lock_.lock();
  if (!guard) co_return std::unexpected(WriteError{guard.error()});
  auto [ec, n] = co_await asio::async_write(*socket_, asio::buffer(line), core::use_nothrow);
  (void)n;
  if (ec) co_return std::unexpected(WriteError{ec});
  co_return std::expected<void, WriteError>{};
}

asio::awaitable<std::expected<void, WriteError>> write_response(ConnectionWriter& w, const rpc::RpcResponse& r) {
  std::string line = rpc::write(r);
  line.push_back('\n');
  co_return co_await w.write_line(std::move(line));
}

asio::awaitable<std::expected<void, WriteError>> write_event(ConnectionWriter& w, const rpc::RpcEvent& e) {
  std::string line = rpc::write(e);
  line.push_back('\n');
  co_return co_await w.write_line(std::move(line));
}

asio::awaitable<void> forward_events(core::BroadcastReceiver<rpc::RpcEvent> events,
                                     std::shared_ptr<ConnectionWriter> writer) {
  for (;;) {
    auto next = co_await events.recv();
    if (next) {
      auto w = co_await write_event(*writer, *next);
      if (!w) co_return;
      continue;
    }
    if (next.error().kind != core::BroadcastError::Kind::lagged) co_return;
    nlohmann::json data = nlohmann::json::object();
    data["skipped"] = next.error().skipped;
    auto lagged = rpc::RpcEvent::make("events.lagged", std::move(data));
    auto w = co_await write_event(*writer, lagged);
    if (!w) co_return;
  }
}

std::expected<nlohmann::json, rpc::RpcError> subscribe_events(DispatchContext& ctx) {
  using namespace asio::experimental::awaitable_operators;
  if (ctx.subscription.subscribed())
    return std::unexpected(rpc::RpcError::make(-32600, "events already subscribed on this connection"));
  auto places = ctx.subscription.places;
  if (places && !places->take())
    return std::unexpected(
        rpc::RpcError::make(-32600, "too many event subscriptions (limit " + std::to_string(places->limit()) + ")"));
  // A fresh flag per forwarder: a forwarder that ended earlier must not clear a later one's.
  ctx.subscription.forwarding = std::make_shared<bool>(true);
  auto forwarding = ctx.subscription.forwarding;
  auto stop = ctx.subscription.stop;
  auto writer = ctx.writer;
  auto receiver = ctx.state->subscribe_events();
  auto forwarder = [](core::BroadcastReceiver<rpc::RpcEvent> rx, std::shared_ptr<ConnectionWriter> w,
                      std::shared_ptr<ShutdownSignal> stop, std::shared_ptr<bool> forwarding,
                      std::shared_ptr<SubscriptionPlaces> places) -> asio::awaitable<void> {
    // The forwarder never outlives its connection.
    co_await (forward_events(std::move(rx), std::move(w)) || stop->wait());
    *forwarding = false;
    if (places) places->give_back();
  };
  // Same strand as the connection, so the socket and the flag are only touched from one place
  // at a time.
  asio::co_spawn(
      ctx.executor,
      forwarder(std::move(receiver), std::move(writer), std::move(stop), std::move(forwarding), std::move(places)),
      asio::detached);
  nlohmann::json r = nlohmann::json::object();
  r["subscribed"] = true;
  return r;
}

std::optional<std::expected<nlohmann::json, rpc::RpcError>> service_method(DispatchContext& ctx) {
  if (ctx.method == "ping") {
    nlohmann::json r = nlohmann::json::object();
    r["version"] = "3.0.0";
    r["uptime_ms"] = ctx.state->uptime_ms();
    return r;
  }
  if (ctx.method == "shutdown") {
    ctx.shutdown->notify_waiters();
    nlohmann::json r = nlohmann::json::object();
    r["ok"] = true;
    return r;
  }
  if (ctx.method == "events.subscribe") return subscribe_events(ctx);
  return std::nullopt;
}

namespace {

// Where a connection is, as its shutdown watcher needs to know. Touched only on the
// connection's strand.
struct ConnectionPhase {
  bool reading = false;  // waiting for the next line
  bool closing = false;  // the shutdown signal came: end after the request that runs, if any
  bool ended = false;
};

// One watcher per connection rather than a race per request: a shutdown raised while the
// connection waits for a line ends that wait (the read side is shut, so the read returns at
// once); one raised while a request runs lets it finish and be answered, and the connection
// ends then.
asio::awaitable<void> watch_shutdown(std::shared_ptr<Socket> socket, std::shared_ptr<ConnectionPhase> phase,
                                     std::shared_ptr<ShutdownSignal> shutdown,
                                     std::shared_ptr<ShutdownSignal> connection_ended) {
  using namespace asio::experimental::awaitable_operators;
  auto woke = co_await (shutdown->wait() || connection_ended->wait());
  if (woke.index() == 1 || phase->ended) co_return;
  phase->closing = true;
  if (!phase->reading) co_return;
  std::error_code ignored;
  socket->shutdown(Socket::shutdown_receive, ignored);
}

rpc::RpcResponse refusal(std::string text) {
  return rpc::RpcResponse::failure(std::nullopt, rpc::RpcError::make(-32600, std::move(text)));
}

// What an accept loop shares with its connections.
struct Clients {
  Clients(ServerLimits l, LogSink sink)
      : limits(l),
        log(sink, l.repeats),
        plain(std::move(sink)),
        subscriptions(std::make_shared<SubscriptionPlaces>(l.max_subscriptions())) {}
  const ServerLimits limits;
  RepeatedLines log;  // the lines clients cause
  LogSink plain;      // the others
  std::atomic<std::size_t> connections{0};
  std::shared_ptr<SubscriptionPlaces> subscriptions;
};

// A connection's place among those served, given back when it ends.
class ConnectionPlace {
 public:
  explicit ConnectionPlace(std::shared_ptr<Clients> c) : clients_(std::move(c)) { clients_->connections.fetch_add(1); }
  ConnectionPlace(ConnectionPlace&& o) noexcept : clients_(std::move(o.clients_)) {}
  ConnectionPlace(const ConnectionPlace&) = delete;
  ConnectionPlace& operator=(const ConnectionPlace&) = delete;
  ConnectionPlace& operator=(ConnectionPlace&&) = delete;
  ~ConnectionPlace() {
    if (clients_) clients_->connections.fetch_sub(1);
  }

 private:
  std::shared_ptr<Clients> clients_;
};

// A request's work, raced by its client leaving. The client's leaving cuts the wait the work is
// in at that moment (a file read, the exchange lock, the adapter's ACK, a hold between press
// and release); the work goes on from there as after a timeout, without throwing, so that what
// it owes the adapter still goes out (a hold cut short still sends its release) and the reports
// themselves are never cut (DaemonState::send_hid_report). No reply is written then.
asio::awaitable<std::expected<nlohmann::json, rpc::RpcError>> run_request(const Dispatch& dispatch,
                                                                          DispatchContext& ctx) {
  co_await asio::this_coro::throw_if_cancelled(false);
  co_return co_await dispatch(ctx);
}

asio::awaitable<void> client_leaves(std::shared_ptr<Socket> socket) {
  co_await platform::local_socket::wait_peer_closed(*socket);
}

// The next line, or a ReadFailure `idle` when it has not come whole within `limit`.
asio::awaitable<std::expected<std::optional<std::string>, ReadFailure>> next_line(LineReader& reader,
                                                                                  std::chrono::milliseconds limit) {
  if (limit == std::chrono::milliseconds::max()) co_return co_await reader.next();
  ReadFailure idle{"no request for " + core::format_duration(limit)};
  idle.idle = true;
  co_return co_await core::with_timeout(reader.next(), limit, std::move(idle));
}

asio::awaitable<void> handle_connection(Socket client, std::shared_ptr<state::DaemonState> state,
                                        std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch,
                                        std::shared_ptr<Clients> clients, ConnectionPlace place) {
  (void)place;  // held until the connection ends
  auto ex = co_await asio::this_coro::executor;
  const LogSink& log_sink = clients->plain;
  auto socket = std::make_shared<Socket>(std::move(client));
  LineReader reader(*socket);
  auto writer = std::make_shared<ConnectionWriter>(socket);
  SubscriptionSlot slot;
  slot.stop = std::make_shared<ShutdownSignal>();
  slot.places = clients->subscriptions;
  auto phase = std::make_shared<ConnectionPhase>();
  asio::co_spawn(ex, watch_shutdown(socket, phase, shutdown, slot.stop), asio::detached);
  std::optional<std::string> failure;
  bool hangup = false;
  for (;;) {
    if (phase->closing) {
      log(log_sink, LogLevel::debug, "connection closing due to daemon shutdown");
      break;
    }
    phase->reading = true;
    // A subscribed connection waits for events; any other must come with its next request.
    auto line =
        co_await next_line(reader, slot.subscribed() ? std::chrono::milliseconds::max() : clients->limits.idle_limit);
    phase->reading = false;
    if (phase->closing) {
      log(log_sink, LogLevel::debug, "connection closing due to daemon shutdown");
      break;
    }
    if (!line && line.error().idle) {
      clients->log.log(LogLevel::debug, "closing idle connection: ", "closing idle connection: " + line.error().text);
      break;
    }
    if (!line) {
      clients->log.log(LogLevel::warn, "read error: ", "read error: " + line.error().text);
      // The bound stays, but the client learns why it is dropped.
      if (line.error().too_long) (void)co_await write_response(*writer, refusal("request " + line.error().text));
      break;
    }
    if (!*line) break;
    const std::string_view text = core::trim(**line);
    if (text.empty()) continue;
    // A request is taken only while the daemon serves; a stopping daemon answers what it took
    // and no more.
    auto taken = state->begin_request();
    if (!taken) {
      (void)co_await write_response(*writer, refusal("daemon is shutting down"));
      log(log_sink, LogLevel::debug, "connection closing due to daemon shutdown");
      break;
    }
    rpc::RpcResponse response;
    auto request = rpc::read_request(text);
    if (!request) {
      response = rpc::RpcResponse::failure(std::nullopt, rpc::RpcError::make(-32700, "parse error: " + request.error().message()));
    } else {
      DispatchContext ctx{request->method, std::move(request->params), state, shutdown, writer, slot, ex};
      auto builtin = service_method(ctx);
      std::expected<nlohmann::json, rpc::RpcError> result;
      if (builtin) {
        result = std::move(*builtin);
      } else if (dispatch) {
        using namespace asio::experimental::awaitable_operators;
        auto raced = co_await (run_request(dispatch, ctx) || client_leaves(socket));
        if (raced.index() == 1) {
          failure = "client left while its request ran";
          hangup = true;
          break;
        }
        result = std::move(std::get<0>(raced));
      } else {
        result = std::unexpected(rpc::RpcError::make(-32601, "unknown method: " + request->method));
      }
      response = result ? rpc::RpcResponse::success(request->id, std::move(*result))
                        : rpc::RpcResponse::failure(request->id, std::move(result.error()));
    }
    auto written = co_await write_response(*writer, response);
    if (!written) {
      failure = written.error().message();
      hangup = platform::local_socket::is_disconnect(written.error().cause);
      break;
    }
  }
  phase->ended = true;
  // Ends the forwarder and the watcher; the forwarder may still hold the socket a moment, so
  // it is closed here for the client to see the end now.
  slot.stop->notify_waiters();
  std::error_code ignored;
  socket->close(ignored);
  if (failure && hangup) clients->log.log(LogLevel::debug, "client hangup: ", "client hangup: " + *failure);
  if (failure && !hangup) clients->log.log(LogLevel::warn, "connection error: ", "connection error: " + *failure);
}

// Tells a client over the limit why it is not served, without waiting (a new connection's
// buffer has room for the line), and closes it.
void refuse_connection(Socket client, std::size_t limit) {
  std::string line = rpc::write(refusal("too many connections (limit " + std::to_string(limit) + ")")) + "\n";
  std::error_code ec;
  client.non_blocking(true, ec);
  if (!ec) asio::write(client, asio::buffer(line), ec);
  client.close(ec);
}

// The pause after a failed accept doubles from the first to the most while failures go on (a
// process out of descriptors fails at once every time), and starts again after an accept.
constexpr std::chrono::milliseconds first_accept_pause{50};
constexpr std::chrono::milliseconds most_accept_pause{1000};

}  // namespace

std::size_t default_max_connections() {
  constexpr std::size_t most = 256;
  constexpr std::size_t kept = 64;
  constexpr std::size_t least = 4;
  const std::size_t limit = platform::process::descriptor_limit();
  if (limit <= kept + least) return least;
  return std::min(most, limit - kept);
}

bool SubscriptionPlaces::take() {
  std::size_t now = held_.load();
  do {
    if (now >= limit_) return false;
  } while (!held_.compare_exchange_weak(now, now + 1));
  return true;
}

asio::awaitable<void> accept_loop(platform::local_socket::Listener& listener, std::shared_ptr<state::DaemonState> state,
                                  std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch, LogSink log_sink,
                                  ServerLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  auto clients = std::make_shared<Clients>(limits, log_sink);
  auto pause = first_accept_pause;
  for (;;) {
    auto next = co_await (platform::local_socket::accept(listener) || shutdown->wait());
    if (next.index() == 1) {
      log(log_sink, LogLevel::debug, "accept loop received shutdown");
      break;
    }
    auto& client = std::get<0>(next);
    if (!client && client.error().code == asio::error::operation_aborted) break;
    if (!client) {
      clients->log.log(LogLevel::error,
                       "pipe connect() failed: ", "pipe connect() failed: " + client.error().message());
      asio::steady_timer wait(ex, pause);
      auto waited = co_await (wait.async_wait(core::use_nothrow) || shutdown->wait());
      if (waited.index() == 1) break;
      pause = std::min(pause * 2, most_accept_pause);
      continue;
    }
    pause = first_accept_pause;
    if (clients->connections.load() >= limits.max_connections) {
      const std::string text = "too many connections (limit " + std::to_string(limits.max_connections) + ")";
      clients->log.log(LogLevel::warn, "refused a client: ", "refused a client: " + text);
      refuse_connection(std::move(*client), limits.max_connections);
      continue;
    }
    ConnectionPlace place(clients);
    asio::co_spawn(asio::make_strand(ex),
                   handle_connection(std::move(*client), state, shutdown, dispatch, clients, std::move(place)),
                   asio::detached);
  }
  clients->log.flush();
}

}  // namespace zv::ble_daemon::server
