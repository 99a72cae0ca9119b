#include <zv/device_joycon/record.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <zv/core/json.hpp>
#include <zv/core/time.hpp>

namespace zv::device_joycon::record {

namespace {

std::string os_error(int e) { return std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")"; }

}  // namespace

RecordWriter::RecordWriter(RecordWriter&& o) noexcept : fd_(o.fd_), buf_(std::move(o.buf_)) { o.fd_ = -1; }

RecordWriter::~RecordWriter() {
  if (fd_ < 0) return;
  (void)drain();
  ::close(fd_);
}

std::expected<void, std::string> RecordWriter::drain() {
  std::size_t at = 0;
  while (at < buf_.size()) {
    const auto n = ::write(fd_, buf_.data() + at, buf_.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      buf_.erase(0, at);
      return std::unexpected(os_error(e));
    }
    at += static_cast<std::size_t>(n);
  }
  buf_.clear();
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
  if (::fsync(fd_) != 0 && errno != EINVAL) return std::unexpected(os_error(errno));
  return {};
}

std::expected<RecordWriter, std::string> open_record_file(const std::string& path, bool overwrite) {
  const std::filesystem::path p(path);
  if (p.has_parent_path() && !p.parent_path().empty()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec) return std::unexpected(os_error(ec.value()));
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return std::unexpected(os_error(errno));
  return RecordWriter(fd);
}

std::string timestamp_now() { return core::format_rfc3339_millis_z(core::utc_now()); }

}  // namespace zv::device_joycon::record
