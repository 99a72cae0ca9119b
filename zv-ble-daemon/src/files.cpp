#include <zv/ble_daemon/files.hpp>

#include <zv/core/json_value.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/platform/process.hpp>

namespace zv::ble_daemon::paths {

std::string pipe_name() { return "zentravoke-ble-daemon"; }

std::expected<std::filesystem::path, std::string> socket_path() {
  auto p = platform::local_socket::socket_path(pipe_name());
  if (!p) return std::unexpected(p.error().message());
  return *p;
}

std::expected<std::filesystem::path, std::string> state_dir() {
  auto home = platform::folders::home_dir();
  if (!home) return std::unexpected(std::string("cannot resolve user home directory"));
  auto dir = *home / ".zentravoke";
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(dir, ec))) return dir;
  if (auto made = platform::folders::create_private_dirs(dir); !made)
    return std::unexpected("create " + dir.string() + ": " + made.error());
  return dir;
}

std::expected<std::filesystem::path, std::string> log_path() {
  auto d = state_dir();
  if (!d) return d;
  return *d / "ble-daemon.log";
}

std::expected<std::filesystem::path, std::string> pid_path() {
  auto d = state_dir();
  if (!d) return d;
  return *d / "ble-daemon.pid";
}

}  // namespace zv::ble_daemon::paths

namespace zv::ble_daemon::pidfile {

std::expected<void, std::string> write_current_pid(const std::filesystem::path& path) {
  const std::string text = std::to_string(platform::process::current_pid());
  auto written = platform::files::write_private_file_atomic(path, text);
  if (!written) return std::unexpected("write pid file " + path.string() + ": " + written.error());
  return {};
}

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 4294967295u) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::optional<std::uint32_t> read_pid(const std::filesystem::path& path) {
  // Only a regular file is read: a FIFO planted in its place would otherwise hold every command
  // that asks for the daemon.
  auto text = platform::files::read_regular_file_bounded(path, max_pid_file_bytes);
  if (!text || !core::json::is_valid_utf8(*text)) return std::nullopt;
  return parse_pid(*text);
}

void remove(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

bool process_alive(std::uint32_t pid) { return platform::process::alive(pid); }

bool daemon_alive(std::uint32_t pid) { return platform::process::alive(pid) && platform::process::is_this_program(pid); }

bool is_running(const std::filesystem::path& path) {
  auto pid = read_pid(path);
  return pid && daemon_alive(*pid);
}

std::expected<void, std::string> terminate_process(std::uint32_t pid) {
  auto r = platform::process::terminate_this_program(pid);
  if (r) return {};
  if (r.error().kind == platform::process::TerminateError::Kind::not_this_program)
    return std::unexpected("process " + std::to_string(pid) + " is not zentravoke");
  return std::unexpected("terminate " + std::to_string(pid) + ": " + r.error().text);
}

}  // namespace zv::ble_daemon::pidfile
