#include <zv/cli/ble/log.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <system_error>

#include <asio/cancellation_state.hpp>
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
namespace out = zv::cli::app::output;
using nlohmann::json;
using link::CmdError;
using link::CmdResult;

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
// A log is read this many bytes at a time: the end of a log from its last piece, doubled until
// it holds the lines asked for, and what was appended while following, piece by piece.
constexpr std::size_t piece_bytes = std::size_t{64} << 10;

// The end of a log file: whole lines, the last one perhaps still being written, and the offset
// in the file just after them.
struct LogEnd {
  std::string text;
  std::uint64_t end = 0;
};

// The end of the file at `path` that holds `lines` whole non-empty lines, or the whole file, or
// its last read_limit bytes: a long log costs what is shown of it, not its length.
std::expected<LogEnd, zv::platform::files::ReadFailure> read_log_end(const std::filesystem::path& path,
                                                                     std::uint64_t lines) {
  for (std::size_t want = piece_bytes;; want = std::min(want * 2, read_limit)) {
    const bool last_try = want >= read_limit;
    auto tail = zv::platform::files::read_file_tail(path, want);
    // A file that cannot seek is read from its start, which a larger count may hold whole.
    if (!tail && tail.error().too_large && !last_try) continue;
    if (!tail) return std::unexpected(tail.error());
    LogEnd got{std::move(tail->text), 0};
    got.end = tail->offset + got.text.size();
    if (tail->offset > 0) {
      // The read began inside a line, or just before one: either way its first line is left out.
      // (std::find: g++ 12 at -O3 reports a false over-read for string::find here.)
      const auto first_end = std::find(got.text.begin(), got.text.end(), '\n');
      got.text.erase(got.text.begin(), first_end == got.text.end() ? first_end : first_end + 1);
    }
    if (tail->offset == 0 || last_try) return got;
    const auto whole_end = got.text.rfind('\n');
    const std::string_view whole(got.text.data(), whole_end == std::string::npos ? 0 : whole_end + 1);
    if (core::split_nonempty_lines(whole).size() >= lines) return got;
  }
}

// The end of the log holding its last `lines` lines, or the error; a missing file is "no file"
// (nullopt). A path that exists but cannot be read (a folder, no permission, an I/O error) is
// an error.
CmdResult<std::optional<LogEnd>> read_end(const std::filesystem::path& path, std::uint64_t lines) {
  auto end = read_log_end(path, lines);
  if (end) return std::optional<LogEnd>(std::move(*end));
  if (end.error().too_large)
    return std::unexpected(CmdError{"cannot read " + path.string() + ": larger than 256 MiB", {}});
  if (end.error().error == ENOENT) return std::optional<LogEnd>{};
  return std::unexpected(file_error(path, "cannot read", std::error_code(end.error().error, std::generic_category())));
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
  // The log's writers never write through a link in its place (append_own), nor does its
  // clearing: an empty file replaces whatever stands there, the user's alone as the log is.
  auto cleared = zv::platform::files::write_private_file_atomic(path, "");
  if (!cleared) return std::unexpected(CmdError{"cannot clear " + path.string() + ": " + cleared.error(), {}});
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

// The bytes of `file` from `position` to `length`, a piece at a time; each line is printed as
// its line feed comes, and what is left at the end (a last piece without its line feed) is
// printed too, but for the first bytes of a character whose other bytes are not there yet, which
// the next pass reads again. The new read position, or the error.
CmdResult<std::uint64_t> print_appended(std::ifstream& file, const std::filesystem::path& path, std::uint64_t position,
                                        std::uint64_t length) {
  file.clear();
  file.seekg(static_cast<std::streamoff>(position));
  std::string piece;
  std::string pending;
  auto print_lines = [](std::string_view text) {
    for (const auto& line : core::split_nonempty_lines(text)) print_log_line(line);
  };
  while (position < length) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length - position, piece_bytes)));
    file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    piece.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return std::unexpected(file_error(path, "cannot read", std::make_error_code(std::errc::io_error)));
    // The file was cut between the length query and this read: what is there is all.
    if (piece.empty()) break;
    position += piece.size();
    pending += piece;
    const auto last_feed = pending.rfind('\n');
    if (last_feed != std::string::npos) {
      print_lines(std::string_view(pending).substr(0, last_feed + 1));
      pending.erase(0, last_feed + 1);
    } else if (pending.size() > piece_bytes) {
      // A line longer than a piece is printed a piece at a time rather than held whole.
      const std::size_t shown = printable_length(pending);
      print_lines(std::string_view(pending).substr(0, shown));
      pending.erase(0, shown);
    }
  }
  const std::size_t shown = printable_length(pending);
  print_lines(std::string_view(pending).substr(0, shown));
  return position - (pending.size() - shown);
}

}  // namespace

// Ends with success on Ctrl+C (a cancellation), or with the first file error.
asio::awaitable<CmdResult<void>> follow(std::filesystem::path path, std::uint64_t position,
                                        std::chrono::milliseconds poll) {
  std::ifstream file(path, std::ios::binary);
  if (!file) co_return std::unexpected(file_error(path, "cannot open", std::error_code(errno, std::generic_category())));
  for (;;) {
    // Ctrl+C stops the follow: the poll's pause ends, and a pass under way reads no further.
    co_await core::sleep_for(poll);
    const bool stop = co_await core::cancellation_requested();
    if (stop) co_return CmdResult<void>{};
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
    auto read = print_appended(file, path, position, length);
    if (!read) co_return std::unexpected(read.error());
    position = *read;
    // Lines show as they are appended, also when stdout is a pipe.
    std::fflush(stdout);
  }
}

asio::awaitable<CmdResult<void>> tail(std::filesystem::path path, std::uint64_t count, bool follow_on) {
  auto end = read_end(path, count);
  if (!end) co_return std::unexpected(end.error());
  if (!*end) {
    out::print_dim_str("(log is empty — no events yet)");
    co_return CmdResult<void>{};
  }
  std::string_view shown = (*end)->text;
  std::uint64_t position = (*end)->end;
  // While following, a character still being written is left for the first pass.
  if (follow_on) {
    const std::size_t whole = printable_length(shown);
    position -= shown.size() - whole;
    shown = shown.substr(0, whole);
  }
  auto all = core::split_nonempty_lines(shown);
  std::size_t first = all.size() > count ? all.size() - static_cast<std::size_t>(count) : 0;
  for (std::size_t i = first; i < all.size(); ++i) print_log_line(all[i]);
  if (!follow_on) co_return CmdResult<void>{};

  out::print_dim_str("(tailing — Ctrl+C to exit)");
  std::fflush(stdout);
  co_return co_await core::cancel_on_ctrl_c(follow(path, position, std::chrono::milliseconds(500)));
}

}  // namespace zv::cli::commands::ble::log

namespace zv::cli::commands::ble::daemon {

std::string read_log_tail(const std::filesystem::path& path, std::size_t n) {
  auto read = log::read_log_end(path, n);
  if (!read) return "(could not read " + path.string() + ")";
  const std::string& text = read->text;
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

void print_daemon_event(const nlohmann::json& event) {
  zv::cli::app::output::write_line_stdout(format_daemon_event(event));
}

}  // namespace zv::cli::commands::ble::daemon
