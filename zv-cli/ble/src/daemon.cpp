#include <zv/cli/ble/daemon.hpp>
#include <zv/cli/ble/log.hpp>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/client.hpp>
#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/run.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/common.hpp>
#include <zv/core/async.hpp>
#include <zv/core/json.hpp>
#include <zv/core/number.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/ble.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/platform/process.hpp>

namespace zv::cli::commands::ble::daemon {
namespace {

namespace bd = zv::ble_daemon;
namespace out = zv::cli::app::output;
using nlohmann::json;
using Outcome = std::expected<void, std::string>;

constexpr auto control_bound = std::chrono::milliseconds(500);
// How long a daemon may take from its spawn to its first answer.
constexpr auto start_bound = std::chrono::seconds(15);

// The socket's path as users see it; the server name when the runtime folder is unusable.
std::string socket_text() {
  auto p = bd::paths::socket_path();
  return p ? p->string() : bd::paths::pipe_name();
}

// The adapter's device id: the given one when not blank, else the account's default adapter.
std::expected<std::string, std::string> resolve_device_id(const std::optional<std::string>& given, app::Context& ctx) {
  auto id = link::resolve_device_id(ctx.config(), given);
  if (!id) return std::unexpected(std::move(id.error().message));
  return std::move(*id);
}

std::string already_running(std::uint32_t pid, const std::string& sock) {
  return "daemon already running (pid=" + std::to_string(pid) + ", sock=" + sock +
         "). Run `zentravoke ble daemon stop` first.";
}

asio::awaitable<bool> ping() {
  auto r = co_await bd::client::control_call("ping", std::nullopt, control_bound);
  co_return r.has_value();
}

asio::awaitable<Outcome> foreground(DaemonStartArgs a, app::Context& ctx) {
  bd::state::DaemonOptions options;
  options.local_name = a.local_name;
  options.auto_reconnect = !a.no_auto_reconnect;
  options.session_key = a.session_key;
  // A background start hands the key over through an inherited pipe, read at once.
  if (const char* fd = std::getenv(session_key_fd_env); fd && !options.session_key) {
    auto n = core::parse_int<int>(fd);
    if (!n || *n < 0) co_return std::unexpected("invalid " + std::string(session_key_fd_env) + ": " + fd);
    auto key = platform::process::take_inherited_secret(*n, 256);
    if (!key) co_return std::unexpected("read the session key from the launcher: " + key.error());
    if (!key->empty()) options.session_key = std::move(*key);
  }
  ::unsetenv(session_key_fd_env);
  if (options.session_key) {
    options.device_id = a.device_id;
  } else {
    auto id = resolve_device_id(a.device_id, ctx);
    if (!id) co_return std::unexpected(id.error());
    options.device_id = std::move(*id);
  }
  out::info("Starting ble-daemon in foreground (Ctrl+C to stop)");
  bd::server::RunEnvironment env;
  env.gatt_server = [&ctx] { return ctx.ble()->gatt_server(); };
  env.log = bd::server::stdout_log_sink();
  co_return co_await bd::server::run(std::move(options), std::move(env));
}

// Whether a daemon of this program listens on the socket: connected to, not just a file left
// behind, and made to listen by a process of this program, not by another program's server.
asio::awaitable<bool> daemon_listens(const std::string& sock) {
  auto probe = co_await platform::local_socket::connect(sock, 1);
  if (!probe) co_return false;
  const long pid = platform::local_socket::peer_pid(*probe);
  co_return pid > 0 && bd::pidfile::daemon_alive(static_cast<std::uint32_t>(pid));
}

asio::awaitable<Outcome> background(DaemonStartArgs a, app::Context& ctx) {
  if (!a.session_key) {
    auto id = resolve_device_id(a.device_id, ctx);
    if (!id) co_return std::unexpected(id.error());
    a.device_id = std::move(*id);
  }
  auto pid_path = bd::paths::pid_path();
  if (!pid_path) co_return std::unexpected(pid_path.error());
  const std::string sock = socket_text();
  if (auto pid = bd::pidfile::read_pid(*pid_path)) {
    // A daemon writes its pid file before it starts its peripheral and serves, so one found in
    // between (another start made at the same time) is starting, not hung: it has the start's
    // own bound to answer before it is called unresponsive.
    const auto until = std::chrono::steady_clock::now() + start_bound;
    bool answers = false;
    bool alive = bd::pidfile::daemon_alive(*pid);
    while (alive) {
      answers = co_await ping();
      if (answers || std::chrono::steady_clock::now() >= until) break;
      co_await core::sleep_for(std::chrono::milliseconds(200));
      alive = bd::pidfile::daemon_alive(*pid);
    }
    if (answers) co_return std::unexpected(already_running(*pid, sock));
    if (alive)
      co_return std::unexpected("daemon process alive (pid=" + std::to_string(*pid) + ") but not responding on " + sock +
                                ". Run `zentravoke ble daemon stop` (will SIGTERM) and retry.");
    out::warn("stale pid file (pid=" + std::to_string(*pid) + " not running); cleaning up");
    bd::pidfile::remove(*pid_path);
  }
  auto log_path = bd::paths::log_path();
  if (!log_path) co_return std::unexpected(log_path.error());
  // The key goes to the child through a pipe, never on its command line nor in its environment.
  DaemonStartArgs child = a;
  std::vector<std::string> env;
  if (child.session_key)
    env.push_back(std::string(session_key_fd_env) + "=" +
                  std::to_string(platform::process::inherited_secret_descriptor));
  const auto key = std::exchange(child.session_key, std::nullopt);
  auto spawned = platform::process::spawn_self_detached(daemon_child_words(child), *log_path, env, key);
  if (!spawned) co_return std::unexpected("spawn daemon process: " + spawned.error());
  const auto pid = *spawned;
  const auto deadline = std::chrono::steady_clock::now() + start_bound;
  // The child's end is told once (it is reaped then), so it is kept.
  std::optional<std::string> exited;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline)
      co_return std::unexpected("daemon did not respond within 15s. Check logs: " + log_path->string());
    if (!exited) exited = platform::process::child_exit_status(pid);
    const bool ready = co_await ping();
    // Whoever answers holds the socket, and wrote the pid file before it served. It may be the
    // daemon of another start made at the same time, in which case our child ends, giving way.
    const auto serving = bd::pidfile::read_pid(*pid_path);
    if (ready && serving == pid) break;
    const bool other = serving && *serving != pid && bd::pidfile::daemon_alive(*serving);
    if (exited && other && ready) co_return std::unexpected(already_running(*serving, sock));
    // Until the other daemon answers, or our child has given way, both are still starting. The
    // other one takes the socket before it writes its pid file, so a child that gave way to a
    // socket already taken leaves a daemon that cannot be named yet: it is waited for. Another
    // program's server there is what the child refused, and its log says so.
    bool socket_taken = false;
    if (exited && !serving) socket_taken = co_await daemon_listens(sock);
    if (exited && !other && !socket_taken)
      co_return std::unexpected("daemon exited early (pid=" + std::to_string(pid) + ", status=" + *exited +
                                "). Recent log lines:\n" + read_log_tail(*log_path, 4));
    co_await core::sleep_for(std::chrono::milliseconds(200));
  }
  out::success("ble-daemon started (pid=" + std::to_string(pid) + ", sock=" + sock + ")");
  out::print_dim_str("logs: " + log_path->string());
  co_return Outcome{};
}

asio::awaitable<Outcome> stop_daemon() {
  auto pid_path = bd::paths::pid_path();
  if (!pid_path) co_return std::unexpected(pid_path.error());
  auto pid = bd::pidfile::read_pid(*pid_path);
  if (!pid) {
    out::warn("no daemon pid file found (already stopped?)");
    co_return Outcome{};
  }
  // A pid that now names another program is no daemon: it is neither asked nor signalled.
  if (!bd::pidfile::daemon_alive(*pid)) {
    out::warn("pid " + std::to_string(*pid) + " is not running; cleaning up stale pid file");
    bd::pidfile::remove(*pid_path);
    co_return Outcome{};
  }
  std::string way = "rpc";
  auto asked = co_await bd::client::control_call("shutdown", std::nullopt, control_bound);
  if (!asked) {
    out::print_dim_str("rpc shutdown failed (" + asked.error() + "); sending SIGTERM");
    auto ended = bd::pidfile::terminate_process(*pid);
    if (!ended) co_return std::unexpected(ended.error());
    way = "signal";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (platform::process::alive(*pid)) {
    if (std::chrono::steady_clock::now() >= deadline)
      co_return std::unexpected("daemon (pid=" + std::to_string(*pid) + ") did not exit within 3s");
    co_await core::sleep_for(std::chrono::milliseconds(100));
  }
  out::success("ble-daemon stopped (pid=" + std::to_string(*pid) + ", via " + way + ")");
  co_return Outcome{};
}

asio::awaitable<Outcome> daemon_status(const out::Sink& sink) {
  const bool json_out = sink.json();
  auto pid_path = bd::paths::pid_path();
  if (!pid_path) co_return std::unexpected(pid_path.error());
  const std::string sock = socket_text();
  const auto pid = bd::pidfile::read_pid(*pid_path);
  const bool running = pid && bd::pidfile::daemon_alive(*pid);
  json o = json::object();
  o["pid"] = pid ? json(*pid) : json(nullptr);
  o["running"] = running;
  o["socket"] = sock;
  if (!running) {
    if (json_out) {
      out::write_json_stdout(core::json::write(o));
    } else {
      out::warn("ble-daemon is NOT running");
      if (pid) out::print_dim_str("stale pid file points to pid=" + std::to_string(*pid));
      out::print_dim_str("socket path: " + sock);
    }
    co_return Outcome{};
  }
  auto remote = co_await bd::client::control_call("status", std::nullopt, control_bound);
  if (!remote) {
    if (json_out) {
      o["rpc_error"] = remote.error();
      out::write_json_stdout(core::json::write(o));
    } else {
      out::warn("daemon alive (pid=" + std::to_string(*pid) + ") but RPC failed: " + remote.error());
    }
    co_return Outcome{};
  }
  if (json_out) {
    o["remote"] = *remote;
    out::write_json_stdout(core::json::write(o));
    co_return Outcome{};
  }
  std::uint64_t uptime = 0;
  if (remote->is_object() && remote->contains("uptime_ms") && (*remote)["uptime_ms"].is_number_unsigned())
    uptime = (*remote)["uptime_ms"].get<std::uint64_t>();
  out::success("ble-daemon running (pid=" + std::to_string(*pid) + ")");
  out::info("socket: " + sock);
  out::info("uptime: " + std::to_string(uptime) + " ms");
  out::print_dim_str(core::json::write(*remote, core::json::Style::pretty));
  co_return Outcome{};
}

int daemon_exit_status(const Outcome& r) {
  if (r) return 0;
  out::write_line_stderr("Error: " + r.error());
  return 1;
}

}  // namespace

asio::awaitable<int> start(DaemonStartArgs a, app::Context& ctx) {
  Outcome r;
  if (a.foreground)
    r = co_await foreground(std::move(a), ctx);
  else
    r = co_await background(std::move(a), ctx);
  co_return daemon_exit_status(r);
}

asio::awaitable<int> stop() { co_return daemon_exit_status(co_await stop_daemon()); }

asio::awaitable<int> status(app::Context& ctx) { co_return daemon_exit_status(co_await daemon_status(ctx.out())); }

asio::awaitable<int> socket_path() {
  out::write_line_stdout(socket_text());
  co_return 0;
}

}  // namespace zv::cli::commands::ble::daemon
