#include <zv/ble_daemon/client.hpp>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/core/async.hpp>
#include <zv/core/duration.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/codec.hpp>
#include <zv/rpc/stream.hpp>

namespace zv::ble_daemon::client {
namespace {

using nlohmann::json;
using Reply = std::expected<json, std::string>;

// The texts that differ between the client of the daemon-aware commands and the `ble daemon`
// commands' own call.
struct Texts {
  const char* closed;
  const char* error;
  const char* timeout;
};
constexpr Texts client_texts{"daemon closed connection without response", "daemon error ", "daemon rpc timeout after "};
constexpr Texts control_texts{"rpc connection closed without response", "rpc error ", "rpc timeout after "};

// No limit is set on the reply line; this only keeps a broken peer from exhausting memory.
constexpr std::size_t reply_limit = std::size_t{1} << 30;
// One event line is a few kilobytes at most (an INFO frame in hex and its description); the
// bound only keeps a broken peer from exhausting memory.
constexpr std::size_t event_line_limit = std::size_t{1} << 20;

std::string without_line_end(std::string line) {
  if (line.ends_with('\n')) line.pop_back();
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

asio::awaitable<Reply> exchange(std::string method, std::optional<json> params, const Texts& texts) {
  auto socket = co_await open();
  if (!socket) co_return std::unexpected(socket.error());
  rpc::RpcRequest req{"2.0", std::move(method), std::move(params), json(1)};
  std::string line = rpc::write(req);
  line.push_back('\n');
  auto [ec, n] = co_await asio::async_write(*socket, asio::buffer(line), core::use_nothrow);
  (void)n;
  zv::rpc::codec::LineReader reader(*socket);
  auto got = co_await reader.next(reply_limit);
  // A daemon that refuses a request before it has read all of it (a line over its bound)
  // answers and closes, so the write fails: its answer says why.
  if (ec && (!got || !*got)) co_return std::unexpected(ec.message());
  if (!got) co_return std::unexpected(got.error().message());
  if (!*got) co_return std::unexpected(std::string(texts.closed));
  const std::string text = without_line_end(std::move(**got));
  auto resp = rpc::read_response(text);
  if (!resp) co_return std::unexpected(resp.error().message());
  if (resp->error)
    co_return std::unexpected(std::string(texts.error) + std::to_string(resp->error->code) + ": " +
                              resp->error->message);
  co_return resp->result.value_or(json(nullptr));
}

asio::awaitable<Reply> bounded(std::string method, std::optional<json> params, std::chrono::milliseconds timeout,
                               const Texts& texts) {
  std::string timed_out = texts.timeout + core::format_duration(timeout);
  co_return co_await core::with_timeout(exchange(std::move(method), std::move(params), texts), timeout,
                                        std::move(timed_out));
}

bool no_daemon_requested() {
  const char* v = std::getenv("ZENTRAVOKE_BLE_NO_DAEMON");
  if (!v) return false;
  const std::string_view s(v);
  return s == "1" || core::eq_ignore_ascii_case(s, "true");
}

}  // namespace

asio::awaitable<std::expected<Socket, std::string>> open() {
  auto path = paths::socket_path();
  if (!path) co_return std::unexpected("connect daemon pipe " + paths::pipe_name() + ": " + path.error());
  auto s = co_await platform::local_socket::connect(*path);
  if (!s) {
    const auto& e = s.error();
    co_return std::unexpected("connect daemon pipe " + path->string() + ": " +
                              (e.code ? e.code.message() : e.message()));
  }
  co_return std::move(*s);
}

asio::awaitable<Reply> request(std::string method, std::optional<json> params) {
  co_return co_await exchange(std::move(method), std::move(params), client_texts);
}

asio::awaitable<Reply> call(std::string method, std::optional<json> params, std::chrono::milliseconds timeout) {
  co_return co_await bounded(std::move(method), std::move(params), timeout, client_texts);
}

asio::awaitable<Reply> control_call(std::string method, std::optional<json> params, std::chrono::milliseconds timeout) {
  co_return co_await bounded(std::move(method), std::move(params), timeout, control_texts);
}

struct Subscription::State {
  explicit State(Socket s) : socket(std::move(s)), reader(socket) {}
  Socket socket;
  zv::rpc::codec::LineReader reader;
};

Subscription::Subscription(std::unique_ptr<State> state) : state_(std::move(state)) {}
Subscription::Subscription(Subscription&&) noexcept = default;
Subscription& Subscription::operator=(Subscription&&) noexcept = default;
Subscription::~Subscription() = default;

asio::awaitable<std::expected<std::optional<std::string>, std::string>> Subscription::next() {
  auto line = co_await state_->reader.next(event_line_limit);
  if (!line) co_return std::unexpected(line.error().message());
  if (!*line) co_return std::optional<std::string>{};
  co_return without_line_end(std::move(**line));
}

asio::awaitable<std::expected<Subscription, std::string>> subscribe(std::string closed_before_ack) {
  auto socket = co_await open();
  if (!socket) co_return std::unexpected(socket.error());
  auto state = std::make_unique<Subscription::State>(std::move(*socket));
  std::string line = rpc::write(rpc::RpcRequest{"2.0", "events.subscribe", std::nullopt, json(1)});
  line.push_back('\n');
  auto [ec, n] = co_await asio::async_write(state->socket, asio::buffer(line), core::use_nothrow);
  (void)n;
  Subscription subscription(std::move(state));
  // As in exchange(): a daemon at its connection cap writes its refusal and closes, which may
  // fail the write; the refusal says why.
  auto ack = co_await subscription.next();
  if (ec && (!ack || !*ack)) co_return std::unexpected(ec.message());
  if (!ack) co_return std::unexpected(std::move(ack.error()));
  if (!*ack) co_return std::unexpected(std::move(closed_before_ack));
  auto reply = rpc::read_response(core::trim(**ack));
  if (!reply) co_return std::unexpected(reply.error().message());
  if (reply->error)
    co_return std::unexpected("events.subscribe rejected: " + reply->error->message + " (" +
                              std::to_string(reply->error->code) + ")");
  co_return std::move(subscription);
}

asio::awaitable<Detection> connect() {
  if (no_daemon_requested()) co_return std::optional<DaemonClient>{};
  auto pid_path = paths::pid_path();
  if (!pid_path) co_return std::optional<DaemonClient>{};
  const auto pid = pidfile::read_pid(*pid_path);
  const bool alive = pid && pidfile::daemon_alive(*pid);
  auto socket = paths::socket_path();
  const bool present = socket && platform::local_socket::exists(*socket);
  if (!present && alive)
    co_return std::unexpected(
        std::string("daemon pid file exists but socket is missing; run `zentravoke ble daemon stop` to reset"));
  if (present && !alive) {
    // The pid file's process is gone, but a daemon that is starting has its socket before its
    // pid file: only a socket that nobody serves is removed. A connection is refused by anything
    // else at the path too (a file, a folder, a link to either), which is the user's and stays.
    const auto live = platform::local_socket::answers(*socket);
    if (live && !*live) (void)platform::local_socket::remove_own_socket(*socket);
    co_return std::optional<DaemonClient>{};
  }
  if (!present) co_return std::optional<DaemonClient>{};
  auto ping = co_await call("ping", std::nullopt, std::chrono::milliseconds(500));
  if (!ping)
    co_return std::unexpected("daemon pid alive but rpc failed: " + ping.error() +
                              ". Try `zentravoke ble daemon stop`.");
  co_return std::optional<DaemonClient>(DaemonClient{});
}

}  // namespace zv::ble_daemon::client
