#pragma once
// The general daemon: serves daemon.status, daemon.shutdown and session.list on its socket
// until it is told to stop, then drains and stops in order.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include <zv/core/async_sync.hpp>
#include <zv/daemon/lifecycle.hpp>
#include <zv/daemon/session.hpp>
#include <zv/rpc/log.hpp>

namespace zv::daemon::supervisor {

struct DaemonConfig {
  std::string pipe_name;             // "zentravoke-" and $UID ("0" when unset)
  std::filesystem::path socket;      // where that name lives
  std::chrono::milliseconds drain_timeout = std::chrono::seconds(10);
  std::size_t max_sessions = 32;
};

// "zentravoke-" followed by $UID, or "0" when it is unset or empty.
std::string default_pipe_name();
// The built-in configuration; fails with the socket layer's text when there is no runtime folder.
std::expected<DaemonConfig, std::string> default_config();

struct RunError {
  std::string text;  // "invalid transition: a -> b", or why the socket could not be served
  std::string message() const { return text; }
};

class Supervisor {
 public:
  explicit Supervisor(DaemonConfig config, rpc::log::Sink sink = {});

  std::shared_ptr<core::Notify> shutdown_handle() const { return shutdown_; }
  const lifecycle::Lifecycle& lifecycle() const { return *lifecycle_; }
  lifecycle::Lifecycle& lifecycle() { return *lifecycle_; }
  session::SessionRegistry& registry() { return *registry_; }

  // Serves until the shutdown signal, then drains (2 s, the drain timeout when shorter, and
  // longer while a registered session has not ended, up to the drain timeout) and stops the
  // server. Fails when the lifecycle refuses to start or when the
  // socket cannot be served (another daemon holds it).
  asio::awaitable<std::expected<void, RunError>> run();

 private:
  DaemonConfig config_;
  rpc::log::Sink sink_;
  std::shared_ptr<lifecycle::Lifecycle> lifecycle_;
  std::shared_ptr<session::SessionRegistry> registry_;
  std::shared_ptr<core::Notify> shutdown_;
};

}  // namespace zv::daemon::supervisor
