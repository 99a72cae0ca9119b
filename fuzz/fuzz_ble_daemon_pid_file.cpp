// The BLE daemon's pid file from arbitrary bytes, as `ble daemon status` and `stop` read it:
// a pid is read only from a short UTF-8 text that holds one number (with blanks around it),
// and the number read is the one written.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <zv/ble_daemon/files.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/unicode.hpp>

#include "support/scratch.hpp"

namespace pidfile = zv::ble_daemon::pidfile;

namespace {

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("pid file fuzz: ") + what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = zv::fuzz::scratch() / "home" / ".zentravoke" / "ble-daemon.pid";
  zv::fuzz::write_file(path, std::span(data, size));
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = pidfile::read_pid(path);
  const auto parsed = pidfile::parse_pid(text);
  // A pid file is a few bytes: a longer one is not read at all.
  if (size > pidfile::max_pid_file_bytes || !zv::core::is_valid_utf8(text)) {
    check(!read, "a pid read from a long or non-UTF-8 file");
  } else {
    check(read == parsed, "the file and its text read differently");
  }
  if (parsed) {
    check(pidfile::parse_pid(std::to_string(*parsed)) == parsed, "a pid that does not read back");
    check(text.find_first_of("0123456789") != std::string_view::npos, "a pid from no digits");
  }
  return 0;
}
