#include <zv/ble/storage/ble_log.hpp>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <zv/ble/ondrel.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>
#include <zv/core/time.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>

namespace zv::ble::storage::ble_log {

namespace {

std::atomic<bool> enabled{true};
std::atomic<std::uint8_t> min_level{static_cast<std::uint8_t>(BleLogLevel::Info)};

// The log's path, fixed by the first look: the home folder as it was then. Built on first use,
// not at start-up, as most runs never log.
const std::filesystem::path& log_path() {
  static const std::filesystem::path path = [] {
    auto home = platform::folders::home_dir();
    return (home ? *home : std::filesystem::path(".")) / ".zentravoke" / "ble.log";
  }();
  return path;
}

const char* level_name(BleLogLevel l) {
  switch (l) {
    case BleLogLevel::Debug:
      return "debug";
    case BleLogLevel::Info:
      return "info";
    case BleLogLevel::Warn:
      return "warn";
    case BleLogLevel::Error:
      return "error";
  }
  return "info";
}

const char* category_name(BleLogCategory c) {
  switch (c) {
    case BleLogCategory::Connection:
      return "connection";
    case BleLogCategory::SessionKey:
      return "sessionKey";
    case BleLogCategory::Binding:
      return "binding";
    case BleLogCategory::Scan:
      return "scan";
    case BleLogCategory::Advertising:
      return "advertising";
    case BleLogCategory::Discovery:
      return "discovery";
    case BleLogCategory::State:
      return "state";
    case BleLogCategory::Role:
      return "role";
    case BleLogCategory::Info:
      return "info";
    case BleLogCategory::Hid:
      return "hid";
    case BleLogCategory::Dfu:
      return "dfu";
  }
  return "info";
}

bool valid_utf8(const char* v) { return core::is_valid_utf8(v); }

std::filesystem::path rotated(const std::filesystem::path& p, int n) {
  auto r = p;
  r.replace_extension("log." + std::to_string(n));
  return r;
}

void log_frame(BleLogCategory category, BleLogDirection dir, std::span<const std::uint8_t> bytes,
               std::string_view summary) {
  write_entry(category, BleLogLevel::Info, summary, std::nullopt, BleLogFrame{dir, masked_frame_hex(category, bytes)},
              std::nullopt);
}

}  // namespace

void settings_from_env() {
  (void)log_path();
  if (const char* v = std::getenv("ZENTRAVOKE_BLE_LOG"); v && valid_utf8(v)) enabled.store(std::string_view(v) != "0");
  if (const char* v = std::getenv("ZENTRAVOKE_BLE_LOG_LEVEL"); v && valid_utf8(v)) {
    const std::string_view s(v);
    for (auto l : {BleLogLevel::Debug, BleLogLevel::Info, BleLogLevel::Warn, BleLogLevel::Error})
      if (s == level_name(l)) min_level.store(static_cast<std::uint8_t>(l));
  }
}

std::filesystem::path log_settings() {
  settings_from_env();
  return log_path();
}

std::string masked_frame_hex(BleLogCategory category, std::span<const std::uint8_t> bytes) {
  namespace o = zv::ble::ondrel;
  if ((category == BleLogCategory::Info || category == BleLogCategory::SessionKey) && !bytes.empty()) {
    // The types that carry the session key, whichever way they travel. SESSION_KEY_WRITE_REQ:
    // type, length, key. SESSION_KEY_WRITE_ACK and SESSION_KEY_READ_ACK: type, length, status, key.
    std::size_t keep = 0;
    if (bytes[0] == o::SESSION_KEY_WRITE_REQ) keep = 2;
    if (bytes[0] == o::SESSION_KEY_WRITE_ACK || bytes[0] == o::SESSION_KEY_READ_ACK) keep = 3;
    if (keep != 0 && bytes.size() > keep) {
      std::string out = core::hex::encode(bytes.first(keep));
      for (std::size_t i = keep; i < bytes.size(); ++i) out += "**";
      return out;
    }
  }
  return core::hex::encode(bytes);
}

std::string format_entry(std::string_view ts, BleLogLevel level, BleLogCategory category, std::string_view summary,
                         const std::optional<std::string>& detail, const std::optional<BleLogFrame>& frame,
                         const std::optional<std::string>& meta) {
  std::string out = "{\"ts\":";
  core::json::append_quoted(out, ts);
  out += ",\"level\":";
  core::json::append_quoted(out, level_name(level));
  out += ",\"category\":";
  core::json::append_quoted(out, category_name(category));
  out += ",\"summary\":";
  core::json::append_quoted(out, summary);
  if (detail) {
    out += ",\"detail\":";
    core::json::append_quoted(out, *detail);
  }
  if (frame) {
    out += ",\"frame\":{\"direction\":";
    out += frame->direction == BleLogDirection::Tx ? "\"tx\"" : "\"rx\"";
    out += ",\"hex\":";
    core::json::append_quoted(out, frame->hex);
    out += '}';
  }
  if (meta) {
    out += ",\"meta\":";
    out += *meta;
  }
  out += "}\n";
  return out;
}

namespace {

// The log file this process appends to, kept open from one line to the next: opening it and
// checking its folder cost several times what the line does, and an upload logs two lines per
// chunk. The path is looked at before each line, so a log that another writer rotated, removed
// or replaced (a link planted in its place included) is let go and opened anew.
struct HeldLog {
  std::mutex m;
  std::filesystem::path path;
  platform::files::WriteFile file;
  platform::files::FileIdentity identity;
};

HeldLog& held_log() {
  static auto* held = new HeldLog;  // never destroyed: the process may log while it exits
  return *held;
}

}  // namespace

void append_line(const std::filesystem::path& p, std::string_view line) {
  auto& held = held_log();
  std::lock_guard lk(held.m);
  const auto at_path = held.file.is_open() && held.path == p ? platform::files::regular_file_identity(p) : std::nullopt;
  const bool still_held = at_path && at_path->same_file(held.identity);
  std::optional<std::uintmax_t> size;
  if (still_held) {
    size = at_path->size;
  } else {
    held.file = {};
    if (!platform::folders::create_private_dirs(p.parent_path().empty() ? "." : p.parent_path())) return;
    std::error_code ec;
    const auto on_disk = std::filesystem::file_size(p, ec);
    if (!ec) size = on_disk;
  }
  bool reopen = !still_held;
  if (size && *size >= rotate_at_bytes) {
    std::error_code ec;
    std::filesystem::rename(rotated(p, 2), rotated(p, 3), ec);
    std::filesystem::rename(rotated(p, 1), rotated(p, 2), ec);
    std::filesystem::rename(p, rotated(p, 1), ec);
    held.file = {};
    reopen = true;
  }
  if (reopen) {
    auto file = platform::files::WriteFile::open(p, platform::files::WriteFile::Create::append_own, 0600);
    const auto opened = file ? file->identity() : std::nullopt;
    if (!opened) return;
    held.file = std::move(*file);
    held.path = p;
    held.identity = *opened;
  }
  // One write per call, of one line or a batch of whole lines (the file is opened for
  // appending, so all of it goes out at once), so that concurrent writers never split a line.
  (void)held.file.write_all(line);
}

namespace {

bool logged(BleLogLevel level) {
  settings_from_env();
  return enabled.load() && static_cast<std::uint8_t>(level) >= min_level.load();
}

// The entry's line stamped `at`, for an entry the log takes.
std::string entry_line_at(core::UtcTime at, BleLogCategory category, BleLogLevel level, std::string_view summary,
                          const std::optional<std::string>& detail, const std::optional<BleLogFrame>& frame,
                          const std::optional<std::string>& meta) {
  const auto ts = core::format_rfc3339(at, core::SecondsFormat::auto_si, core::UtcSuffix::zero_offset);
  return format_entry(ts, level, category, summary, detail, frame, meta);
}

// The entry's line stamped now, or nothing when the log is off or below the level.
std::string entry_line(BleLogCategory category, BleLogLevel level, std::string_view summary,
                       const std::optional<std::string>& detail, const std::optional<BleLogFrame>& frame,
                       const std::optional<std::string>& meta) {
  if (!logged(level)) return {};
  return entry_line_at(core::utc_now(), category, level, summary, detail, frame, meta);
}

}  // namespace

void write_entry(BleLogCategory category, BleLogLevel level, std::string_view summary,
                 std::optional<std::string> detail, std::optional<BleLogFrame> frame, std::optional<std::string> meta) {
  const auto line = entry_line(category, level, summary, detail, frame, meta);
  if (!line.empty()) append_line(log_path(), line);
}

void log_event(BleLogCategory category, std::string_view summary) {
  write_entry(category, BleLogLevel::Info, summary, std::nullopt, std::nullopt, std::nullopt);
}
void log_rx_frame(BleLogCategory category, std::span<const std::uint8_t> bytes, std::string_view summary) {
  log_frame(category, BleLogDirection::Rx, bytes, summary);
}
HeldRxFrame hold_rx_frame(std::span<const std::uint8_t> bytes) {
  return HeldRxFrame{core::utc_now(), core::Bytes(bytes.begin(), bytes.end())};
}
void log_tx_frame(BleLogCategory category, std::span<const std::uint8_t> bytes, std::string_view summary) {
  log_frame(category, BleLogDirection::Tx, bytes, summary);
}

void LogBatch::held_rx_frame(BleLogCategory category, const HeldRxFrame& frame, std::string_view summary) {
  if (!logged(BleLogLevel::Info)) return;
  lines_ += entry_line_at(frame.at, category, BleLogLevel::Info, summary, std::nullopt,
                          BleLogFrame{BleLogDirection::Rx, masked_frame_hex(category, frame.bytes)}, std::nullopt);
}
void LogBatch::tx_frame(BleLogCategory category, std::span<const std::uint8_t> bytes, std::string_view summary) {
  if (!logged(BleLogLevel::Info)) return;
  lines_ += entry_line_at(core::utc_now(), category, BleLogLevel::Info, summary, std::nullopt,
                          BleLogFrame{BleLogDirection::Tx, masked_frame_hex(category, bytes)}, std::nullopt);
}
void LogBatch::write() {
  if (!lines_.empty()) append_line(log_path(), lines_);
  lines_.clear();
}
void log_reboot_ack(BleLogCategory category, BleLogLevel level, std::string_view summary) {
  write_entry(category, level, summary, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace zv::ble::storage::ble_log
