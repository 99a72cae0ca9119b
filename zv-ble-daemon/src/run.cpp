#include <zv/ble_daemon/run.hpp>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/host_target.hpp>
#include <zv/ble/peripheral.hpp>
#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/methods.hpp>
#include <zv/ble_daemon/supervisor.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/text.hpp>
#include <zv/core/time.hpp>
#include <zv/platform/ble.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/platform/process.hpp>

namespace zv::ble_daemon::server {
namespace {

namespace pw = zv::ble::peripheral_host;

asio::awaitable<void> ctrl_c_listener(std::shared_ptr<ShutdownSignal> shutdown) {
  using namespace asio::experimental::awaitable_operators;
  // SIGTERM (`ble daemon stop` when the daemon does not answer, a service manager) and SIGHUP
  // (its terminal gone) stop the daemon as Ctrl+C does, with the release and the clean-up. A
  // listener that cannot be installed counts as a Ctrl+C: the daemon stops at once. The
  // daemon's own stop ends the wait too, so no listener outlives it.
  auto woke = co_await (core::stop_request() || shutdown->wait());
  if (woke.index() == 0) shutdown->notify_waiters();
}

// Releases every key, button and stick the adapter may still hold for the current mode.
asio::awaitable<void> safety_release(const state::DaemonState& st, const LogSink& sink) {
  auto p = st.peripheral();
  if (!p) {
    log(sink, LogLevel::debug, "no peripheral attached — skip safety release");
    co_return;
  }
  const auto mode = st.device_mode();
  const std::string name(ble::device_mode_name(mode));
  auto report = methods::release_report(mode);
  const std::size_t n = report.size();
  auto sent = co_await st.send_last_hid_report(*p, std::move(report), mode);
  if (sent) log(sink, LogLevel::info, "shutdown safety release sent (" + name + ", len=" + std::to_string(n) + ")");
  else log(sink, LogLevel::warn, "shutdown safety release failed (" + name + "): " + sent.error().message());
}

std::string debug_text(const std::optional<std::string>& s) {
  if (!s) return "None";
  std::string out = "Some(\"";
  for (char c : *s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\")";
}

// The peripheral: configuration, start, forwarder, then its handle and mode in the state; the
// reason when it cannot run.
asio::awaitable<std::optional<std::string>> start_peripheral(const std::shared_ptr<state::DaemonState>& st,
                                                             const std::optional<std::string>& device_id,
                                                             const RunEnvironment& env, asio::any_io_executor ex) {
  const LogSink& sink = env.log;
  const auto& o = st->options();
  auto cfg = ble::host_target::resolve_peripheral_config({o.local_name, o.device_id, o.session_key});
  if (!cfg) co_return cfg.error();
  log(sink, LogLevel::info,
      "starting peripheral: device_id=" + debug_text(device_id) + " mode=" +
          std::string(ble::device_mode_name(cfg->device_mode)) + " local_name=" + cfg->local_name);
  auto gatt = env.gatt_server ? env.gatt_server() : nullptr;
  if (!gatt) co_return "start peripheral: no Bluetooth GATT server";
  auto handle = co_await pw::start_peripheral(*cfg, gatt, ex);
  if (!handle) co_return "start peripheral: " + handle.error().message();
  log(sink, LogLevel::info, "peripheral advertising as " + ble::peripheral::advertised_uuid(*cfg).to_string());
  supervisor::spawn_supervisor(ex, st, *handle, sink);
  st->set_peripheral(std::make_shared<const pw::PeripheralHandle>(std::move(*handle)));
  st->set_device_mode(cfg->device_mode);
  nlohmann::json data = nlohmann::json::object();
  data["device_id"] = device_id ? nlohmann::json(*device_id) : nlohmann::json(nullptr);
  data["mode"] = ble::device_mode_name(cfg->device_mode);
  st->publish(rpc::RpcEvent::make("peripheral.started", std::move(data)));
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<std::expected<void, std::string>> run(state::DaemonOptions options, RunEnvironment env) {
  auto ex = co_await asio::this_coro::executor;
  const LogSink& sink = env.log;
  auto pid_path = paths::pid_path();
  if (!pid_path) co_return std::unexpected(pid_path.error());
  auto socket = paths::socket_path();
  if (!socket) co_return std::unexpected(socket.error());
  const std::string pipe = socket->string();
  if (pidfile::is_running(*pid_path))
    co_return std::unexpected("another ble daemon is already running (pid=" +
                              std::to_string(pidfile::read_pid(*pid_path).value_or(0)) +
                              "). Stop it first with `zentravoke ble daemon stop`.");
  auto listening = platform::local_socket::listen(ex, *socket);
  if (!listening) {
    const auto& e = listening.error();
    // The text names the path once; only a daemon serves this name, so a server there is one.
    const std::string cause = e.kind == platform::local_socket::LocalError::Kind::in_use
                                  ? "another daemon is already listening there"
                                  : e.cause();
    co_return std::unexpected("create named pipe " + pipe + ": " + cause);
  }
  // Shared with the accept loop, which may still be unwinding its accept after this run ends.
  auto listener = std::make_shared<platform::local_socket::Listener>(std::move(*listening));
  if (auto w = pidfile::write_current_pid(*pid_path); !w) co_return std::unexpected(w.error());
  log(sink, LogLevel::info, "ble-daemon started: pid=" + std::to_string(platform::process::current_pid()) + " sock=" + pipe);

  const auto device_id = options.device_id;
  auto st = std::make_shared<state::DaemonState>(std::move(options));
  auto shutdown = std::make_shared<ShutdownSignal>();

  // The peripheral: configuration, start, forwarder, then its handle and mode in the state.
  auto failure = co_await start_peripheral(st, device_id, env, ex);
  if (failure) {
    log(sink, LogLevel::error, "failed to start peripheral: " + *failure);
    pidfile::remove(*pid_path);
    listener->close();
    co_return std::unexpected(*failure);
  }

  if (env.watch_ctrl_c) asio::co_spawn(ex, ctrl_c_listener(shutdown), asio::detached);
  // The accept loop is spawned on this strand, so it cannot run (nor see a `shutdown` request)
  // before this task has started its own wait below.
  auto serve = [](std::shared_ptr<platform::local_socket::Listener> l, std::shared_ptr<state::DaemonState> st,
                  std::shared_ptr<ShutdownSignal> shutdown, LogSink sink,
                  ServerLimits limits) -> asio::awaitable<void> {
    co_await accept_loop(*l, st, shutdown, methods::make_dispatch(sink), sink, limits);
  };
  asio::co_spawn(ex, serve(listener, st, shutdown, sink, env.limits), asio::detached);
  auto woke = co_await shutdown->wait();
  (void)woke;

  log(sink, LogLevel::info, "ble-daemon shutting down");
  // The socket goes now, on this strand, which the accept loop shares: that loop ends on the same
  // signal and may not have run again before the process ends. Connections end on the signal by
  // themselves, once their request is answered, and take no new one.
  listener->close();
  listener.reset();
  st->stop_requests();
  // Requests in flight may finish and be answered before the release, within a bound: after
  // it, the release goes out all the same and is still the last report (see send_hid_report),
  // and what is left of them fails at its next report.
  const bool finished = co_await st->requests_finished(env.drain_limit);
  co_await safety_release(*st, sink);
  if (!finished) (void)co_await st->requests_finished(env.drain_limit / 4);
  // The peripheral goes with the daemon: its service and advertising end now rather than with
  // the process, and its state stream closes, which ends the forwarder.
  if (auto p = st->peripheral()) {
    st->set_peripheral(nullptr);
    auto stopped = co_await pw::stop_peripheral(*p);
    (void)stopped;
  }
  pidfile::remove(*pid_path);
  log(sink, LogLevel::info, "ble-daemon stopped");
  co_return std::expected<void, std::string>{};
}

LogSink stdout_log_sink() {
  const char* filter_env = std::getenv("ZENTRAVOKE_LOG");
  const std::string filter = core::to_ascii_lowercase(filter_env ? filter_env : "");
  LogLevel min = LogLevel::info;
  if (filter == "error") min = LogLevel::error;
  else if (filter == "warn") min = LogLevel::warn;
  else if (filter == "debug" || filter == "trace") min = LogLevel::debug;
  const char* no_color = std::getenv("NO_COLOR");
  const bool colour = !(no_color && *no_color);
  auto log_path = paths::log_path();
  // Lines of all strands, and the move of the file, one at a time.
  auto lock = std::make_shared<std::mutex>();
  return [min, colour, lock, log_path = log_path ? std::optional(*log_path) : std::nullopt](LogLevel level,
                                                                                            std::string text) {
    if (static_cast<int>(level) < static_cast<int>(min)) return;
    static constexpr const char* names[] = {"DEBUG", " INFO", " WARN", "ERROR"};
    static constexpr const char* colours[] = {"\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m"};
    const int i = static_cast<int>(level);
    std::string line = core::format_rfc3339_auto(core::utc_now()) + " ";
    line += colour ? std::string(colours[i]) + names[i] + "\x1b[0m" : std::string(names[i]);
    // A line names what came from outside (the advertised name given, a client's or the
    // adapter's texts): its control characters are escaped, so none can drive the terminal or
    // start a line of its own.
    line += " " + core::escape_controls(text) + "\n";
    std::lock_guard lk(*lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    // A failed move leaves the lines where they went; the next line tries again.
    constexpr int outputs[] = {1, 2};
    if (log_path) (void)platform::files::rotate_log_output(*log_path, max_log_bytes, outputs);
  };
}

}  // namespace zv::ble_daemon::server
