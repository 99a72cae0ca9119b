#include <zv/daemon/control.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/json.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/client.hpp>

namespace zv::daemon::control {
namespace {

using rpc::client::RpcClient;

std::string coloured(std::string_view open, std::string_view text) {
  return std::string(open) + std::string(text) + "\x1b[39m";
}

struct Printer {
  std::ostream& out;
  std::ostream& err;
  bool json_mode;
  void line(std::string_view open, std::string_view text) {
    if (!json_mode) out << coloured(open, text) << '\n' << std::flush;
  }
  void green(std::string_view t) { line("\x1b[32m", t); }
  void yellow(std::string_view t) { line("\x1b[33m", t); }
  void cyan(std::string_view t) { line("\x1b[36m", t); }
  void red(std::string_view t) { err << coloured("\x1b[31m", t) << '\n' << std::flush; }
  // A failure the daemon answered with: its text is the command's error, on stderr, or the
  // JSON error document on stdout in JSON mode. The text comes from another process: its
  // control characters are escaped before they reach a terminal.
  void refused(const rpc::codec::RpcError& e) {
    if (json_mode) {
      out << core::json::write_pretty(nlohmann::json{{"message", e.message}, {"result", "error"}}) << '\n'
          << std::flush;
    } else {
      red(core::escape_controls(e.message));
    }
  }
};

// The exit status of a request the daemon answered with an error.
constexpr int refused_status = 1;

std::expected<supervisor::DaemonConfig, std::string> config_of(const Options& o) {
  if (o.config) return *o.config;
  return supervisor::default_config();
}

// After a stop request the old daemon keeps its socket through its drain; a new one can only
// start once it is gone. Waits (bounded) until nothing answers there; false when something
// still answers at the bound.
asio::awaitable<bool> wait_until_gone(const Options& o) {
  auto config = config_of(o);
  if (!config) co_return true;
  auto ex = co_await asio::this_coro::executor;
  const auto deadline = std::chrono::steady_clock::now() + o.restart_drain_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto c = co_await RpcClient::connect(config->socket, std::chrono::milliseconds(500));
    if (!c) co_return true;
    asio::steady_timer t(ex, std::chrono::milliseconds(50));
    co_await t.async_wait(core::use_nothrow);
  }
  co_return false;
}

asio::awaitable<void> watch_ctrl_c(std::shared_ptr<core::Notify> shutdown) {
  // Whether Ctrl+C (or a stop by the system: SIGTERM, SIGHUP) came or the wait could not be set
  // up, the daemon stops, draining as for a stop request.
  (void)co_await core::stop_request();
  shutdown->notify_one();
}

asio::awaitable<int> start(const Start& a, Printer& p, const Options& o) {
  if (a.detach) p.yellow("Background daemon not yet implemented. Running in foreground.");
  auto config = config_of(o);
  if (!config) {
    p.red("Daemon error: " + config.error());
    co_return 5;
  }
  if (platform::local_socket::exists(config->socket)) {
    auto probe = co_await RpcClient::connect(config->socket);
    if (probe) {
      p.red("Daemon is already running.");
      co_return 5;
    }
  }
  p.cyan("Starting daemon on " + config->socket.string());
  supervisor::Supervisor sup(*config);
  if (o.on_supervisor) o.on_supervisor(sup);
  if (o.watch_ctrl_c) {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, watch_ctrl_c(sup.shutdown_handle()), asio::detached);
  }
  auto r = co_await sup.run();
  if (!r) {
    p.red("Daemon error: " + r.error().message());
    co_return 5;
  }
  p.green("Daemon stopped.");
  co_return 0;
}

asio::awaitable<int> stop(Printer& p, const Options& o) {
  auto config = config_of(o);
  if (!config) {
    p.yellow("Daemon is not running.");
    co_return 0;
  }
  auto c = co_await RpcClient::connect(config->socket);
  if (!c) {
    p.yellow("Daemon is not running.");
    co_return 0;
  }
  auto r = co_await c->call("daemon.shutdown", std::nullopt);
  if (!r) {
    p.red("Failed to send shutdown: " + r.error().message());
    co_return 5;
  }
  // A refused stop (the daemon at its connection cap) stops nothing: there is nothing to wait for.
  if (r->error) {
    p.refused(*r->error);
    co_return refused_status;
  }
  p.green("Daemon stopping.");
  // A start right after must find the socket free: the old daemon drains first.
  { RpcClient done = std::move(*c); }
  const bool gone = co_await wait_until_gone(o);
  if (!gone) {
    p.red("Daemon is still running " + std::to_string(o.restart_drain_limit.count()) + " ms after the stop request.");
    co_return 5;
  }
  co_return 0;
}

asio::awaitable<int> status(Printer& p, const Options& o) {
  auto config = config_of(o);
  if (!config) {
    p.yellow("Daemon is not running.");
    co_return 0;
  }
  auto c = co_await RpcClient::connect(config->socket);
  if (!c) {
    p.yellow("Daemon is not running.");
    co_return 0;
  }
  auto r = co_await c->call("daemon.status", std::nullopt);
  if (!r) {
    p.red("Failed to query daemon: " + r.error().message());
    co_return 5;
  }
  if (r->error) {
    p.refused(*r->error);
    co_return refused_status;
  }
  if (!r->result) {
    p.yellow("Daemon returned no status");
    co_return 0;
  }
  p.green("Daemon is running");
  p.cyan(core::json::write(*r->result));
  co_return 0;
}

}  // namespace

asio::awaitable<int> run(Args args, std::ostream& out, std::ostream& err, Options options) {
  Printer p{out, err, options.json_mode};
  if (auto* a = std::get_if<Start>(&args)) co_return co_await start(*a, p, options);
  if (std::holds_alternative<Stop>(args)) co_return co_await stop(p, options);
  if (std::holds_alternative<Status>(args)) co_return co_await status(p, options);
  if (std::holds_alternative<Restart>(args)) {
    const int stopped = co_await stop(p, options);
    if (stopped != 0) co_return stopped;
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer pause(ex, options.restart_pause);
    co_await pause.async_wait(core::use_nothrow);
    (void)co_await wait_until_gone(options);
    Start s;
    co_return co_await start(s, p, options);
  }
  auto config = config_of(options);
  if (!config) {
    p.red("Daemon error: " + config.error());
    co_return 5;
  }
  // The path is printed in JSON mode too.
  out << config->socket.string() << '\n' << std::flush;
  co_return 0;
}

}  // namespace zv::daemon::control
