#include <zv/daemon/session.hpp>

#include <zv/core/json.hpp>

namespace zv::daemon::session {

std::string_view name(SessionState s) {
  switch (s) {
    case SessionState::active: return "active";
    case SessionState::draining: return "draining";
    case SessionState::completed: return "completed";
    case SessionState::failed: return "failed";
  }
  return "unknown";
}

void SessionRegistry::insert(Session s) {
  std::lock_guard lk(m_);
  auto id = s.id;
  sessions_.insert_or_assign(std::move(id), std::move(s));
}

std::vector<SessionInfo> SessionRegistry::list() const {
  std::lock_guard lk(m_);
  std::vector<SessionInfo> out;
  for (const auto& [id, s] : sessions_) out.push_back({s.id, s.kind, s.state});
  return out;
}

std::string SessionRegistry::list_json() const {
  core::json::Writer w;
  w.begin_array();
  for (const auto& s : list()) {
    w.begin_object();
    w.key("id").string(s.id);
    w.key("kind").string(s.kind);
    w.key("state").string(name(s.state));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

void SessionRegistry::drain(const rpc::log::Sink& sink) {
  std::lock_guard lk(m_);
  for (auto& [id, s] : sessions_) {
    s.cancel->store(true);
    rpc::log::emit(sink, rpc::log::Level::info, "zv_daemon::session", "Session cancelled (drain) session_id=" + id);
  }
}

void SessionRegistry::finish(const std::string& id, SessionState end) {
  {
    std::lock_guard lk(m_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.state = end;
  }
  finished_->notify_one();
}

std::size_t SessionRegistry::unfinished() const {
  std::lock_guard lk(m_);
  std::size_t n = 0;
  for (const auto& [id, s] : sessions_)
    if (s.state == SessionState::active || s.state == SessionState::draining) ++n;
  return n;
}

}  // namespace zv::daemon::session
