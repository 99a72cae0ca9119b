#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include <zv/platform/serial.hpp>

namespace serial_test {

namespace {

namespace fs = std::filesystem;
namespace ps = zv::platform::serial;

// A sysfs tree of its own: an ACM port of a USB device, a platform UART, and a virtual console.
struct SysfsTree {
  fs::path root = fs::temp_directory_path() / ("zv-sysfs-" + std::to_string(::getpid()));
  SysfsTree() {
    fs::remove_all(root);
    const auto usb = root / "devices/pci0000:00/usb1/1-4";
    fs::create_directories(usb / "1-4:1.0");
    write(usb / "idVendor", "1915");
    write(usb / "idProduct", "eeee");
    write(usb / "serial", "ZV0001");
    const auto uart = root / "devices/platform/serial8250";
    fs::create_directories(uart);
    fs::create_directories(root / "class/tty/ttyACM0");
    fs::create_directories(root / "class/tty/ttyS0");
    fs::create_directories(root / "class/tty/tty1");
    fs::create_directory_symlink(usb / "1-4:1.0", root / "class/tty/ttyACM0/device");
    fs::create_directory_symlink(uart, root / "class/tty/ttyS0/device");
  }
  ~SysfsTree() { fs::remove_all(root); }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text << "\n"; }
};

TEST(SerialPorts, ListedFromSysfsWithTheirUsbIds) {
  SysfsTree tree;
  auto ports = ps::list_ports(tree.root);
  ASSERT_TRUE(ports) << ports.error();
  ASSERT_EQ(ports->size(), 2u) << "a console without a device is no port";
  EXPECT_EQ((*ports)[0].port_name, "/dev/ttyACM0");
  EXPECT_EQ((*ports)[0].type, ps::SerialPortInfo::Type::Usb);
  ASSERT_TRUE((*ports)[0].usb);
  EXPECT_EQ((*ports)[0].usb->vendor_id, 0x1915);
  EXPECT_EQ((*ports)[0].usb->product_id, 0xEEEE);
  EXPECT_EQ((*ports)[0].usb->serial_number, "ZV0001");
  EXPECT_EQ((*ports)[1].port_name, "/dev/ttyS0");
  EXPECT_FALSE((*ports)[1].usb);

  EXPECT_FALSE(ps::list_ports(tree.root / "nothing-here"));
}

// The ids are read as strictly as a hidraw uevent's: what sysfs never writes is no id, so the
// port is no USB port, where a lenient number reader took each of these for 1915.
TEST(SerialPorts, AnIdSysfsWouldNotWriteIsNoId) {
  struct Case {
    const char* why;
    std::string vendor;
    std::optional<std::uint16_t> read;
  };
  const Case cases[] = {
      {"as sysfs writes it", "1915", 0x1915},
      {"either case", "EeEe", 0xEEEE},
      {"eight digits that fit 16 bits", "00001915", 0x1915},
      {"a hexadecimal prefix", "0x1915", std::nullopt},
      {"a leading blank", " 1915", std::nullopt},
      {"a trailing blank", "1915 ", std::nullopt},
      {"trailing junk", "1915junk", std::nullopt},
      {"a sign", "+1915", std::nullopt},
      {"a negative number that wraps", "-e6eb", std::nullopt},
      {"beyond 16 bits", "11915", std::nullopt},
      {"nine digits", "000001915", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    SysfsTree tree;
    SysfsTree::write(tree.root / "devices/pci0000:00/usb1/1-4/idVendor", c.vendor);
    auto ports = ps::list_ports(tree.root);
    ASSERT_TRUE(ports) << ports.error();
    ASSERT_EQ(ports->size(), 2u);
    const auto& acm = (*ports)[0];
    ASSERT_EQ(acm.port_name, "/dev/ttyACM0");
    if (!c.read) {
      EXPECT_FALSE(acm.usb);
      EXPECT_NE(acm.type, ps::SerialPortInfo::Type::Usb);
      continue;
    }
    ASSERT_TRUE(acm.usb);
    EXPECT_EQ(acm.usb->vendor_id, *c.read);
  }
}

TEST(SerialPorts, ReadsWhatThePeerWritesAndTimesOut) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::close(slave);
  auto port = ps::SerialPort::open(name, 115200, std::chrono::milliseconds(50));
  ASSERT_TRUE(port) << port.error();
  (void)port->set_dtr(true);  // a pty has no modem lines; failures are the caller's to ignore
  std::uint8_t buf[16];
  auto quiet = port->read(buf);
  ASSERT_FALSE(quiet);
  EXPECT_TRUE(quiet.error().timed_out);
  ASSERT_EQ(::write(master, "log\n", 4), 4);
  auto got = port->read(buf);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *got), "log\n");
  ::close(master);

  auto missing = ps::SerialPort::open("/dev/zv-no-such-port", 115200, std::chrono::milliseconds(50));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// A port that is hung up (TIOCVHANGUP, as the kernel does when a USB serial device goes) or whose
// other end closes stays "ready" for ever: every read must say the device is gone, where it
// once answered "no data" at once, over and over.
TEST(SerialPorts, AHungUpPortSaysTheDeviceIsGone) {
  enum class End { master_closed, hung_up };
  for (End end : {End::master_closed, End::hung_up}) {
    SCOPED_TRACE(end == End::hung_up ? "TIOCVHANGUP" : "the master closed");
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    auto port = ps::SerialPort::open(name, 115200, std::chrono::milliseconds(50));
    ASSERT_TRUE(port) << port.error();
    ASSERT_EQ(::write(master, "log\n", 4), 4);
    std::uint8_t buf[16];
    auto got = port->read(buf);
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, 4u);
    if (end == End::hung_up) {
      if (::ioctl(slave, TIOCVHANGUP) != 0) {
        const int e = errno;
        ::close(master);
        ::close(slave);
        GTEST_SKIP() << "TIOCVHANGUP needs CAP_SYS_TTY_CONFIG here: " << std::strerror(e);
      }
    } else {
      ::close(master);
      master = -1;
    }
    for (int i = 0; i < 3; ++i) {
      auto r = port->read(buf);
      ASSERT_FALSE(r) << "read " << *r << " bytes";
      EXPECT_TRUE(r.error().disconnected) << r.error().text;
      EXPECT_FALSE(r.error().timed_out);
      EXPECT_EQ(r.error().text, "device disconnected");
    }
    if (master >= 0) ::close(master);
    ::close(slave);
  }
}

// A port that poll calls readable and that then reads nothing, without hanging up, has not ended:
// another reader of the port (a modem prober, a second log stream) took the bytes between the
// two calls. A line put in canonical mode by another holder of the port, sent its end-of-file
// mark, reads the same way every time, so it stands in for the race here. Such a read once said
// "device disconnected" and ended the caller's stream; now the wait goes on, and the bytes after
// it are read.
TEST(SerialPorts, AnEmptyReadThatIsNoHangUpIsNoEnd) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  auto port = ps::SerialPort::open(name, 115200, std::chrono::milliseconds(50));
  ASSERT_TRUE(port) << port.error();
  termios t{};
  ASSERT_EQ(::tcgetattr(slave, &t), 0);
  t.c_lflag |= ICANON;
  ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
  ASSERT_EQ(::write(master, "\x04", 1), 1);
  std::uint8_t buf[16];
  auto empty = port->read(buf);
  ASSERT_FALSE(empty) << "read " << *empty << " bytes";
  EXPECT_FALSE(empty.error().disconnected) << empty.error().text;
  EXPECT_TRUE(empty.error().timed_out) << empty.error().text;
  ASSERT_EQ(::write(master, "more\n", 5), 5);
  auto got = port->read(buf);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *got), "more\n");
  ::close(master);
  auto gone = port->read(buf);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().disconnected) << "a closed other end still ends it: " << gone.error().text;
  ::close(slave);
}

}  // namespace

}  // namespace serial_test
