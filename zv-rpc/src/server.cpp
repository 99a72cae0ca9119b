/*
 * Accepts clients on a local socket and answers their framed requests from a table of named
 * methods. run loops over new clients: one that gets a place is given its own serve coroutine, one
 * that does not is refused and closed. serve reads a frame, awaits the method's handler and writes
 * the reply before reading again, so a connection's requests are answered in order. Connections
 * share the method table, the frame budget and the count of places. The table is copied when run
 * starts, so methods must be registered before that.
 */
#include <zv/rpc/server.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/stream.hpp>

namespace zv::rpc::server {
namespace {

constexpr std::string_view target = "zv_rpc::server";
using Table = std::unordered_map<std::string, std::shared_ptr<MethodHandler>>;

// Lets a plain function serve as a method. It runs to its end without suspending, so a slow one
// holds up the thread it runs on.
class FnHandler final : public MethodHandler {
 public:
  using Fn = std::function<std::expected<nlohmann::json, codec::RpcError>(const std::optional<nlohmann::json>&)>;
  explicit FnHandler(Fn fn) : fn_(std::move(fn)) {}
  asio::awaitable<std::expected<nlohmann::json, codec::RpcError>> call(std::optional<nlohmann::json> params) override {
    co_return fn_(params);
  }

 private:
  Fn fn_;
};

// The body every refusal of the server is answered with: no id, since no request was read.
std::string refusal(std::string text) {
  return codec::encode_response(
      codec::RpcResponse::failure(std::nullopt, codec::RpcError{-32600, std::move(text), std::nullopt}));
}

std::string idle_text(std::chrono::milliseconds limit) {
  return "Closing idle connection: no request for " + std::to_string(limit.count()) + " ms";
}

// Runs detached, so it takes its arguments by value: they live in the coroutine until it ends,
// whichever return it takes.
asio::awaitable<void> serve(codec::Socket socket, std::shared_ptr<const Table> table, codec::FrameLimits limits,
                            ConnectionLimits connections, log::Sink sink, connection::Place place) {
  (void)place;  // held until the connection ends
  // The strand that run made for this connection. The deadline's watcher is spawned on it too, so
  // the two never touch the socket or the deadline at the same time.
  auto ex = co_await asio::this_coro::executor;
  // One deadline bounds each wait in turn: the next frame's start, the frame, the reply's write.
  connection::Deadline deadline(ex, socket, std::min(connections.idle_limit, limits.frame_time));
  deadline.after(connections.idle_limit);
  codec::FrameReader reader(socket, limits, &deadline);
  for (;;) {
    auto frame = co_await reader.read_frame();
    if (!frame && frame.error().kind == codec::IoError::Kind::refused) {
      // The peer learns why its request goes unanswered.
      log::emit(sink, log::Level::warn, target, "Connection handler error error=" + frame.error().message());
      // The deadline is not cleared on this path, so the write stays bounded by the limit set
      // last.
      const std::string why = refusal(frame.error().message());
      (void)co_await codec::write_frame(socket, why);
      // The rest of the refused frame is still unread, so the start of a next one could not be
      // found: the connection has to end.
      co_return;
    }
    if (!frame) {
      log::emit(sink, log::Level::debug, target, "Connection handler error error=" + frame.error().message());
      co_return;
    }
    if (!*frame) {
      // A peer that hung up and an idle limit that ran out both show as a missing frame; expired()
      // tells them apart.
      if (deadline.expired()) log::emit(sink, log::Level::debug, target, idle_text(connections.idle_limit));
      co_return;
    }
    // A method may take its time; the limits are the peer's, not the server's.
    deadline.clear();
    auto request = codec::decode_request(**frame);
    codec::RpcResponse response;
    bool notification = false;
    if (!request) {
      // The bad frame was read whole, so the stream is still in step and the connection goes on
      // after this reply.
      response = codec::RpcResponse::failure(std::nullopt, codec::RpcError::parse_error());
    } else {
      // A request without an id is a notification: its method still runs, but the outcome is
      // dropped, even when the method is unknown.
      notification = !request->id.has_value();
      auto it = table->find(request->method);
      if (it == table->end()) {
        response = codec::RpcResponse::failure(request->id, codec::RpcError::method_not_found(request->method));
      } else {
        auto handler = it->second;
        // Only params is moved out; the id is still needed for the reply.
        auto result = co_await handler->call(std::move(request->params));
        response = result ? codec::RpcResponse::success(request->id, std::move(*result))
                          : codec::RpcResponse::failure(request->id, std::move(result.error()));
      }
    }
    // The reply is taken and the next frame begun within the idle limit.
    deadline.after(connections.idle_limit);
    // Comes after the new limit is set: a notification gets no reply, but the wait for the next
    // frame must be bounded again.
    if (notification) continue;
    const std::string reply = codec::encode_response(response);
    auto written = co_await codec::write_frame(socket, reply);
    if (!written) {
      log::emit(sink, log::Level::debug, target, "Connection handler error error=" + written.error().message());
      co_return;
    }
  }
}

}  // namespace

std::shared_ptr<MethodHandler> handler(
    std::function<std::expected<nlohmann::json, codec::RpcError>(const std::optional<nlohmann::json>&)> fn) {
  return std::make_shared<FnHandler>(std::move(fn));
}

codec::FrameLimits default_limits() {
  // Each call makes a new budget. Copies of the returned limits share it, which is how one total
  // covers all connections of a server.
  return {std::make_shared<codec::FrameBudget>(unfinished_frames_limit), frame_time_limit};
}

RpcServer::RpcServer(std::filesystem::path path, log::Sink sink, codec::FrameLimits limits,
                     ConnectionLimits connections)
    : path_(std::move(path)),
      sink_(std::move(sink)),
      limits_(std::move(limits)),
      connections_(connections),
      shutdown_(std::make_shared<core::Notify>()) {}

void RpcServer::register_method(std::string name, std::shared_ptr<MethodHandler> h) {
  // A name registered again replaces the earlier handler.
  methods_[std::move(name)] = std::move(h);
}

asio::awaitable<std::expected<void, std::string>> RpcServer::run() {
  using namespace asio::experimental::awaitable_operators;
  log::emit(sink_, log::Level::info, target, "RPC server listening path=" + path_.string());
  // A copy that nobody changes, so connections on different threads can look up methods without a
  // lock.
  auto table = std::make_shared<const Table>(methods_);
  auto ex = co_await asio::this_coro::executor;
  auto listener = platform::local_socket::listen(ex, path_);
  if (!listener) co_return std::unexpected(listener.error().message());
  auto shutdown = shutdown_;
  auto places = std::make_shared<connection::Places>(connections_.max_connections);
  connection::AcceptPause pause;
  for (;;) {
    // Whichever finishes first cancels the other: index 0 holds the accept's result, index 1 means
    // shutdown.
    auto next = co_await (platform::local_socket::accept(*listener) || shutdown->wait());
    if (next.index() == 1) {
      log::emit(sink_, log::Level::info, target, "RPC server shutting down");
      co_return std::expected<void, std::string>{};
    }
    auto& client = std::get<0>(next);
    if (!client) {
      // Accept failures here are resource shortages (too many open files); give them a moment.
      log::emit(sink_, log::Level::warn, target, "accept error; retrying error=" + client.error().message());
      const bool stopped = co_await connection::pause_unless(pause, *shutdown);
      if (!stopped) continue;
      log::emit(sink_, log::Level::info, target, "RPC server shutting down");
      co_return std::expected<void, std::string>{};
    }
    pause.reset();
    // Taken before serve is spawned, so the cap is enforced here in the loop. With a limit of 2, a
    // third client is refused until one of the two connections ends and its place is freed.
    auto place = connection::Place::take(places);
    if (!place) {
      const std::string text = "too many connections (limit " + std::to_string(places->limit()) + ")";
      log::emit(sink_, log::Level::warn, target, "Refused a client: " + text);
      // refuse writes without blocking, so a client that does not read cannot stall the accept
      // loop.
      connection::refuse(std::move(*client), codec::frame(refusal(text)));
      continue;
    }
    // A strand for each connection keeps its own steps in sequence, while different connections
    // may run in parallel if the executor has several threads; handlers must allow for that. run
    // does not wait for these coroutines when it returns.
    asio::co_spawn(asio::make_strand(ex), serve(std::move(*client), table, limits_, connections_, sink_, std::move(*place)),
                   asio::detached);
  }
}

}  // namespace zv::rpc::server
