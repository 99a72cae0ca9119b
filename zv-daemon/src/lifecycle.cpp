#include <zv/daemon/lifecycle.hpp>

namespace zv::daemon::lifecycle {

std::string_view name(SupervisorState s) {
  switch (s) {
    case SupervisorState::stopped: return "stopped";
    case SupervisorState::starting: return "starting";
    case SupervisorState::running: return "running";
    case SupervisorState::draining: return "draining";
    case SupervisorState::failed: return "failed";
  }
  return "unknown";
}

std::string InvalidTransition::message() const {
  return "invalid transition: " + std::string(name(from)) + " -> " + std::string(name(to));
}

SupervisorState Lifecycle::current() const {
  std::lock_guard lk(m_);
  return state_;
}

std::expected<void, InvalidTransition> Lifecycle::transition(SupervisorState to) {
  using S = SupervisorState;
  SupervisorState from;
  {
    std::lock_guard lk(m_);
    from = state_;
    const bool allowed = (from == S::stopped && to == S::starting) ||
                         (from == S::starting && (to == S::running || to == S::failed)) ||
                         (from == S::running && to == S::draining) || (from == S::draining && to == S::stopped) ||
                         (from == S::failed && to == S::starting);
    if (!allowed) return std::unexpected(InvalidTransition{from, to});
    state_ = to;
  }
  rpc::log::emit(sink_, rpc::log::Level::info, "zv_daemon::lifecycle",
                 "Daemon state transition from=" + std::string(name(from)) + " to=" + std::string(name(to)));
  return {};
}

}  // namespace zv::daemon::lifecycle
