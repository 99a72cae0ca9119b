// Serial ports on Linux: sysfs for the list, termios for the port.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include <zv/core/hex.hpp>
#include <zv/platform/serial.hpp>

namespace zv::platform::serial {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_line(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  if (!in || !std::getline(in, s)) return std::nullopt;
  return s;
}

// An id file as sysfs writes it (four hex digits and a line feed), read as strictly as a uevent's
// ids: a value with a prefix, a blank, a sign or trailing text, or beyond 16 bits, is no id.
std::optional<std::uint16_t> read_hex16(const fs::path& p) {
  auto s = read_line(p);
  if (!s) return std::nullopt;
  const auto v = zv::core::hex::parse_id_field(*s);
  if (!v || *v > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

// The USB device a tty's interface belongs to: the first directory above it with an idVendor.
std::optional<UsbPortInfo> usb_info(const fs::path& device) {
  std::error_code ec;
  fs::path at = fs::canonical(device, ec);
  if (ec) return std::nullopt;
  for (int up = 0; up < 4 && !at.empty() && at != at.root_path(); ++up, at = at.parent_path()) {
    auto vid = read_hex16(at / "idVendor");
    auto pid = read_hex16(at / "idProduct");
    if (!vid || !pid) continue;
    return UsbPortInfo{*vid, *pid, read_line(at / "serial"), read_line(at / "manufacturer"), read_line(at / "product")};
  }
  return std::nullopt;
}

speed_t speed_of(std::uint32_t baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B115200;
  }
}

std::string errno_text(int e) { return std::system_category().message(e); }

}  // namespace

std::expected<std::vector<SerialPortInfo>, std::string> list_ports(const fs::path& sysfs, const fs::path& dev) {
  std::error_code ec;
  fs::directory_iterator it(sysfs / "class" / "tty", ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<SerialPortInfo> out;
  for (const auto& e : it) {
    const fs::path device = e.path() / "device";
    if (!fs::exists(device, ec)) continue;  // virtual consoles and ptys have no device
    SerialPortInfo p;
    p.port_name = (dev / e.path().filename()).string();
    const auto subsystem = fs::read_symlink(device / "subsystem", ec).filename().string();
    if (auto usb = usb_info(device)) {
      p.type = SerialPortInfo::Type::Usb;
      p.usb = std::move(usb);
    } else if (subsystem == "pci") {
      p.type = SerialPortInfo::Type::Pci;
    }
    out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.port_name < b.port_name; });
  return out;
}

std::expected<SerialPort, std::string> SerialPort::open(const std::string& path, std::uint32_t baud,
                                                        std::chrono::milliseconds read_timeout) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno_text(errno));
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(errno_text(e));
  }
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed_of(baud));
  ::cfsetospeed(&t, speed_of(baud));
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    const int e = errno;
    ::close(fd);
    return std::unexpected(errno_text(e));
  }
  return SerialPort(fd, read_timeout);
}

SerialPort::SerialPort(SerialPort&& o) noexcept : fd_(std::exchange(o.fd_, -1)), timeout_(o.timeout_) {}
SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    timeout_ = o.timeout_;
  }
  return *this;
}
SerialPort::~SerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {
std::expected<void, std::string> modem_line(int fd, int bit, bool on) {
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) return std::unexpected(errno_text(errno));
  return {};
}
}  // namespace

std::expected<void, std::string> SerialPort::set_dtr(bool on) { return modem_line(fd_, TIOCM_DTR, on); }
std::expected<void, std::string> SerialPort::set_rts(bool on) { return modem_line(fd_, TIOCM_RTS, on); }

std::expected<std::size_t, SerialError> SerialPort::read(std::span<std::uint8_t> buf) {
  const auto timed_out = [] { return std::unexpected(SerialError{.timed_out = true, .text = "Operation timed out"}); };
  const auto disconnected = [] {
    return std::unexpected(SerialError{.disconnected = true, .text = "device disconnected"});
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    int r = 0;
    do {
      r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return std::unexpected(SerialError{.text = errno_text(errno)});
    if (r == 0) return timed_out();
    // A hung-up port (the device unplugged, or the line hung up) stays "ready" for ever: each
    // poll returns at once and each read gives nothing, so it ends the caller's loop here
    // instead of spinning it. What the port still holds is read first.
    if (p.revents & POLLNVAL) return std::unexpected(SerialError{.text = "the port is not open"});
    const bool hung_up = (p.revents & (POLLHUP | POLLERR)) != 0;
    if (!(p.revents & POLLIN) && hung_up) return disconnected();
    if (buf.empty()) return std::size_t{0};
    const ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) return timed_out();
      if (errno == EIO || errno == ENXIO || errno == ENODEV) return disconnected();
      return std::unexpected(SerialError{.text = errno_text(errno)});
    }
    if (n > 0) return static_cast<std::size_t>(n);
    // Raw mode with VMIN 0 reads nothing when nothing is there. A hung-up tty, and a pty whose
    // other end has closed, read as end of file and poll says so; without that word the bytes
    // poll saw are gone another way (another reader of the port took them first, or the line
    // discipline consumed an end-of-file mark of its own), and the wait goes on to its limit.
    if (hung_up) return disconnected();
  }
}

}  // namespace zv::platform::serial
