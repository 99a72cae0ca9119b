#include <zv/cli/ble_session/executor.hpp>

#include <fmt/format.h>

#include <zv/ble/storage/bonds.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::session {

std::string LineError::chain() const {
  std::string out = message;
  for (const auto& c : causes) out += ": " + c;
  return out;
}

std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> out;
  for (auto w : core::split_whitespace(line)) out.emplace_back(w);
  return out;
}

void ViewLog::append_locked(std::string line) {
  if (lines.size() >= capacity) lines.pop_front();
  lines.push_back(std::move(line));
}

void update_bond_mode_cache(const std::optional<std::string>& device_id, DeviceMode mode) {
  if (!device_id) return;
  namespace bonds = zv::ble::storage::bonds;
  auto store = bonds::load_bonds();
  if (!store) return;
  auto& list = store->file.bonds;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& b) { return b.deviceId == *device_id; });
  const auto wire = zv::ble::device_mode_wire(mode);
  if (it == list.end() || it->deviceType == wire) return;
  it->deviceType = wire;
  if (auto saved = bonds::save_bonds(*store); !saved)
    app::output::warn(fmt::format("failed to update bond mode cache: {}", saved.error().message()));
}

namespace {

class LocalExecutor final : public LineExecutor {
 public:
  explicit LocalExecutor(LocalSession& s) : s_(s) {}
  asio::awaitable<LineResult<LineOutcome>> execute(std::string line) override {
    co_return co_await execute_local_line(std::move(line), s_);
  }

 private:
  LocalSession& s_;
};

class DaemonExecutor final : public LineExecutor {
 public:
  explicit DaemonExecutor(DaemonSession& s) : s_(s) {}
  asio::awaitable<LineResult<LineOutcome>> execute(std::string line) override {
    co_return co_await execute_daemon_line(std::move(line), s_);
  }

 private:
  DaemonSession& s_;
};

void report_failure(const LineError& e, SessionKind kind) {
  app::output::error_owned(kind == SessionKind::local ? e.chain() : e.message);
}

}  // namespace

std::unique_ptr<LineExecutor> local_executor(LocalSession& session) { return std::make_unique<LocalExecutor>(session); }
std::unique_ptr<LineExecutor> daemon_executor(DaemonSession& session) {
  return std::make_unique<DaemonExecutor>(session);
}

asio::awaitable<std::optional<LineOutcome>> run_line(LineExecutor& executor, std::string line, SessionKind kind,
                                                     core::LineScope scope) {
  // The user's Ctrl+C ends the line, not the session: the line drops its receivers and timers,
  // says nothing of a completion it did not reach, and the prompt comes back.
  auto ran = co_await scope.run(executor.execute(std::move(line)));
  if (!ran) co_return std::nullopt;
  auto& r = *ran;
  if (!r) {
    report_failure(r.error(), kind);
    co_return std::nullopt;
  }
  co_return std::move(*r);
}

std::optional<std::string> BatchResult::failure() const {
  if (stopped_by) return stopped_by->chain();
  if (failed == 0) return std::nullopt;
  return fmt::format("{} of {} batch lines failed", failed, ran);
}

std::vector<std::string> batch_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const auto line = core::trim(raw);
    if (!line.empty() && !line.starts_with('#')) lines.emplace_back(line);
  }
  return lines;
}

asio::awaitable<BatchResult> run_batch(LineExecutor& executor, std::string_view text, SessionKind kind,
                                       const std::function<void(std::string_view)>& log_line) {
  BatchResult result;
  for (auto& line : batch_lines(text)) {
    // A stopped session (a signal ends a batch) runs no further line.
    const bool stopped = co_await core::cancellation_requested();
    if (stopped) break;
    app::output::info(fmt::format("> {}", line));
    if (log_line) log_line(line);
    ++result.ran;
    auto outcome = co_await executor.execute(std::move(line));
    if (!outcome) {
      ++result.failed;
      if (kind == SessionKind::local) {
        result.stopped_by = std::move(outcome.error());
        break;
      }
      report_failure(outcome.error(), kind);
      continue;
    }
    if (!std::holds_alternative<Continue>(*outcome)) {
      result.last = std::move(*outcome);
      break;
    }
  }
  co_return result;
}

}  // namespace zv::cli::commands::ble::session
