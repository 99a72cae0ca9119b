// The small fixed-behaviour helpers of the `ondrel` commands and their JSON forms.
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/json.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/console.hpp>

namespace zv::cli::commands::ondrel {

namespace ou = zv::protocol::ondrel_usb;
namespace ps = zv::platform::serial;

std::expected<std::vector<std::uint8_t>, std::string> decode_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::unexpected(std::string("odd number of hex characters"));
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const char a = text[i], b = text[i + 1];
    int v = -1;
    if (a == '+')
      v = digit(b);  // the integer parser takes a leading sign
    else if (digit(a) >= 0 && digit(b) >= 0)
      v = digit(a) * 16 + digit(b);
    if (v < 0) return std::unexpected(fmt::format("invalid hex at position {}: invalid digit found in string", i));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

void print_report_line(std::uint64_t seq, std::uint64_t secs, std::uint32_t nanos,
                       std::span<const std::uint8_t> report) {
  std::string hex;
  for (std::size_t i = 0; i < report.size(); ++i) hex += fmt::format("{}{:02X}", i ? " " : "", report[i]);
  const double t = static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
  std::fputs(fmt::format("[{:>6}] +{:.3f}s  ({} bytes) {}\n", seq, t, report.size(), hex).c_str(), stdout);
  std::fflush(stdout);
}

std::string jc2_connection_label(LinkState left, bool right) {
  if (left == LinkState::Unknown) return "-";
  const bool l = left == LinkState::Connected;
  if (l && right) return "Connected (both)";
  if (l) return "Connected (left)";
  if (right) return "Connected (right)";
  return "Not connected";
}

std::vector<std::string> lowercase_patterns(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  for (const auto& p : patterns) out.push_back(core::to_lowercase(p));
  return out;
}

std::vector<ps::SerialPortInfo> filter_cdc_acm_ports(std::vector<ps::SerialPortInfo> ports,
                                                     const std::optional<std::string>& id) {
  std::vector<ps::SerialPortInfo> out;
  for (auto& p : ports) {
    if (p.type != ps::SerialPortInfo::Type::Usb || !p.usb) continue;
    const auto vid = p.usb->vendor_id, pid = p.usb->product_id;
    const bool ids = (vid == 0x0F0D && pid == 0x0092) || (vid == 0x1915 && (pid == 0xEEEE || pid == 0xEEEF));
    if (!ids) continue;
    if (p.port_name.find("tty.") == std::string::npos && p.port_name.find("ttyACM") == std::string::npos) continue;
    if (id && (!p.usb->serial_number || !p.usb->serial_number->starts_with(*id))) continue;
    out.push_back(std::move(p));
  }
  return out;
}

std::expected<ps::SerialPortInfo, std::string> find_cdc_acm_port(const std::optional<std::string>& id) {
  // Tests point these at a tree and a folder of their own.
  const char* sysfs = std::getenv("ZENTRAVOKE_SERIAL_SYSFS");
  const char* dev = std::getenv("ZENTRAVOKE_SERIAL_DEV");
  auto ports = ps::list_ports(sysfs ? sysfs : "/sys", dev ? dev : "/dev");
  if (!ports) return std::unexpected("Failed to enumerate serial ports: " + ports.error());
  auto kept = filter_cdc_acm_ports(std::move(*ports), id);
  if (!kept.empty()) return std::move(kept.front());
  if (id)
    return std::unexpected("No Ondrel CDC-ACM port found for id '" + *id +
                           "'. Run 'zentravoke ondrel list' to confirm the device is connected, and make sure the "
                           "firmware has CDC-ACM enabled.");
  return std::unexpected(
      std::string("No Ondrel CDC-ACM port found. Make sure the Ondrel is connected and its firmware supports CDC-ACM "
                  "log streaming."));
}

namespace {

// The longest line the log stream holds while it waits for the line's feed.
constexpr std::size_t max_log_line = 64 * 1024;

// How many bytes at the end of `text` begin a UTF-8 sequence that `text` does not finish.
std::size_t unfinished_utf8_tail(std::string_view text) {
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto b = static_cast<unsigned char>(text[text.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

// Where the device's bytes go. Into a pipe or a file they go as received: that is what the
// stream promises its reader. On a terminal a title sequence, a screen clear or a C1 control
// from the port would act on the user's terminal, so every control character is shown in its
// escaped form there, except the line feeds, tabs and CR LF line ends that lay the log out.
class LogOutput {
 public:
  LogOutput() : terminal_(zv::platform::console::is_terminal(zv::platform::console::Stream::output)) {}

  void write(std::string_view bytes) {
    if (!terminal_) {
      put(bytes);
      return;
    }
    // A character, or a CR LF, that a read cut in two waits for the rest.
    held_ += bytes;
    std::size_t keep = unfinished_utf8_tail(held_);
    if (keep == 0 && !held_.empty() && held_.back() == '\r') keep = 1;
    put(core::escape_controls_keeping_layout(std::string_view(held_).substr(0, held_.size() - keep)));
    held_.erase(0, held_.size() - keep);
  }

  // The stream has ended: what waited for the rest of a character or a line end will not get
  // it, and is shown as it stands (a lone CR escaped, a cut character as U+FFFD).
  void finish() {
    put(core::escape_controls_keeping_layout(held_));
    held_.clear();
  }

 private:
  static void put(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  bool terminal_;
  std::string held_;
};

// One line of the log (its line feed included), written when it holds one of the patterns.
void write_if_matching(LogOutput& output, std::string_view line, const std::vector<std::string>& patterns) {
  const auto text = core::from_utf8_lossy(line);
  const auto lower = core::to_lowercase(text);
  for (const auto& pat : patterns)
    if (lower.find(pat) != std::string::npos) {
      output.write(text);
      return;
    }
}

}  // namespace

std::expected<std::uint64_t, std::string> stream_cdc_acm_log(const std::string& port,
                                                             const std::vector<std::string>& patterns,
                                                             std::shared_ptr<std::atomic<bool>> stop) {
  auto p = ps::SerialPort::open(port, 115200, std::chrono::milliseconds(200));
  if (!p) return std::unexpected("open " + port + ": " + p.error());
  (void)p->set_dtr(true);
  (void)p->set_rts(true);
  // Nothing else of the process writes to stdout while the stream runs.
  ::flockfile(stdout);
  struct Unlock {
    ~Unlock() { ::funlockfile(stdout); }
  } unlock;
  LogOutput output;
  std::uint64_t total = 0;
  std::string line;
  std::vector<std::uint8_t> buf(2048);
  while (!stop->load()) {
    auto n = p->read(buf);
    if (!n) {
      if (n.error().timed_out) continue;
      // A hang-up ("device disconnected") ends the stream as any other failure does.
      output.finish();
      return std::unexpected("read: " + n.error().text);
    }
    total += *n;
    if (patterns.empty()) {
      output.write(std::string_view(reinterpret_cast<const char*>(buf.data()), *n));
      continue;
    }
    for (std::size_t i = 0; i < *n; ++i) {
      line.push_back(static_cast<char>(buf[i]));
      if (buf[i] == 0x0A) {
        write_if_matching(output, line, patterns);
        line.clear();
      } else if (line.size() > max_log_line) {
        // A device that never sends a line feed must not grow the buffer without end: what it
        // has sent is taken as a line of its own, cut between characters, and ended with a
        // line feed so that the rest starts on the next line.
        const auto cut = core::floor_char_boundary(line, max_log_line);
        std::string piece = line.substr(0, cut);
        piece.push_back('\n');
        write_if_matching(output, piece, patterns);
        line.erase(0, cut);
      }
    }
  }
  output.finish();
  return total;
}

std::string_view device_mode_label(std::uint16_t vendor_id, std::uint16_t product_id) {
  if (vendor_id == 0x0F0D && product_id == 0x0092) return "nspro";
  if (vendor_id == 0x045E && product_id == 0x028E) return "xbox360";
  return "kbm";
}

namespace {

std::string ble_state_json(ou::AdapterBleState s) {
  std::string n(ou::name(s));
  for (auto& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return n;
}

void write_capabilities(core::json::Writer& w, const ou::UsbCapabilities& c) {
  w.begin_object();
  w.key("min_protocol_version").unsigned_integer(c.min_protocol_version);
  w.key("max_protocol_version").unsigned_integer(c.max_protocol_version);
  w.key("max_frame_size").unsigned_integer(c.max_frame_size);
  w.key("supports_interrupt_events").boolean(c.supports_interrupt_events);
  w.key("supports_kbm").boolean(c.supports_kbm);
  w.key("supports_nspro").boolean(c.supports_nspro);
  w.key("supports_xbox360").boolean(c.supports_xbox360);
  w.key("log_ring_capacity").unsigned_integer(c.log_ring_capacity);
  w.end_object();
}

}  // namespace

std::string serialize_status(const ou::StatusSnapshot& s) {
  core::json::Writer w(core::json::Style::pretty);
  w.begin_object();
  w.key("device_id").string(s.device_id);
  w.key("device_type").string(ou::name(s.device_type));
  w.key("firmware_version").string(s.firmware_version);
  w.key("firmware_hash");
  if (s.firmware_hash)
    w.string(*s.firmware_hash);
  else
    w.null();
  w.key("ble_state").string(ble_state_json(s.ble_state));
  w.key("uptime_secs").unsigned_integer(s.uptime_secs);
  w.key("capabilities");
  write_capabilities(w, s.capabilities);
  w.key("recent_log_count").unsigned_integer(s.recent_log_count);
  w.key("jc2_connected_count").unsigned_integer(s.jc2_connected_count);
  w.end_object();
  return w.take();
}

std::string serialize_capabilities(const ou::UsbCapabilities& c) {
  core::json::Writer w(core::json::Style::pretty);
  write_capabilities(w, c);
  return w.take();
}

}  // namespace zv::cli::commands::ondrel
