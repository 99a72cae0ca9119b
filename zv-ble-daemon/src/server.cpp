#include <zv/ble_daemon/server.hpp>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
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

// Where a connection is, as its watcher needs to know. Touched only on the connection's strand.
struct ConnectionPhase {
  bool reading = false;     // waiting for the next line
  bool closing = false;     // the shutdown signal came: end after the request that runs, if any
  bool ended = false;
  bool in_request = false;  // a dispatched request runs: the client's leaving cuts its wait
  bool left = false;        // the client has closed its end entirely
};

// Cuts the wait the request is in; its work goes on from there (see run_request).
void cut_request(asio::cancellation_signal& cut) { cut.emit(asio::cancellation_type::all); }

// The client's leaving while a request runs: one watch per connection, armed when a request
// begins and disarmed when it ends. Only then: a wait on the socket beside a read would keep
// every read from being tried at once. Arming queues one wait for the socket's hang-up and looks
// once (a hang-up that came before the wait was queued wakes nothing); the leaving cuts the
// request's wait. A half-close is not leaving. Used on the connection's strand only.
class HangupWatch {
 public:
  HangupWatch(asio::any_io_executor strand, std::shared_ptr<Socket> socket, std::shared_ptr<ConnectionPhase> phase,
              std::shared_ptr<asio::cancellation_signal> cut)
      : state_(std::make_shared<State>(std::move(strand), std::move(socket), std::move(phase), std::move(cut))) {}
  HangupWatch(const HangupWatch&) = delete;
  HangupWatch& operator=(const HangupWatch&) = delete;
  ~HangupWatch() { disarm(); }

  void arm() {
    auto& s = *state_;
    s.phase->in_request = true;
    ++s.round;
    wait(state_, s.round);
    if (!s.phase->left && platform::local_socket::peer_closed(*s.socket)) s.phase->left = true;
    // Gone before its request began: the request is cut at its first wait, as when it leaves later.
    if (s.phase->left) asio::post(s.strand, [cut = s.cut] { cut_request(*cut); });
  }
  void disarm() {
    auto& s = *state_;
    s.phase->in_request = false;
    ++s.round;
    s.stop.emit(asio::cancellation_type::all);
  }

 private:
  struct State {
    State(asio::any_io_executor e, std::shared_ptr<Socket> so, std::shared_ptr<ConnectionPhase> p,
          std::shared_ptr<asio::cancellation_signal> c)
        : strand(std::move(e)), socket(std::move(so)), phase(std::move(p)), cut(std::move(c)) {}
    asio::any_io_executor strand;
    std::shared_ptr<Socket> socket;
    std::shared_ptr<ConnectionPhase> phase;
    std::shared_ptr<asio::cancellation_signal> cut;
    asio::cancellation_signal stop;  // cancels the queued wait
    std::uint64_t round = 0;         // a wait of an earlier request is stale
  };

  static void wait(std::shared_ptr<State> state, std::uint64_t round) {
    auto& s = *state;
    auto woke = [state, round](std::error_code ec) {
      auto& st = *state;
      if (ec || round != st.round || !st.phase->in_request) return;
      if (!platform::local_socket::peer_closed(*st.socket)) {
        wait(state, round);
        return;
      }
      st.phase->left = true;
      cut_request(*st.cut);
    };
    s.socket->async_wait(Socket::wait_error,
                         asio::bind_cancellation_slot(s.stop.slot(), asio::bind_executor(s.strand, std::move(woke))));
  }

  std::shared_ptr<State> state_;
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

// The refusal of a request that was sent: it names the request's id, so that a client with
// several sent can tell which one went unserved; null when the line held no id that could be
// read.
rpc::RpcResponse refusal_of(const core::json::Result<rpc::RpcRequest>& request, std::string text) {
  auto refused = refusal(std::move(text));
  refused.id = request && request->id ? *request->id : nlohmann::json(nullptr);
  return refused;
}

// What an accept loop shares with its connections.
struct Clients {
  Clients(ServerLimits l, LogSink sink)
      : limits(l),
        log(sink, l.repeats),
        plain(std::move(sink)),
        connections(std::make_shared<zv::rpc::connection::Places>(l.max_connections)),
        subscriptions(std::make_shared<SubscriptionPlaces>(l.max_subscriptions())) {}
  const ServerLimits limits;
  RepeatedLines log;  // the lines clients cause
  LogSink plain;      // the others
  std::shared_ptr<zv::rpc::connection::Places> connections;
  std::shared_ptr<SubscriptionPlaces> subscriptions;
};

// A request's work, cut by its client leaving (HangupWatch). The client's leaving cuts the wait
// the work is in at that moment (a file read, the exchange lock, the adapter's ACK, a hold
// between press and release); the work goes on from there as after a timeout, without throwing,
// so that what it owes the adapter still goes out (a hold cut short still sends its release) and
// the reports themselves are never cut (DaemonState::send_hid_report). No reply is written then.
asio::awaitable<std::expected<nlohmann::json, rpc::RpcError>> run_request(const Dispatch& dispatch,
                                                                          DispatchContext& ctx, HangupWatch& watch) {
  watch.arm();
  auto result = co_await dispatch(ctx);
  watch.disarm();
  co_return result;
}

// The next line; a ReadFailure `idle` when the connection's deadline passed first.
asio::awaitable<std::expected<std::optional<std::string>, ReadFailure>> next_line(LineReader& reader,
                                                                                  zv::rpc::connection::Deadline& deadline,
                                                                                  std::chrono::milliseconds limit) {
  deadline.after(limit);
  auto line = co_await reader.next();
  // The deadline ends the read by shutting the socket: what came of a line is no request.
  if (deadline.expired()) {
    ReadFailure idle{"no request for " + core::format_duration(limit)};
    idle.idle = true;
    co_return std::unexpected(std::move(idle));
  }
  deadline.clear();
  co_return line;
}

asio::awaitable<void> handle_connection(Socket client, std::shared_ptr<state::DaemonState> state,
                                        std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch,
                                        std::shared_ptr<Clients> clients, zv::rpc::connection::Place place,
                                        std::shared_ptr<asio::cancellation_signal> cut) {
  (void)place;  // held until the connection ends
  // A cut request goes on as after a timeout (run_request): later waits do not throw.
  co_await asio::this_coro::throw_if_cancelled(false);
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
  HangupWatch hangup_watch(ex, socket, phase, cut);
  zv::rpc::connection::Deadline deadline(ex, *socket, clients->limits.idle_limit);
  std::optional<std::string> failure;
  bool hangup = false;
  for (;;) {
    if (phase->closing) {
      log(log_sink, LogLevel::debug, "connection closing due to daemon shutdown");
      break;
    }
    phase->reading = true;
    // A subscribed connection waits for events; any other must come with its next request.
    auto line = co_await next_line(reader, deadline,
                                   slot.subscribed() ? std::chrono::milliseconds::max() : clients->limits.idle_limit);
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
    auto request = rpc::read_request(text);
    auto taken = state->begin_request();
    if (!taken) {
      (void)co_await write_response(*writer, refusal_of(request, "daemon is shutting down"));
      log(log_sink, LogLevel::debug, "connection closing due to daemon shutdown");
      break;
    }
    rpc::RpcResponse response;
    if (!request) {
      response = rpc::RpcResponse::failure(std::nullopt, rpc::RpcError::make(-32700, "parse error: " + request.error().message()));
    } else {
      DispatchContext ctx{request->method, std::move(request->params), state, shutdown, writer, slot, ex};
      auto builtin = service_method(ctx);
      std::expected<nlohmann::json, rpc::RpcError> result;
      if (builtin) {
        result = std::move(*builtin);
      } else if (dispatch) {
        result = co_await run_request(dispatch, ctx, hangup_watch);
        if (phase->left) {
          failure = "client left while its request ran";
          hangup = true;
          break;
        }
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

}  // namespace

asio::awaitable<void> accept_loop(platform::local_socket::Listener& listener, std::shared_ptr<state::DaemonState> state,
                                  std::shared_ptr<ShutdownSignal> shutdown, Dispatch dispatch, LogSink log_sink,
                                  ServerLimits limits) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  auto clients = std::make_shared<Clients>(limits, log_sink);
  zv::rpc::connection::AcceptPause pause;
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
      const bool stopped = co_await zv::rpc::connection::pause_unless(pause, *shutdown);
      if (stopped) break;
      continue;
    }
    pause.reset();
    auto place = zv::rpc::connection::Place::take(clients->connections);
    if (!place) {
      const std::string text = "too many connections (limit " + std::to_string(limits.max_connections) + ")";
      clients->log.log(LogLevel::warn, "refused a client: ", "refused a client: " + text);
      // A new connection's buffer has room for the line: it goes out without waiting.
      zv::rpc::connection::refuse(std::move(*client), rpc::write(refusal(text)) + "\n");
      continue;
    }
    // The connection's watcher cuts its request through this signal when the client leaves; the
    // completion handler keeps it alive as long as the connection's task.
    auto cut = std::make_shared<asio::cancellation_signal>();
    auto slot = cut->slot();
    asio::co_spawn(asio::make_strand(ex),
                   handle_connection(std::move(*client), state, shutdown, dispatch, clients, std::move(*place), cut),
                   asio::bind_cancellation_slot(slot, [cut](std::exception_ptr) {}));
  }
  clients->log.flush();
}

}  // namespace zv::ble_daemon::server
