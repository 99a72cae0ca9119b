#pragma once
// The daemon's session registry. Nothing adds sessions yet; the registry is listed and drained.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/core/async_sync.hpp>
#include <zv/rpc/log.hpp>

namespace zv::daemon::session {

enum class SessionState : std::uint8_t { active = 0, draining = 1, completed = 2, failed = 3 };
std::string_view name(SessionState s);

struct Session {
  std::string id;
  std::string kind;
  SessionState state = SessionState::active;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

struct SessionInfo {
  std::string id;
  std::string kind;
  SessionState state;
};

class SessionRegistry {
 public:
  explicit SessionRegistry(std::size_t max_sessions = 32) : max_sessions_(max_sessions) {}
  void insert(Session s);
  std::vector<SessionInfo> list() const;
  // The list as a JSON array of {"id","kind","state"} objects, members in that order.
  std::string list_json() const;
  // Sets every session's cancel signal; sessions stay listed.
  void drain(const rpc::log::Sink& sink);
  // The session `id` has ended (completed or failed); it stays listed with that state.
  void finish(const std::string& id, SessionState end);
  // Sessions not yet completed or failed.
  std::size_t unfinished() const;
  // Given a permit by each finish(), for the drain that waits on the sessions.
  std::shared_ptr<core::Notify> finished_signal() const { return finished_; }
  std::size_t max_sessions() const { return max_sessions_; }

 private:
  mutable std::mutex m_;
  std::map<std::string, Session> sessions_;
  std::size_t max_sessions_;
  std::shared_ptr<core::Notify> finished_ = std::make_shared<core::Notify>();
};

}  // namespace zv::daemon::session
