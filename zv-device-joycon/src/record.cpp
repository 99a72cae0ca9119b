#include <zv/device_joycon/record.hpp>

#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include <zv/core/json.hpp>
#include <zv/core/time.hpp>
#include <zv/platform/files.hpp>

namespace zv::device_joycon::record {

namespace {

std::string os_error(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

}  // namespace

RecordWriter::RecordWriter(RecordWriter&& o) noexcept = default;

RecordWriter::~RecordWriter() {
  if (file_.is_open()) (void)drain();
}

std::expected<void, std::string> RecordWriter::drain() {
  std::size_t written = 0;
  auto r = file_.write_all(buf_, &written);
  buf_.erase(0, written);
  if (!r) return std::unexpected(os_error(r.error()));
  return {};
}

std::expected<void, std::string> RecordWriter::write_line(const nlohmann::json& value) {
  buf_ += core::json::write(value);
  buf_ += '\n';
  if (buf_.size() >= record_buffer_size) return drain();
  return {};
}

std::expected<void, std::string> RecordWriter::flush() {
  auto r = drain();
  if (!r) return r;
  auto synced = file_.sync();
  if (!synced) return std::unexpected(os_error(synced.error()));
  return {};
}

std::expected<RecordWriter, std::string> open_record_file(const std::string& path, bool overwrite) {
  const std::filesystem::path p(path);
  if (p.has_parent_path() && !p.parent_path().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec) return std::unexpected(os_error(ec.value()));
  }
  using Create = platform::files::WriteFile::Create;
  auto file = platform::files::WriteFile::open(p, overwrite ? Create::truncate : Create::new_only, 0644);
  if (!file) return std::unexpected(os_error(file.error()));
  return RecordWriter(std::move(*file));
}

std::string timestamp_now() { return core::format_rfc3339_millis_z(core::utc_now()); }

}  // namespace zv::device_joycon::record
