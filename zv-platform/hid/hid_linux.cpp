// hidraw: enumeration from sysfs, reports through the device node.
#include <zv/platform/hid.hpp>
#include <zv/platform/hid_uevent.hpp>
#include <zv/core/hex.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace zv::platform::hid {

namespace {

// The error number is taken as a value, so it is read at the call, before the string work here can
// change errno.
std::string os_error(std::string_view what, int e) {
  return std::string(what) + ": " + std::strerror(e);
}

// Largest report a HID device can send over hidraw: the kernel's HID_MAX_BUFFER_SIZE, which
// grew from 4,096 to 16,384 bytes; a smaller buffer would cut a longer report short.
constexpr std::size_t max_report = 16384;

// Owns the descriptor: the backend's open hands over one that opened successfully, and the
// destructor closes it.
class HidrawDevice final : public HidDevice {
 public:
  explicit HidrawDevice(int fd) : fd_(fd) {}
  ~HidrawDevice() override { ::close(fd_); }

  HidResult<std::optional<std::vector<std::uint8_t>>> read_report(std::chrono::milliseconds timeout) override {
    pollfd p{fd_, POLLIN, 0};
    // poll takes a negative timeout as "wait forever", so -1 ms becomes 0 and returns at once; the
    // upper bound keeps the cast to int from overflowing.
    const auto ms = std::clamp<std::int64_t>(timeout.count(), 0, 0x7fffffff);
    int n;
    // A signal is not a failure: the wait starts again, with the whole timeout.
    do {
      n = ::poll(&p, 1, static_cast<int>(ms));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(HidError{os_error("poll", errno)});
    // Silence is a success that holds an empty optional, so callers can tell it from an error.
    if (n == 0) return std::optional<std::vector<std::uint8_t>>{};
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // A hangup that comes with POLLIN still has data waiting, so it falls through to the read;
      // removal is reported once nothing is left.
      if (!(p.revents & POLLIN)) return std::unexpected(HidError{"device removed"});
    }
    std::vector<std::uint8_t> buf(max_report);
    ssize_t got;
    do {
      got = ::read(fd_, buf.data(), buf.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return std::unexpected(HidError{os_error("read", errno)});
    // Zero bytes mean end of stream; returned as a report, they would look like an empty one from
    // a live device.
    if (got == 0) return std::unexpected(HidError{"device removed"});
    buf.resize(static_cast<std::size_t>(got));
    return std::optional<std::vector<std::uint8_t>>(std::move(buf));
  }

  HidResult<void> write_output_report(std::uint8_t id, std::span<const std::uint8_t> data) override {
    // The id and the data must go out in one write, because hidraw takes the first byte of each
    // write as the report number.
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 1);
    out.push_back(id);
    out.insert(out.end(), data.begin(), data.end());
    ssize_t n;
    do {
      n = ::write(fd_, out.data(), out.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::unexpected(HidError{os_error("write", errno)});
    // The remainder is not sent on, since a second write would start a new report.
    if (static_cast<std::size_t>(n) != out.size()) return std::unexpected(HidError{"short write"});
    return {};
  }

 private:
  int fd_;
};

// A uevent file is a page at most; a larger one is not sysfs's.
constexpr std::size_t max_uevent = 64 * 1024;

// The uevent of a node, or one without an id when it cannot be read.
Uevent read_uevent(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // One byte over the limit makes an oversized file visible: 70,000 bytes give a text of 65,537,
  // which is rejected. An unreadable file gives an empty text and so no id.
  std::string text(max_uevent + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > max_uevent) return {};
  return parse_uevent(text);
}

class HidrawBackend final : public HidBackend {
 public:
  HidrawBackend(std::string sysfs, std::string dev) : sysfs_(std::move(sysfs)), dev_(std::move(dev)) {}

  HidResult<std::vector<HidDeviceInfo>> enumerate(std::uint16_t vendor, std::uint16_t product) override {
    std::vector<std::string> nodes;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(sysfs_, ec), end; !ec && it != end; it.increment(ec))
      nodes.push_back(it->path().filename().string());
    // A missing folder means no devices; another error, even halfway through the listing, discards
    // the names gathered so far.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(HidError{ec.message()});
    // Directory order is unspecified. The sort is by text, so hidraw10 comes before hidraw2.
    std::sort(nodes.begin(), nodes.end());
    std::vector<HidDeviceInfo> out;
    for (const auto& node : nodes) {
      const auto u = read_uevent(std::filesystem::path(sysfs_) / node / "device" / "uevent");
      if (!u.has_id || u.vendor != vendor || u.product != product) continue;
      HidDeviceInfo d;
      d.path = (std::filesystem::path(dev_) / node).string();
      d.name = u.name;
      // A HID_UNIQ line that is empty and one that is absent are treated alike.
      d.address = u.uniq.empty() ? d.path : u.uniq;
      d.vendor = u.vendor;
      d.product = u.product;
      out.push_back(std::move(d));
    }
    return out;
  }

  HidResult<std::unique_ptr<HidDevice>> open(const HidDeviceInfo& d) override {
    // Both directions are asked for here, so a node without write permission fails now and not at
    // the first output report.
    const int fd = ::open(d.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::unexpected(HidError{os_error(d.path, errno)});
    return std::unique_ptr<HidDevice>(std::make_unique<HidrawDevice>(fd));
  }

 private:
  std::string sysfs_;
  std::string dev_;
};

}  // namespace

// Goes line by line and skips keys it does not know; when a key repeats, the last accepted line
// wins.
Uevent parse_uevent(std::string_view text) {
  Uevent u;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a newline; npos + 1 would wrap to 0, remove nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with("HID_ID=")) {
      std::string_view rest = line.substr(7);
      const auto first = rest.find(':');
      const auto second = first == std::string_view::npos ? first : rest.find(':', first + 1);
      if (second == std::string_view::npos) continue;
      const auto bus = zv::core::hex::parse_id_field(rest.substr(0, first));
      // In "0005:0000057E:00002007" the colons are at 4 and 13, so the vendor is the 8 characters
      // from 5.
      const auto vendor = zv::core::hex::parse_id_field(rest.substr(first + 1, second - first - 1));
      const auto product = zv::core::hex::parse_id_field(rest.substr(second + 1));
      // The width is checked before the casts, which would turn 0x0001057E into 0x057E. Nothing is
      // stored until all three fields pass, so a bad line leaves earlier ids alone; the bus only
      // has to parse.
      if (!bus || !vendor || !product || *vendor > 0xFFFF || *product > 0xFFFF) continue;
      u.vendor = static_cast<std::uint16_t>(*vendor);
      u.product = static_cast<std::uint16_t>(*product);
      u.has_id = true;
    } else if (line.starts_with("HID_NAME=")) {
      u.name = std::string(line.substr(9));
    } else if (line.starts_with("HID_UNIQ=")) {
      u.uniq = std::string(line.substr(9));
    }
  }
  return u;
}

std::shared_ptr<HidBackend> make_hidraw_backend(std::string sysfs_root, std::string dev_root) {
  return std::make_shared<HidrawBackend>(std::move(sysfs_root), std::move(dev_root));
}

}  // namespace zv::platform::hid
