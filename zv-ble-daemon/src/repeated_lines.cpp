#include <zv/ble_daemon/server.hpp>

namespace zv::ble_daemon::server {

void RepeatedLines::log(LogLevel level, std::string_view kind, std::string text) {
  std::lock_guard lk(m_);
  const auto now = std::chrono::steady_clock::now();
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) it = kinds_.emplace(std::string(kind), Kind{.since = now}).first;
  Kind& k = it->second;
  if (now - k.since >= limit_.window) {
    write_count(it->first, k);
    k = Kind{.since = now};
  }
  if (k.passed < limit_.burst) {
    ++k.passed;
    if (sink_) sink_(level, std::move(text));
    return;
  }
  ++k.folded;
  k.level = level;
}

void RepeatedLines::flush() {
  std::lock_guard lk(m_);
  for (auto& [kind, k] : kinds_) write_count(kind, k);
}

void RepeatedLines::write_count(const std::string& kind, Kind& k) {
  if (k.folded == 0) return;
  if (sink_) sink_(k.level, kind + "… (" + std::to_string(k.folded) + " more like this)");
  k.folded = 0;
}

}  // namespace zv::ble_daemon::server
