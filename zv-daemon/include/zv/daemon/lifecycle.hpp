#pragma once
// The general daemon's lifecycle: a small state machine read by status requests while the
// supervisor moves it.

#include <cstdint>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include <zv/rpc/log.hpp>

namespace zv::daemon::lifecycle {

enum class SupervisorState : std::uint8_t { stopped = 0, starting = 1, running = 2, draining = 3, failed = 4 };
std::string_view name(SupervisorState s);

struct InvalidTransition {
  SupervisorState from;
  SupervisorState to;
  // "invalid transition: running -> starting"
  std::string message() const;
};

class Lifecycle {
 public:
  explicit Lifecycle(rpc::log::Sink sink = {}) : sink_(std::move(sink)) {}
  SupervisorState current() const;
  // Allowed: stopped->starting, starting->running|failed, running->draining,
  // draining->stopped, failed->starting. Anything else leaves the state as it is.
  std::expected<void, InvalidTransition> transition(SupervisorState to);

 private:
  mutable std::mutex m_;
  SupervisorState state_ = SupervisorState::stopped;
  rpc::log::Sink sink_;
};

}  // namespace zv::daemon::lifecycle
