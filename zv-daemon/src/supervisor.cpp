#include <zv/daemon/supervisor.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <cstdlib>

#include <zv/core/async.hpp>
#include <zv/core/json.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/server.hpp>

namespace zv::daemon::supervisor {
namespace {

constexpr std::string_view target = "zv_daemon::supervisor";
using nlohmann::json;
using Reply = std::expected<json, rpc::codec::RpcError>;

// What the server task reports back to the supervisor.
struct ServerOutcome {
  std::mutex m;
  bool done = false;
  std::optional<std::string> error;
  core::Notify finished;
};

asio::awaitable<void> serve(std::shared_ptr<rpc::server::RpcServer> server, std::shared_ptr<ServerOutcome> outcome,
                            std::shared_ptr<core::Notify> wake_supervisor, rpc::log::Sink sink) {
  auto r = co_await server->run();
  {
    std::lock_guard lk(outcome->m);
    outcome->done = true;
    if (!r) outcome->error = r.error();
  }
  if (!r) {
    rpc::log::emit(sink, rpc::log::Level::error, target, "RPC server error error=" + r.error());
    // A daemon that cannot serve its socket has nothing to do: stop instead of idling.
    wake_supervisor->notify_one();
  }
  outcome->finished.notify_one();
}

}  // namespace

std::string default_pipe_name() {
  const char* uid = std::getenv("UID");
  return std::string("zentravoke-") + (uid && *uid ? uid : "0");
}

std::expected<DaemonConfig, std::string> default_config() {
  DaemonConfig c;
  c.pipe_name = default_pipe_name();
  auto path = platform::local_socket::socket_path(c.pipe_name);
  if (!path) return std::unexpected(path.error().message());
  c.socket = *path;
  return c;
}

Supervisor::Supervisor(DaemonConfig config, rpc::log::Sink sink)
    : config_(std::move(config)),
      sink_(std::move(sink)),
      lifecycle_(std::make_shared<lifecycle::Lifecycle>(sink_)),
      registry_(std::make_shared<session::SessionRegistry>(config_.max_sessions)),
      shutdown_(std::make_shared<core::Notify>()) {}

asio::awaitable<std::expected<void, RunError>> Supervisor::run() {
  using S = lifecycle::SupervisorState;
  if (auto t = lifecycle_->transition(S::starting); !t) co_return std::unexpected(RunError{t.error().message()});

  auto server = std::make_shared<rpc::server::RpcServer>(config_.socket, sink_);
  auto registry = registry_;
  server->register_method("session.list", rpc::server::handler([registry](const std::optional<json>&) -> Reply {
    return json::parse(registry->list_json());
  }));
  auto life = lifecycle_;
  server->register_method("daemon.status", rpc::server::handler([life](const std::optional<json>&) -> Reply {
    json r = json::object();
    r["state"] = std::string(lifecycle::name(life->current()));
    return r;
  }));
  auto shutdown = shutdown_;
  server->register_method("daemon.shutdown", rpc::server::handler([shutdown](const std::optional<json>&) -> Reply {
    shutdown->notify_one();
    json r = json::object();
    r["ok"] = true;
    return r;
  }));

  if (auto t = lifecycle_->transition(S::running); !t) co_return std::unexpected(RunError{t.error().message()});
  rpc::log::emit(sink_, rpc::log::Level::info, target, "Daemon running");

  auto server_stop = server->shutdown_handle();
  auto outcome = std::make_shared<ServerOutcome>();
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, serve(server, outcome, shutdown_, sink_), asio::detached);

  co_await shutdown_->wait();
  rpc::log::emit(sink_, rpc::log::Level::info, target, "Initiating graceful shutdown");
  (void)lifecycle_->transition(S::draining);
  registry_->drain(sink_);

  std::optional<std::string> failed;
  {
    std::lock_guard lk(outcome->m);
    failed = outcome->error;
  }
  if (!failed) {
    // Clients still get answers ("draining") during this pause.
    const auto drain_end = std::chrono::steady_clock::now() + config_.drain_timeout;
    asio::steady_timer pause(ex, std::min<std::chrono::milliseconds>(config_.drain_timeout, std::chrono::seconds(2)));
    co_await pause.async_wait(core::use_nothrow);
    // Cancelled sessions get the rest of the drain timeout to end.
    auto finished = registry_->finished_signal();
    while (registry_->unfinished() > 0 && std::chrono::steady_clock::now() < drain_end) {
      auto ended = finished->wait();
      (void)co_await core::timeout_or_none(std::move(ended), drain_end - std::chrono::steady_clock::now());
    }
    server_stop->notify_one();
  }
  co_await outcome->finished.wait();
  (void)lifecycle_->transition(S::stopped);
  if (failed) co_return std::unexpected(RunError{*failed});
  rpc::log::emit(sink_, rpc::log::Level::info, target, "Daemon stopped");
  co_return std::expected<void, RunError>{};
}

}  // namespace zv::daemon::supervisor
