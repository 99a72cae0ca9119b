/*
 * Runs the hidraw backend against a temporary folder tree instead of real hardware. Each device
 * test writes uevent files into the tree, builds a backend on its two roots and looks devices up
 * by vendor and product id. Reports are then written and read back through one opened FIFO, so
 * what was sent is what arrives. The uevent parser is also tested directly, with a table of
 * well-formed and malformed texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zv/platform/hid.hpp>
#include <zv/platform/hid_uevent.hpp>

namespace hidraw_test {

namespace {

namespace fs = std::filesystem;
using namespace zv::platform::hid;

// A sysfs tree and device folder of our own; the "device node" is a FIFO, a stream whose
// reads and writes behave as a hidraw node's do for one report at a time.
struct FakeSys {
  FakeSys() {
    // mkdtemp writes the unique name over the X's, so it needs a writable array and not a string
    // literal.
    char tmpl[] = "/tmp/zv-hidraw-XXXXXX";
    root = mkdtemp(tmpl);
    fs::create_directories(root / "sys");
    fs::create_directories(root / "dev");
  }
  // Runs also when an ASSERT returns early from a test, so no tree is left behind.
  ~FakeSys() { fs::remove_all(root); }
  void add(const std::string& node, const std::string& uevent, bool fifo = true) {
    fs::create_directories(root / "sys" / node / "device");
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // backend reads it.
    std::ofstream(root / "sys" / node / "device" / "uevent") << uevent;
    if (fifo) mkfifo((root / "dev" / node).c_str(), 0600);
  }
  fs::path root;
};

TEST(Hidraw, EnumeratesByIdsAndReadsWrites) {
  FakeSys sys;
  sys.add("hidraw1", "DRIVER=nintendo\nHID_ID=0005:0000057E:00002007\nHID_NAME=Joy-Con (R)\nHID_UNIQ=98:b6:e9:9b:ed:d0\n");
  sys.add("hidraw0", "HID_ID=0005:0000057E:00002006\nHID_NAME=Joy-Con (L)\nHID_UNIQ=\n");
  sys.add("hidraw2", "HID_ID=0003:0000046D:0000C077\nHID_NAME=Mouse\n");
  sys.add("hidraw3", "garbage\n");
  auto backend = make_hidraw_backend((sys.root / "sys").string(), (sys.root / "dev").string());
  auto right = backend->enumerate(0x057E, 0x2007);
  ASSERT_TRUE(right);
  ASSERT_EQ(right->size(), 1u);
  EXPECT_EQ((*right)[0].name, "Joy-Con (R)");
  EXPECT_EQ((*right)[0].address, "98:b6:e9:9b:ed:d0");
  auto left = backend->enumerate(0x057E, 0x2006);
  // hidraw0 has an empty HID_UNIQ line, which takes the fallback to the path.
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].address, (*left)[0].path) << "without a unique id the node stands for the address";

  auto dev = backend->open((*right)[0]);
  ASSERT_TRUE(dev) << dev.error().text;
  // The backend opens the FIFO for reading and writing, so it holds a writer itself: an empty FIFO
  // gives a timeout, not a hangup.
  auto nothing = (*dev)->read_report(std::chrono::milliseconds(10));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing) << "a quiet device times out";
  const std::uint8_t data[] = {0x00, 0x01};
  ASSERT_TRUE((*dev)->write_output_report(0x01, data));
  auto echoed = (*dev)->read_report(std::chrono::milliseconds(1000));
  ASSERT_TRUE(echoed && *echoed);
  EXPECT_EQ(**echoed, (std::vector<std::uint8_t>{0x01, 0x00, 0x01})) << "the report id leads the report";

  // Only the path is filled in, as open uses nothing else of the record.
  auto gone = backend->open(HidDeviceInfo{(sys.root / "dev" / "hidraw9").string()});
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().text.find("No such file"), std::string::npos);
  // A sysfs root that does not exist gives an empty list, not an error.
  EXPECT_TRUE(make_hidraw_backend((sys.root / "none").string())->enumerate(0x057E, 0x2006)->empty());
}

// The kernel hands hidraw reports of up to 16,384 bytes (HID_MAX_BUFFER_SIZE); a read into a
// smaller buffer cuts the report, and the rest is lost.
TEST(Hidraw, AReportOfTheKernelsLargestSizeIsReadWhole) {
  FakeSys sys;
  sys.add("hidraw0", "HID_ID=0003:0000057E:00002069\nHID_NAME=Pad\n");
  auto backend = make_hidraw_backend((sys.root / "sys").string(), (sys.root / "dev").string());
  auto listed = backend->enumerate(0x057E, 0x2069);
  ASSERT_TRUE(listed && listed->size() == 1u);
  auto dev = backend->open((*listed)[0]);
  ASSERT_TRUE(dev) << dev.error().text;
  // Exactly the size of the backend's read buffer, so a smaller buffer there would fail this test.
  std::vector<std::uint8_t> report(16384);
  // 7 is odd, so the bytes pass through all 256 values before they repeat, and lost or moved bytes
  // show up in the comparison.
  for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(i * 7);
  // The first byte goes as the id and the rest as data, which the device joins again into the same
  // 16,384 bytes. A Linux FIFO holds 65,536 by default, so the write does not block without a
  // reader.
  ASSERT_TRUE((*dev)->write_output_report(report[0], std::span(report).subspan(1)));
  // Written whole before the read: the report waits in the FIFO.
  auto got = (*dev)->read_report(std::chrono::milliseconds(1000));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((*got)->size(), report.size());
  EXPECT_EQ(**got, report);
}

// Whole Uevent values are compared, so a rejected id must leave vendor, product and has_id at
// their defaults, not just one of them.
TEST(Hidraw, ReadsIdsOnlyFromSysfsHexFields) {
  struct Case {
    const char* why;
    const char* text;
    Uevent expected;
  };
  const Case cases[] = {
      {"as sysfs writes it", "HID_ID=0005:0000057E:00002007\nHID_NAME=Joy-Con (R)\nHID_UNIQ=98:b6\n",
       {.vendor = 0x057E, .product = 0x2007, .name = "Joy-Con (R)", .uniq = "98:b6", .has_id = true}},
      {"short fields, no final newline, a carriage return kept in the name", "HID_NAME=Pad\r\nHID_ID=5:57e:2009",
       {.vendor = 0x057E, .product = 0x2009, .name = "Pad\r", .has_id = true}},
      {"a vendor wider than 16 bits is no vendor, not its low half", "HID_ID=0003:0001057E:00002069\n", {}},
      {"a product wider than 16 bits", "HID_ID=0003:0000057E:00012069\n", {}},
      {"a signed vendor is no vendor", "HID_ID=0003:-1:2069\n", {}},
      {"a 0x prefix is not sysfs's", "HID_ID=0003:0x57E:2069\n", {}},
      {"blanks inside a field", "HID_ID=0003: 57E:2069\n", {}},
      {"nine digits", "HID_ID=0003:00000057E:2069\n", {}},
      {"trailing text after the product", "HID_ID=0003:057E:2069x\n", {}},
      {"two fields", "HID_ID=0003:057E\n", {}},
      {"a later unreadable id line keeps the one read", "HID_ID=0003:046D:C077\nHID_ID=garbage\n",
       {.vendor = 0x046D, .product = 0xC077, .has_id = true}},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT line; the trace names the row that failed.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(parse_uevent(c.text), c.expected);
  }
}

TEST(Hidraw, ListsNoNodeUnderTheLowHalfOfAWiderVendor) {
  FakeSys sys;
  // Cut to 16 bits, 0x0001057E would be 0x057E, and this node would match the search below.
  sys.add("hidraw0", "HID_ID=0003:0001057E:00002006\nHID_NAME=Not a Joy-Con\n");
  // The ids here do match and come first in the file, but the 70,000-character name takes it past
  // the 65,536-byte limit, so the whole file is ignored.
  sys.add("hidraw1", std::string("HID_ID=0005:0000057E:00002006\nHID_NAME=") + std::string(70000, 'x') + "\n");
  auto listed = make_hidraw_backend((sys.root / "sys").string(), (sys.root / "dev").string())->enumerate(0x057E, 0x2006);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty()) << "neither a vendor id cut to 16 bits nor a uevent larger than sysfs writes";
}

}  // namespace

}  // namespace hidraw_test
