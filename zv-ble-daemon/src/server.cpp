#include <zv/ble_daemon/server.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include <zv/core/async.hpp>
#include <zv/core/json_value.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/codec.hpp>
#include <zv/rpc/stream.hpp>

namespace zv::ble_daemon::server {
namespace {

// Why a client's line was not read.
struct ReadFailure {
  std::string text;
  bool too_long = false;  // the line passed max_line: the client is told before it is dropped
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
  // A fresh flag per forwarder: a forwarder that ended earlier must not clear a later one's.
  ctx.subscription.forwarding = std::make_shared<bool>(true);
  auto forwarding = ctx.subscription.forwarding;
  auto stop = ctx.subscription.stop;
  auto writer = ctx.writer;
  auto receiver = ctx.state->subscribe_events();
  auto forwarder = [](core::BroadcastReceiver<rpc::RpcEvent> rx, std::shared_ptr<ConnectionWriter> w,
                      std::shared_ptr<ShutdownSignal> stop, std::shared_ptr<bool> forwarding) -> asio::awaitable<void> {
    // The forwarder never outlives its connection.
    co_await (forward_events(std::move(rx), std::move(w)) || stop->wait());
    *forwarding = false;
  };
  // Same strand as the connection, so the socket and the flag are only touched from one place
  // at a time.
  asio::co_spawn(ctx.executor,
                 forwarder(std::move(receiver), std::move(writer), std::move(stop), std::move(forwarding)),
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

}  // namespace

asio::awaitable<void> handle_connection(Socket client, std::shared_ptr<state::DaemonState> state,
                                        std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch, LogSink log_sink) {
  auto ex = co_await asio::this_coro::executor;
  auto socket = std::make_shared<Socket>(std::move(client));
  LineReader reader(*socket);
  auto writer = std::make_shared<ConnectionWriter>(socket);
  SubscriptionSlot slot;
  slot.stop = std::make_shared<ShutdownSignal>();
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
    auto line = co_await reader.next();
    phase->reading = false;
    if (phase->closing) {
      log(log_sink, LogLevel::debug, "connection closing due to daemon shutdown");
      break;
    }
    if (!line) {
      log(log_sink, LogLevel::warn, "read error: " + line.error().text);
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
        result = co_await dispatch(ctx);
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
  if (failure) log(log_sink, hangup ? LogLevel::debug : LogLevel::warn, (hangup ? "client hangup: " : "connection error: ") + *failure);
}

asio::awaitable<void> accept_loop(platform::local_socket::Listener& listener, std::shared_ptr<state::DaemonState> state,
                                  std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch, LogSink log_sink) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto next = co_await (platform::local_socket::accept(listener) || shutdown->wait());
    if (next.index() == 1) {
      log(log_sink, LogLevel::debug, "accept loop received shutdown");
      co_return;
    }
    auto& client = std::get<0>(next);
    if (!client) {
      log(log_sink, LogLevel::error, "pipe connect() failed: " + client.error().message());
      if (client.error().code == asio::error::operation_aborted) co_return;
      asio::steady_timer pause(ex, std::chrono::milliseconds(50));
      co_await pause.async_wait(core::use_nothrow);
      continue;
    }
    asio::co_spawn(asio::make_strand(ex), handle_connection(std::move(*client), state, shutdown, dispatch, log_sink),
                   asio::detached);
  }
}

}  // namespace zv::ble_daemon::server
