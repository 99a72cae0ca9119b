#include <zv/cli/ble_session/session_log.hpp>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include <zv/cli/app/output.hpp>
#include <zv/core/time.hpp>
#include <zv/platform/console.hpp>
#include <zv/platform/files.hpp>

namespace zv::cli::commands::ble::session {
namespace {

std::mutex log_mutex;
std::optional<platform::files::WriteFile> log_file;

std::mutex print_mutex;
std::atomic<std::uint64_t> console_write_count{0};

// Every missing folder on the way is made readable by its owner only: the log holds what the
// user typed and what the adapter said.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return {};
  if (auto r = create_private_folders(folder.parent_path()); !r) return r;
  if (!std::filesystem::create_directory(folder, ec) && ec)
    return std::unexpected(fmt::format("create session log folder {}: {}", folder.string(), ec.message()));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  return {};
}

}  // namespace

std::expected<void, std::string> SessionLog::open(const std::optional<std::string>& path) {
  if (!path) return {};
  const std::filesystem::path p(*path);
  if (p.has_parent_path() && !p.parent_path().empty())
    if (auto r = create_private_folders(p.parent_path()); !r) return r;
  auto file = platform::files::WriteFile::open(p, platform::files::WriteFile::Create::append, 0600);
  if (!file)
    return std::unexpected(fmt::format("open session log {}: {}", *path,
                                       std::error_code(file.error(), std::generic_category()).message()));
  {
    std::lock_guard lk(log_mutex);
    if (!log_file) log_file.emplace(std::move(*file));
  }
  write_line("session log opened: " + *path);
  return {};
}

void SessionLog::write_line(std::string_view text) {
  std::lock_guard lk(log_mutex);
  if (!log_file) return;
  const auto line = fmt::format("[{}] {}\n", core::format_rfc3339_millis_z(core::utc_now()), text);
  (void)log_file->write_all(line);
}

bool SessionLog::is_open() {
  std::lock_guard lk(log_mutex);
  return log_file.has_value();
}

void SessionLog::close() {
  std::lock_guard lk(log_mutex);
  log_file.reset();
}

void print_lines_logged(const std::vector<std::string>& lines, const PromptFlag& at_prompt, std::string_view prompt) {
  const bool showing = at_prompt && at_prompt->load();
  std::string text = showing ? "\n" : "";
  for (const auto& l : lines) {
    text += l;
    text += '\n';
    SessionLog::write_line(l);
  }
  if (showing) text += prompt;
  std::lock_guard lk(print_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  console_write_count.fetch_add(1);
}

std::uint64_t console_writes() { return console_write_count.load(); }

bool tui_enabled(const SessionArgs& args, bool json) {
  return args.tui && !json && !args.batch && platform::console::is_terminal(platform::console::Stream::output) &&
         std::getenv("CI") == nullptr;
}

}  // namespace zv::cli::commands::ble::session
