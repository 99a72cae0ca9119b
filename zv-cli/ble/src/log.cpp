#include <zv/cli/ble/log.hpp>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/storage/ble_log.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>

namespace zv::cli::commands::ble::log {
namespace out = zv::cli::output;
using nlohmann::json;
using common::CmdError;
using common::CmdResult;

namespace {

bool starts_char(std::string_view s, std::size_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

std::string text_member(const json& obj, const char* key, std::string_view fallback) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) return it->get<std::string>();
  return std::string(fallback);
}

CmdError file_error(const std::filesystem::path& path, std::string_view what, std::error_code ec) {
  return CmdError{std::string(what) + " " + path.string() + ": " + ec.message(), {}};
}

// The log is rotated by its writer; this only keeps a runaway file from taking all memory.
constexpr std::size_t read_limit = std::size_t{256} << 20;

// The whole file, or the error; a missing file is "no file" (nullopt). A path that exists but
// cannot be read (a folder, no permission, an I/O error, too large) is an error.
CmdResult<std::optional<std::string>> read_whole(const std::filesystem::path& path) {
  auto text = zv::platform::files::read_file_bounded(path, read_limit);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().too_large)
    return std::unexpected(CmdError{"cannot read " + path.string() + ": larger than 256 MiB", {}});
  if (text.error().error == ENOENT) return std::optional<std::string>{};
  return std::unexpected(file_error(path, "cannot read", std::error_code(text.error().error, std::generic_category())));
}

}  // namespace

std::string format_log_line(std::string_view line) {
  json v = json::parse(line, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return core::escape_controls(line);

  std::string time;
  if (auto it = v.find("ts"); it != v.end() && it->is_string()) {
    auto ts = it->get<std::string>();
    time = ts.size() >= 23 && starts_char(ts, 11) && starts_char(ts, 23) ? ts.substr(11, 12) : ts;
  }
  auto level = text_member(v, "level", "info");
  if (level.size() < 5) level.append(5 - level.size(), ' ');
  std::string text = time + " [" + level + "] [" + text_member(v, "category", "?") + "] " + text_member(v, "summary", "");
  if (auto it = v.find("frame"); it != v.end()) {
    json frame = it->is_object() ? *it : json::object();
    text += "  " + core::to_ascii_uppercase(text_member(frame, "direction", "")) + " " + text_member(frame, "hex", "");
  }
  if (auto it = v.find("detail"); it != v.end() && it->is_string()) text += "  — " + it->get<std::string>();
  return core::escape_controls(text);
}

void print_log_line(std::string_view line) { out::write_line_stdout(format_log_line(line)); }

CmdResult<void> clear_log() {
  auto path = zv::ble::storage::ble_log::log_settings();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    std::error_code ec(errno, std::generic_category());
    return std::unexpected(file_error(path, "cannot clear", ec));
  }
  file.close();
  out::success("cleared " + path.string());
  return {};
}

std::size_t printable_length(std::string_view bytes) {
  // A UTF-8 sequence is at most four bytes: only the last three can belong to one still open.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    if (c < 0xC2 || c > 0xF4) break;  // not the lead byte of a sequence
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

namespace {

// Polls the file's length every 500 ms and prints what was appended since the last pass, a
// last piece without its line feed included; a file that became shorter is read again from its
// start. Ends with `cancelled` on Ctrl+C, or with the first file error.
asio::awaitable<CmdResult<void>> follow_from(std::filesystem::path path, std::uint64_t position) {
  std::ifstream file(path, std::ios::binary);
  if (!file) co_return std::unexpected(file_error(path, "cannot open", std::error_code(errno, std::generic_category())));
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(std::chrono::milliseconds(500));
    auto [ec] = co_await timer.async_wait(core::use_nothrow);
    if (ec) co_return CmdResult<void>{};  // Ctrl+C
    std::error_code size_ec;
    auto length = std::filesystem::file_size(path, size_ec);
    if (size_ec) co_return std::unexpected(file_error(path, "cannot read the length of", size_ec));
    if (length == position) continue;
    if (length < position) {
      position = 0;
      // The file was replaced or truncated: read the new one from its start.
      file.close();
      file.clear();
      file.open(path, std::ios::binary);
      if (!file) co_return std::unexpected(file_error(path, "cannot open", std::error_code(errno, std::generic_category())));
      continue;
    }
    file.clear();
    file.seekg(static_cast<std::streamoff>(position));
    std::string chunk(static_cast<std::size_t>(length - position), '\0');
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) co_return std::unexpected(file_error(path, "cannot read", std::make_error_code(std::errc::io_error)));
    // A character cut by the read is read again, whole, in the next pass.
    chunk.resize(printable_length(chunk));
    position += chunk.size();
    for (const auto& line : core::split_nonempty_lines(chunk)) print_log_line(line);
    // Lines show as they are appended, also when stdout is a pipe.
    std::fflush(stdout);
  }
}

}  // namespace

asio::awaitable<CmdResult<void>> tail(std::filesystem::path path, std::uint64_t count, bool follow) {
  auto text = read_whole(path);
  if (!text) co_return std::unexpected(text.error());
  if (!*text) {
    out::print_dim_str("(log is empty — no events yet)");
    co_return CmdResult<void>{};
  }
  std::string_view shown = **text;
  // While following, a character still being written is left for the first pass.
  if (follow) shown = shown.substr(0, printable_length(shown));
  const std::uint64_t position = shown.size();
  auto all = core::split_nonempty_lines(shown);
  std::size_t first = all.size() > count ? all.size() - static_cast<std::size_t>(count) : 0;
  for (std::size_t i = first; i < all.size(); ++i) print_log_line(all[i]);
  if (!follow) co_return CmdResult<void>{};

  out::print_dim_str("(tailing — Ctrl+C to exit)");
  std::fflush(stdout);
  co_return co_await core::cancel_on_ctrl_c(follow_from(path, position));
}

}  // namespace zv::cli::commands::ble::log

namespace zv::cli::commands::ble::daemon {

std::string read_log_tail(const std::filesystem::path& path, std::size_t n) {
  auto read = zv::platform::files::read_file_bounded(path, log::read_limit);
  if (!read) return "(could not read " + path.string() + ")";
  const std::string& text = *read;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    auto piece = std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end != std::string::npos && piece.ends_with('\r')) piece.remove_suffix(1);
    lines.emplace_back(piece);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (lines.empty() || n == 0) return "(log " + path.string() + " is empty)";
  std::size_t first = lines.size() > n ? lines.size() - n : 0;
  std::string joined;
  for (std::size_t i = first; i < lines.size(); ++i) joined += (i == first ? "" : "\n") + lines[i];
  return joined;
}

std::string format_daemon_event(const nlohmann::json& event) {
  auto member = [&](const char* key, std::string_view fallback) {
    if (event.is_object())
      if (auto it = event.find(key); it != event.end() && it->is_string()) return it->get<std::string>();
    return std::string(fallback);
  };
  std::string data;
  if (event.is_object())
    if (auto it = event.find("data"); it != event.end() && !it->is_null())
      data = it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return core::escape_controls(member("ts", "") + "  " + member("event", "?") + "  " + data);
}

void print_daemon_event(const nlohmann::json& event) { zv::cli::output::write_line_stdout(format_daemon_event(event)); }

}  // namespace zv::cli::commands::ble::daemon
