#pragma once
// The Joy-Con 2 record file: JSON lines, one compact object each with its keys in byte order,
// every line marked with the record schema.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <zv/platform/files.hpp>

namespace zv::device_joycon::record {

inline constexpr std::string_view schema = "zentravoke.joycon.gen2.record.v1";

// The open file behind a write buffer of 8192 bytes. Errors are the system's texts.
class RecordWriter {
 public:
  RecordWriter(RecordWriter&& o) noexcept;
  RecordWriter& operator=(RecordWriter&&) = delete;
  RecordWriter(const RecordWriter&) = delete;
  ~RecordWriter();  // writes what is still buffered, then closes

  // One compact line and a line feed into the buffer; the buffer goes out when full.
  std::expected<void, std::string> write_line(const nlohmann::json& value);
  std::expected<void, std::string> flush();

 private:
  friend std::expected<RecordWriter, std::string> open_record_file(const std::string& path, bool overwrite);
  explicit RecordWriter(platform::files::WriteFile file) : file_(std::move(file)) {}
  std::expected<void, std::string> drain();
  platform::files::WriteFile file_;
  std::string buf_;
};

inline constexpr std::size_t record_buffer_size = 8192;

// Creates missing parent folders, then the file: an existing one is refused unless
// `overwrite`, which empties it.
std::expected<RecordWriter, std::string> open_record_file(const std::string& path, bool overwrite);

// Now as YYYY-MM-DDTHH:MM:SS.mmmZ.
std::string timestamp_now();

}  // namespace zv::device_joycon::record
