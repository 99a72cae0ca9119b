// End-to-end: the built program's `ondrel` commands against the virtual USB adapter in a process
// of its own (the `virtual` USB backend), and `ondrel log-stream` against a pseudo-terminal
// that a sysfs tree of the test's own shows as the adapter's CDC-ACM port.

#include <fcntl.h>
#include <sys/stat.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/update_stop.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

#include "../../tests/spine/temp_dir.hpp"
#include "firmware_package.hpp"
#include "usb_program.hpp"

namespace zv::cli::testing {
namespace ondrel_e2e_test {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(OndrelProgram, ListAndStatusInTextAndJson) {
  UsbProgram p({"--adapters", "2"});
  auto list = p.run({"ondrel", "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("| ZV0001 | kbm  | 1915:eeee | 0.10.4   | Not connected |"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("ZV0002"), std::string::npos);

  auto list_json = p.run({"--json", "ondrel", "list"});
  ASSERT_EQ(list_json.status, 0);
  const auto rows = json::parse(list_json.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["id"], "ZV0002");
  EXPECT_EQ(rows[0]["firmware"], "0.10.4");

  // Two adapters and no id: which one is not guessed.
  auto several = p.run({"ondrel", "status"});
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.err, red("Multiple Ondrel devices found. Specify an ID:"));
  EXPECT_EQ(several.out, dim("  ZV0001 (kbm)") + dim("  ZV0002 (kbm)"));
  auto several_json = p.run({"--json", "ondrel", "status"});
  EXPECT_EQ(several_json.out, "");

  auto status = p.run({"ondrel", "status", "ZV0002"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_TRUE(status.out.starts_with(cyan("Ondrel Status: 0011223344556677") + dim("  Device Type      : Kbm")))
      << status.out;
  EXPECT_NE(status.out.find(dim("  JC2 Status       : Not connected")), std::string::npos) << status.out;

  auto status_json = p.run({"--json", "ondrel", "status", "ZV0001"});
  ASSERT_EQ(status_json.status, 0);
  const auto s = json::parse(status_json.out);
  EXPECT_EQ(s["ble_state"], "advertising");
  EXPECT_EQ(s["device_type"], "Kbm");
  EXPECT_EQ(s["capabilities"].size(), 8u);
  EXPECT_TRUE(status_json.out.starts_with("{\n  \"device_id\"")) << "record fields keep their order";

  auto caps = p.run({"--json", "ondrel", "capabilities", "ZV0001"});
  EXPECT_EQ(json::parse(caps.out).size(), 8u);
  auto unknown = p.run({"ondrel", "status", "ZV9999"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, red("Ondrel with id 'ZV9999' not found. Run 'zentravoke ondrel list'."));
}

// The Joy-Con 2 links come from the adapter's Joy-Con 2 status, in the listing and in the status,
// whose count they replace; an adapter that leaves that query unanswered shows "-" and keeps its
// snapshot's count, while its firmware still shows.
TEST(OndrelProgram, Jc2LinksInListAndStatus) {
  struct Case {
    const char* why;
    std::vector<std::string> adapter;
    std::string row;
    std::string label;
    int count;
  };
  const Case cases[] = {
      {"both Joy-Cons connected",
       {"--jc2-status", "0401015A5AC4C4FFFFFF00000000"},
       "| ZV0001 | kbm  | 1915:eeee | 0.10.4   | Connected (both) |",
       "Connected (both)",
       2},
      {"the left one only",
       {"--jc2-status", "0701005A00C400FFFFFF00000000"},
       "| ZV0001 | kbm  | 1915:eeee | 0.10.4   | Connected (left) |",
       "Connected (left)",
       1},
      {"no answer to the Joy-Con 2 query",
       {"--jc2-silent", "3"},
       "| ZV0001 | kbm  | 1915:eeee | 0.10.4   | -          |",
       "-",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsbProgram p(c.adapter);
    auto list = p.run({"ondrel", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find(c.row), std::string::npos) << list.out;
    auto list_json = p.run({"--json", "ondrel", "list"});
    ASSERT_EQ(list_json.status, 0) << list_json.err;
    EXPECT_EQ(json::parse(list_json.out)[0]["jc2_status"], c.label);
    auto status = p.run({"ondrel", "status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find(dim("  JC2 Status       : " + c.label)), std::string::npos) << status.out;
    auto status_json = p.run({"--json", "ondrel", "status"});
    ASSERT_EQ(status_json.status, 0) << status_json.err;
    EXPECT_EQ(json::parse(status_json.out)["jc2_connected_count"], c.count) << "the snapshot itself says 0";
  }
}

TEST(OndrelProgram, InspectionFromTheDescriptors) {
  UsbProgram p;
  auto health = p.run({"ondrel", "health", "ZV0001", "--follow"});
  ASSERT_EQ(health.status, 0) << health.err;
  EXPECT_TRUE(health.out.starts_with(cyan("Ondrel health (follow): ZV0001") + green("USB connection: OK")))
      << health.out;
  EXPECT_NE(health.out.find(dim("    [02] class=0xff (Vendor) subclass=0xa1 protocol=0x01")), std::string::npos);
  EXPECT_TRUE(health.out.ends_with("\x1b[33mFollow mode requires daemon (not yet integrated).\x1b[39m\n"))
      << health.out;

  auto firmware = p.run({"ondrel", "firmware"});
  ASSERT_EQ(firmware.status, 0) << firmware.err;
  EXPECT_EQ(firmware.out, dim("Auto-detected Ondrel: ZV0001") + cyan("Ondrel firmware info: ZV0001") +
                              dim("  Serial     : ZV0001") + dim("  Mode       : kbm") + dim("  bcdDevice  : 1.0.3") +
                              dim("  App version: (connect via BLE to read app firmware version)"));
  auto log = p.run({"ondrel", "log", "ZV0001"});
  EXPECT_EQ(log.status, 1) << "the log over this channel is not available";
  EXPECT_EQ(log.out, cyan("Ondrel log (snapshot): ZV0001") +
                         "\x1b[33mCDC log channel requires BLE connection (not yet integrated).\x1b[39m\n");
  auto missing = p.run({"ondrel", "firmware", "NOPE"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, red("Ondrel not found: NOPE"));
  auto quiet = p.run({"--json", "ondrel", "info", "ZV0001"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

TEST(OndrelProgram, ChangesAcknowledgedByTheAdapter) {
  UsbProgram p;
  struct Case {
    const char* why;
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"send: Ack and echo",
       {"ondrel", "send", "ZV0001", "--signal-type", "kbm-keyboard", "--data", "0x0000040000000000"},
       0,
       green("Ack received (accepted: ControlSignal) | Echo: 8 bytes [0000040000000000]")},
      {"switch",
       {"ondrel", "switch", "ZV0001", "--device-type", "nspro", "--yes"},
       0,
       green("Device type switch to 'nspro' accepted.") + dim("The device will reboot to apply the new mode.")},
      {"pair",
       {"ondrel", "pair", "ZV0001", "--session-key", "1122334455667788"},
       0,
       green("Session key written successfully.") + dim("The Ondrel will use this key for BLE pairing.")},
      {"session-key reads what pair wrote",
       {"ondrel", "session-key", "ZV0001"},
       0,
       cyan("Session key: 1122334455667788")},
      {"role",
       {"ondrel", "role", "ZV0001", "--role", "central"},
       0,
       green("Role switch to 'central' accepted.") + dim("The device will reboot to apply the new BLE role.")},
      {"unpair",
       {"ondrel", "unpair", "ZV0001", "--yes"},
       0,
       green("Unpair accepted. Session key cleared, device is rebooting.")},
      {"reboot",
       {"ondrel", "reboot", "ZV0001", "--yes", "--delay", "3"},
       0,
       green("Reboot command accepted. Device will reboot in 3s.") +
           dim("The USB device will re-enumerate. Use 'zentravoke ondrel list' to verify.")},
      {"dfu-prepare in JSON",
       {"--json", "ondrel", "dfu-prepare", "ZV0001", "--yes"},
       0,
       "{\n  \"result\": \"ack\"\n}\n"},
      {"an unknown role is refused before the adapter is touched",
       {"ondrel", "role", "ZV0001", "--role", "hub"},
       1,
       dim("Valid roles: peripheral, central")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = p.run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // After unpair the key is gone, and the adapter's own reason is what the user reads.
  auto none = p.run({"ondrel", "session-key", "ZV0001"});
  EXPECT_EQ(none.status, 4);
  EXPECT_EQ(none.err, red("No session key stored on this Ondrel."));
}

TEST(OndrelProgram, ConfirmationAndRefusals) {
  UsbProgram p({"--nack", "0B:10:central role", "--nack", "08:6:flash busy", "--silent", "0E"});
  auto declined = p.run_console({"ondrel", "reboot", "ZV0001"}, {{"Continue? [y/N] ", "yes"}});
  EXPECT_EQ(declined.status, 0);
  EXPECT_NE(declined.out.find(cyan("Aborted.")), std::string::npos);
  auto busy = p.run_console({"ondrel", "reboot", "ZV0001"}, {{"Continue? [y/N] ", "Y"}});
  EXPECT_EQ(busy.status, 4);
  EXPECT_NE(busy.err.find(red("Reboot failed: device rejected request: Busy - flash busy")), std::string::npos)
      << busy.err;
  auto busy_json = p.run({"--json", "ondrel", "reboot", "ZV0001", "--yes"});
  EXPECT_EQ(json::parse(busy_json.out),
            (json{{"message", "device rejected request: Busy - flash busy"}, {"result", "error"}}));
  auto refused = p.run({"ondrel", "session-key", "ZV0001"});
  EXPECT_EQ(refused.status, 4);
  EXPECT_EQ(refused.err, red("Session key read failed: device rejected request: WrongRole - central role"));
  auto silent = p.run({"ondrel", "unpair", "ZV0001", "--yes"});
  EXPECT_EQ(silent.status, 4);
  EXPECT_EQ(silent.err, red("Unpair failed: response timeout after 5s"));
}

TEST(OndrelProgram, ChannelThatDoesNotOpen) {
  UsbProgram p({"--claim-fails"});
  auto r = p.run({"ondrel", "status", "ZV0001"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, red("Failed to open USB control channel: permission denied: failed to claim interface 2: Access "
                       "denied (insufficient permissions)"));
  EXPECT_EQ(r.out, dim("Ensure the Ondrel has a vendor-class (0xFF) bulk interface (firmware >= v0.9.0)."));
}

TEST(OndrelProgram, CaptureWithoutEchoesInJson) {
  UsbProgram p;
  auto r = p.run({"--json", "ondrel", "capture", "--timeout", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"captured\": 0,\n  \"timeout\": true\n}\n");
}

TEST(OndrelProgram, FirmwareUpdate) {
  // An adapter whose reset leaves the slots as they were: the image stays pending its boot.
  UsbProgram p({"--smp-piece", "100", "--no-boot-on-reset"});
  TempDir d;
  const auto image = zv::testkit::make_mcuboot_image(3000);
  const auto zip = d.path() / "fw.zip";
  write_package(zip, image);
  auto r = p.run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes", "--chunk-size", "512"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(green("DFU complete. Device is rebooting with new firmware.")), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Progress: 100.0% (3072/3072)"), std::string::npos);
  // The adapter did not boot it: the image waits in the secondary slot, pending its boot, and the
  // adapter takes no upload into that slot. The next run marks it again and resets.
  auto again = p.run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find(cyan("Matching image is already present in the secondary slot; skipping upload.") +
                           cyan("Marking image for test boot...")),
            std::string::npos)
      << again.out;
  EXPECT_EQ(again.err.find("Progress:"), std::string::npos) << again.err;
  auto missing = p.run({"ondrel", "dfu", "ZV0001", "--firmware", (d.path() / "none.zip").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, red("Firmware file not found: " + (d.path() / "none.zip").string()));

  UsbProgram stuck({"--stuck-offset"});
  auto stalled = stuck.run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"});
  EXPECT_EQ(stalled.status, 1);
  EXPECT_NE(stalled.err.find(red("Upload failed: DFU error: upload stalled: the adapter asked for the chunk at offset 0 "
                                 "again 5 times in a row; the secondary slot was erased")),
            std::string::npos)
      << stalled.err;
}

// An image list that does not name the image the adapter runs is no answer to the list: the
// command fails instead of showing slots that are not there.
TEST(OndrelProgram, AnImageListWithoutTheActiveImageIsNoAnswer) {
  TempDir d;
  const auto zip = d.path() / "fw.zip";
  write_package(zip, zv::testkit::make_mcuboot_image(600));
  struct Case {
    const char* why;
    std::string body;
  };
  const Case cases[] = {
      {"no image at all (the reply of another request has none)", "state:body:{rc:0,off:4096}"},
      {"only an image that does not run", "state:body:{images:[{slot:1,active:false,pending:true}]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsbProgram p({"--malformed", c.body});
    auto r = p.run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--list-only"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out, cyan("Querying image list..."));
    EXPECT_EQ(r.err, red("Failed to list images: DFU error: the adapter's image list names no active image"));
  }
}

// A test mark that the adapter takes and whose answer never comes: the update fails at the mark's
// time limit, and says once, after the failure, what the adapter may now do with the image it
// holds marked.
TEST(OndrelProgram, AMarkWithoutAnAnswerSaysWhatTheNextResetBoots) {
  TempDir d;
  const auto zip = d.path() / "fw.zip";
  write_package(zip, zv::testkit::make_mcuboot_image(600));
  UsbProgram p({"--smp-unanswered", "test"});
  auto r = p.run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with(cyan("Marking image for test boot..."))) << r.out;
  EXPECT_TRUE(zv::testkit::said_besides_progress(r.err)
                  .ends_with("\nFailed to mark image for test boot: response timeout after 10s\n! the image is marked "
                             "for test boot: it boots at the next reset\n"))
      << r.err;
  auto list = p.run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--list-only"});
  EXPECT_NE(list.out.find("pending=true"), std::string::npos) << list.out;
}

// The program's adapter as the peer played it: the upload ends in a mismatch, and the
// erase of what it left is refused (or, with --refuse-from, a chunk is refused after the
// adapter took the image's start). No later run marks or boots that image: each uploads it
// again, and the slot list still shows it unmarked.
TEST(OndrelProgram, FirmwareUpdateAfterAnUnverifiedUploadUploadsAgain) {
  TempDir d;
  const auto zip = d.path() / "fw.zip";
  write_package(zip, zv::testkit::make_mcuboot_image(600));
  const std::vector<std::string> update{"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"};
  const std::vector<std::string> list{"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--list-only"};
  const std::string kept =
      "; the adapter does not erase its secondary slot (DFU error: firmware rejected: rc=8), so it still holds the "
      "unverified image: run the update again to replace it";
  {
    UsbProgram p({"--mismatch", "--boot-on-reset", "--erase-rc", "8"});
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      auto r = p.run(update);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.out.find(cyan("Uploading firmware...")), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Marking image"), std::string::npos) << r.out;
      EXPECT_NE(r.err.find(red("Upload failed: DFU error: the adapter found that the uploaded image does not match" +
                               kept)),
                std::string::npos)
          << r.err;
      EXPECT_NE(p.run(list).out.find(cyan("  Slot 1: version=0.8.0 active=false confirmed=false pending=false")),
                std::string::npos);
    }
  }
  UsbProgram refusing({"--refuse", "upload:rc:2", "--refuse-from", "200"});
  auto r = refusing.run(update);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(red("Upload failed: DFU error: firmware rejected: rc=2; the secondary slot was erased")),
            std::string::npos)
      << r.err;
}

// An image cut short, or whose header does not lead to its TLV area, is refused before the
// adapter is asked anything, as is a FIFO in place of the package (at once, never waited on):
// the adapter's slots stay as they were.
TEST(OndrelProgram, FirmwareThatIsNoWholeImageIsNeverSent) {
  UsbProgram p;
  TempDir d;
  const auto whole = d.path() / "whole.zip";
  write_package(whole, zv::testkit::make_mcuboot_image(20000));
  const auto list = std::vector<std::string>{"ondrel", "dfu", "ZV0001", "--firmware", whole.string(), "--list-only"};
  const auto slots = p.run(list);
  ASSERT_EQ(slots.status, 0) << slots.err;
  const auto zip = d.path() / "fw.zip";
  for (const auto& broken : zv::testkit::broken_mcuboot_images()) {
    SCOPED_TRACE(broken.why);
    write_package(zip, broken.bytes);
    auto r = p.run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.err, red("Failed to extract firmware: DFU error: " + broken.refusal));
  }
  const auto fifo = d.path() / "fifo.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = p.run({"ondrel", "dfu", "ZV0001", "--firmware", fifo.string(), "--yes"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.err, red("Failed to extract firmware: DFU error: open zip: a FIFO, not a regular file"));
  EXPECT_EQ(p.run(list).out, slots.out);
}

// JSON mode does not answer the question for the user: without --yes the update is refused with
// a JSON error before the adapter is opened, so the next run, with --yes, still finds no image
// in the slot and uploads it whole.
TEST(OndrelProgram, FirmwareUpdateInJsonNeedsYes) {
  TempDir d;
  const auto zip = d.path() / "fw.zip";
  write_package(zip, zv::testkit::make_mcuboot_image(928));
  UsbProgram p;
  auto refused = p.run({"--json", "ondrel", "dfu", "ZV0001", "--firmware", zip.string()});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(
      json::parse(refused.out),
      (json{{"message", "confirmation required: pass --yes to flash the Ondrel's firmware"}, {"result", "error"}}));
  EXPECT_EQ(refused.err, "");
  auto flashed = p.run({"--json", "ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"});
  EXPECT_EQ(flashed.status, 0) << flashed.err;
  EXPECT_NE(flashed.err.find("Progress: 100.0% (1000/1000)"), std::string::npos) << flashed.err;
}

// A chunk size far above the largest one: the requests carry 4096 bytes each, and the adapter
// takes them. Then the package as the word after the id: the same image, found pending its boot
// in the slot (the adapter's reset leaves the slots as they were), marked again.
TEST(OndrelProgram, FirmwareUpdateWithTheLargestChunkAndThePackageAsAWord) {
  TempDir d;
  const auto image = zv::testkit::make_mcuboot_image(9928);
  ASSERT_EQ(image.size(), 10000u);
  const auto zip = d.path() / "fw.zip";
  write_package(zip, image);
  UsbProgram p({"--no-boot-on-reset"});
  auto r = p.run({"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes", "--chunk-size", "100000"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Progress: 41.0% (4096/10000)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Progress: 81.9% (8192/10000)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Progress: 100.0% (10000/10000)"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(green("DFU complete. Device is rebooting with new firmware.")), std::string::npos) << r.out;

  auto by_word = p.run({"ondrel", "dfu", "ZV0001", zip.string(), "--yes"});
  EXPECT_EQ(by_word.status, 0) << by_word.err;
  EXPECT_NE(by_word.out.find(cyan("Firmware image: 10000 bytes from " + zip.string()) +
                             cyan("Matching image is already present in the secondary slot; skipping upload.")),
            std::string::npos)
      << by_word.out;
  auto both = p.run({"ondrel", "dfu", "ZV0001", zip.string(), "--firmware", zip.string()});
  EXPECT_EQ(both.status, 2) << "one package only";
  EXPECT_NE(both.err.find("cannot be used with"), std::string::npos) << both.err;
}

// The adapter's log port: a pty, shown by a sysfs tree of the test's own as ttyACM0 of 1915:EEEE.
class LogPort {
 public:
  LogPort() {
    char name[128];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    // The programs started must not hold the master: its close is the device going away.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    const auto usb = dir_.path() / "sys/devices/usb1/1-4";
    fs::create_directories(usb / "1-4:1.0");
    std::ofstream(usb / "idVendor") << "1915\n";
    std::ofstream(usb / "idProduct") << "eeee\n";
    std::ofstream(usb / "serial") << "ZV0001\n";
    fs::create_directories(dir_.path() / "sys/class/tty/ttyACM0");
    fs::create_directory_symlink(usb / "1-4:1.0", dir_.path() / "sys/class/tty/ttyACM0/device");
    fs::create_directories(dir_.path() / "dev");
    fs::create_symlink(name, dir_.path() / "dev/ttyACM0");
  }
  ~LogPort() {
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
  }
  std::map<std::string, std::string> env() const {
    return zv::testkit::program_env(dir_.path(), {{"ZENTRAVOKE_SERIAL_SYSFS", (dir_.path() / "sys").string()},
                                                  {"ZENTRAVOKE_SERIAL_DEV", (dir_.path() / "dev").string()}});
  }
  std::string port() const { return (dir_.path() / "dev/ttyACM0").string(); }
  void write(const std::string& s) { (void)!::write(master_, s.data(), s.size()); }
  // The device goes: the other end closes, as a pty's master does.
  void close_master() {
    ::close(master_);
    master_ = -1;
  }
  // The line is hung up, as the kernel hangs up a USB serial port whose device is unplugged;
  // the error when this process may not (TIOCVHANGUP needs CAP_SYS_TTY_CONFIG).
  std::optional<std::string> hang_up() {
    if (::ioctl(slave_, TIOCVHANGUP) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
  }

 private:
  TempDir dir_;
  int master_ = -1, slave_ = -1;
};

TEST(OndrelLogStream, GrepTimeoutAndCtrlC) {
  LogPort port;
  auto probe = run_program(exe, {"ondrel", "log-stream", "--probe"}, port.env());
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.out, cyan("Ondrel CDC-ACM tty: " + port.port()) + dim("  serial: ZV0001"));

  // --grep keeps whole lines that hold a pattern in any letter case; the partial line is dropped.
  RunningProgram grepping(
      {.program = exe, .args = {"ondrel", "log-stream", "--grep", "ERR", "--timeout", "1"}, .env = port.env()});
  ASSERT_TRUE(grepping.wait_for(Capture::out, "Press Ctrl-C to stop.")) << grepping.out() << grepping.err();
  port.write("[00:01] <inf> boot ok\n[00:02] <err> Flash Error 5\n[00:03] <err> unfinished");
  auto grep = grepping.finish();
  EXPECT_EQ(grep.status, 0) << grep.err;
  EXPECT_NE(grep.out.find("[00:02] <err> Flash Error 5\n"), std::string::npos) << grep.out;
  EXPECT_EQ(grep.out.find("boot ok"), std::string::npos);
  EXPECT_EQ(grep.out.find("unfinished"), std::string::npos);
  EXPECT_NE(grep.out.find("\x1b[36mStream ended ("), std::string::npos) << grep.out;

  // Once the bytes are through, Ctrl+C ends the stream with what it read.
  RunningProgram streaming({.program = exe, .args = {"ondrel", "log-stream", "ZV0001"}, .env = port.env()});
  ASSERT_TRUE(streaming.wait_for(Capture::out, "Press Ctrl-C to stop.")) << streaming.out() << streaming.err();
  port.write("raw bytes\n");
  ASSERT_TRUE(streaming.wait_for(Capture::out, "raw bytes\n")) << streaming.out() << streaming.err();
  streaming.signal(SIGINT);
  auto interrupted = streaming.finish();
  EXPECT_EQ(interrupted.status, 0) << interrupted.err;
  EXPECT_NE(interrupted.out.find("raw bytes\n"), std::string::npos) << interrupted.out;
  EXPECT_NE(interrupted.out.find(cyan("Stream ended (10 bytes read).")), std::string::npos) << interrupted.out;

  auto other = run_program(exe, {"ondrel", "log-stream", "ZV0002", "--probe"}, port.env());
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, red("No Ondrel CDC-ACM port found for id 'ZV0002'. Run 'zentravoke ondrel list' to confirm the "
                           "device is connected, and make sure the firmware has CDC-ACM enabled."));
}

// A device that never sends a line feed cannot grow the line buffer without end: at 64 KiB what
// has come is taken as a line of its own, cut before a character that the cap would split, and
// ended with a line feed; the rest goes on as the next line.
TEST(OndrelLogStream, ALineWithoutEndIsCutAtTheCap) {
  LogPort port;
  RunningProgram grepping({.program = exe, .args = {"ondrel", "log-stream", "--grep", "ERR"}, .env = port.env()});
  ASSERT_TRUE(grepping.wait_for(Capture::out, "Press Ctrl-C to stop.")) << grepping.out() << grepping.err();
  const std::size_t cap = 64 * 1024;
  // The two bytes of "é" stand on both sides of the cap.
  const std::string head = "<err> " + std::string(cap - 1 - 6, 'x');
  const std::string rest = "\u00e9 then <err> last\n";
  port.write(head + rest);
  ASSERT_TRUE(grepping.wait_for(Capture::out, "<err> last\n")) << grepping.err();
  grepping.signal(SIGINT);
  auto r = grepping.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(head + "\n" + rest), std::string::npos) << r.out.substr(0, 200);
  EXPECT_EQ(r.out.find("\ufffd"), std::string::npos) << "a character cut in two";
  EXPECT_NE(r.out.find(cyan("Stream ended (" + std::to_string(head.size() + rest.size()) + " bytes read).")),
            std::string::npos);
}

// An unplugged adapter hangs its port up: the stream ends at once with "device disconnected"
// and status 4, with a time limit too, where it once read "no data" in a busy loop until Ctrl+C.
TEST(OndrelLogStream, AHungUpPortEndsTheStream) {
  enum class End { master_closed, hung_up };
  for (End end : {End::master_closed, End::hung_up}) {
    for (bool limited : {false, true}) {
      SCOPED_TRACE(std::string(end == End::hung_up ? "TIOCVHANGUP" : "the master closed") +
                   (limited ? ", --timeout 3600" : ""));
      LogPort port;
      std::vector<std::string> args = {"ondrel", "log-stream"};
      if (limited) args.insert(args.end(), {"--timeout", "3600"});
      RunningProgram streaming({.program = exe, .args = args, .env = port.env()});
      ASSERT_TRUE(streaming.wait_for(Capture::out, "Press Ctrl-C to stop.")) << streaming.out() << streaming.err();
      port.write("last words\n");
      ASSERT_TRUE(streaming.wait_for(Capture::out, "last words\n")) << streaming.err();
      if (end == End::hung_up) {
        if (auto refused = port.hang_up()) GTEST_SKIP() << "TIOCVHANGUP is not allowed here: " << *refused;
      } else {
        port.close_master();
      }
      auto ended = streaming.finish();
      EXPECT_EQ(ended.status, 4) << ended.out;
      EXPECT_EQ(ended.err, red("Log stream failed: read: device disconnected"));
    }
  }
}

// On a terminal the device's control characters are shown escaped, with or without --grep:
// a title sequence, a screen clear, a C1 CSI (as UTF-8 and as a lone byte) reach it as text;
// tabs, line feeds and CR LF line ends keep their place. Into a pipe the bytes go as received.
TEST(OndrelLogStream, ControlsFromTheDeviceAreEscapedOnATerminal) {
  const std::string sent = "\x1b]0;owned\x07title\t\x1b[2Jclear \xc2\x9b" "c1 \x9b" "byte <err>\r\n";
  const std::string shown = "\\u{1b}]0;owned\\u{7}title\t\\u{1b}[2Jclear \\u{9b}c1 \ufffd" "byte <err>\r";
  for (bool grep : {false, true}) {
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(grep ? "--grep" : "every byte") + (terminal ? " on a terminal" : " into a pipe"));
      LogPort port;
      std::vector<std::string> args = {"ondrel", "log-stream"};
      if (grep) args.insert(args.end(), {"--grep", "ERR"});
      RunningProgram streaming({.program = exe,
                                .args = args,
                                .env = port.env(),
                                .out = terminal ? zv::testkit::Stream::terminal() : zv::testkit::Stream::capture()});
      const Capture where = terminal ? Capture::terminal : Capture::out;
      ASSERT_TRUE(streaming.wait_for(where, "Press Ctrl-C to stop.")) << streaming.text(where) << streaming.err();
      port.write(sent);
      // The terminal's line discipline turns each line feed into CR LF.
      const std::string expected = !terminal ? (grep ? "\x1b]0;owned\x07title\t\x1b[2Jclear \xc2\x9b" "c1 \ufffd" "byte <err>\r\n"
                                                     : sent)
                                             : shown + "\r\n";
      ASSERT_TRUE(streaming.wait_for(where, expected)) << streaming.text(where);
      streaming.signal(SIGINT);
      auto r = streaming.finish();
      EXPECT_EQ(r.status, 0) << r.err;
      if (terminal) {
        const auto screen = streaming.screen();
        EXPECT_EQ(screen.find("\x1b]"), std::string::npos);
        EXPECT_EQ(screen.find("\x1b[2J"), std::string::npos);
        EXPECT_EQ(screen.find("\x9b"), std::string::npos);
        EXPECT_EQ(screen.find("\\u{d}"), std::string::npos) << "a CR LF line end is no control to show";
      }
    }
  }
}

// On a terminal a CR waits for the LF that may follow it and a cut character for its rest, in
// the next read; when the stream ends instead, they are written as they stand, escaped, where
// they were once lost. Either end: the device going, or Ctrl+C, once the port has been read.
TEST(OndrelLogStream, WhatWaitsForTheNextReadIsWrittenWhenTheStreamEnds) {
  enum class End { device_gone, ctrl_c };
  struct Case {
    const char* why;
    std::string sent;
    std::string read;   // shown at once: the sign that the port has been read (one write, one read)
    std::string shown;  // in the end
  };
  const Case cases[] = {
      {"a line that ends in a lone CR", "last line\r", "last line", "last line\\u{d}"},
      {"a character the end cuts in two", "caf\xc3", "caf", "caf\ufffd"},
      {"a lone CR after whole lines", "one\ntwo\r", "one\r\ntwo", "one\r\ntwo\\u{d}"},
  };
  for (const auto& c : cases) {
    for (End end : {End::device_gone, End::ctrl_c}) {
      SCOPED_TRACE(std::string(c.why) + (end == End::ctrl_c ? ", Ctrl+C" : ", the device goes"));
      LogPort port;
      RunningProgram streaming({.program = exe,
                                .args = {"ondrel", "log-stream"},
                                .env = port.env(),
                                .out = zv::testkit::Stream::terminal()});
      ASSERT_TRUE(streaming.wait_for(Capture::terminal, "Press Ctrl-C to stop.")) << streaming.screen();
      const auto from = streaming.screen().size();
      port.write(c.sent);
      // Read first: a pty drops what its slave still holds when the master closes.
      ASSERT_TRUE(streaming.wait_for(Capture::terminal, c.read, from)) << streaming.screen();
      if (end == End::ctrl_c) {
        streaming.signal(SIGINT);
      } else {
        port.close_master();
      }
      auto r = streaming.finish();
      EXPECT_EQ(r.status, end == End::ctrl_c ? 0 : 4) << r.err;
      const auto screen = streaming.screen().substr(from);
      const auto tail = end == End::ctrl_c ? "\x1b[36mStream ended (" + std::to_string(c.sent.size()) + " bytes read)."
                                           : std::string();
      EXPECT_TRUE(screen.starts_with(c.shown + tail)) << screen;
    }
  }
}

}  // namespace ondrel_e2e_test
}  // namespace zv::cli::testing
