// The texts an adapter sends of its own (its serial and descriptor strings, its firmware version,
// a slot's version, a refusal's text) reach the terminal escaped in every command that prints
// them: a device cannot colour the output, forge a line, or send DEL or a C1 control sequence.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zv/testkit/memory_credentials.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>

#include "../../../ondrel/tests/firmware_package.hpp"
#include "adapter_runs.hpp"

namespace device_text_test {

namespace {

namespace fs = std::filesystem;
namespace ou = zv::protocol::ondrel_usb;
using zv::cli::commands::testing::BleRun;
using zv::cli::commands::testing::Output;
using zv::cli::commands::testing::UsbRun;
using zv::testkit::VirtualUsbAdapter;

// Our own red (which a line printer lets through), a line feed, DEL and the C1 CSI; eleven
// bytes, so that it fits the status snapshot's firmware field. Below it as every line shows it,
// and as the JSON of `ble dfu state` writes it.
const std::string sent = "1\x1b[31m\nf\x7f\xc2\x9b";
const std::string shown = "1\\u{1b}[31m\\u{a}f\\u{7f}\\u{9b}";
const std::string in_json = "1\\u001b[31m\\nf\\u007f\\u009b";
// The same, older than any firmware that has the Joy-Con 2 commands or the macros.
const std::string old_sent = "0.9\x1b[31m\n\x7f\xc2\x9b";
const std::string old_shown = "0.9\\u{1b}[31m\\u{a}\\u{7f}\\u{9b}";

const auto& home = zv::testkit::test_home();

TEST(DeviceText, EveryPrinterEscapesTheAdaptersTexts) {
  const auto dir = zv::cli::commands::testing::make_temp_dir();
  zv::cli::commands::testing::ScopedVar config_var{"ZENTRAVOKE_CONFIG", (dir / "config.json").string()};
  const auto package = dir / "fw.zip";
  zv::cli::testing::write_package(package, zv::testkit::make_mcuboot_image(600));
  auto creds = std::make_shared<zv::testkit::MemoryCredentialStore>();
  struct Case {
    std::string why;
    std::vector<std::string> words;
    // The adapter: a serial and descriptor strings, then its other texts.
    std::string serial;
    std::function<void(VirtualUsbAdapter&)> usb;  // nothing: over BLE
    std::function<void(zv::testkit::VirtualDfuFaults&)> dfu;
    std::vector<std::string> expected;  // each in stdout or stderr
  };
  const auto strings = [](VirtualUsbAdapter& a) { a.set_strings(sent, sent); };
  const auto firmware = [](const std::string& v) { return [v](VirtualUsbAdapter& a) { a.set_firmware(v); }; };
  const auto none = [](VirtualUsbAdapter&) {};
  const auto version = [](zv::testkit::VirtualDfuFaults& f) { f.active_version = sent; };
  const Case cases[] = {
      {"ondrel dfu --list-only: a slot's version",
       {"ondrel", "dfu", "ZV0001", "--firmware", package.string(), "--list-only"},
       "ZV0001",
       none,
       version,
       {"  Slot 0: version=" + shown + " active=true"}},
      {"ble dfu state: a slot's version, in the JSON that is printed whatever the flag",
       {"ble", "dfu", "state", "C0:FF:EE:00:00:DF"},
       "",
       nullptr,
       version,
       {"\"version\": \"" + in_json + "\""}},
      {"ondrel info: the serial and the descriptor strings",
       {"ondrel", "info"},
       sent,
       strings,
       nullptr,
       {"Auto-detected Ondrel: " + shown, "Ondrel: " + shown, "  Product      : " + shown, "  Manufacturer : " + shown,
        "  Serial       : " + shown}},
      {"ondrel health: the serial", {"ondrel", "health"}, sent, none, nullptr, {"Ondrel health (snapshot): " + shown}},
      {"ondrel firmware: the serial",
       {"ondrel", "firmware"},
       sent,
       none,
       nullptr,
       {"Ondrel firmware info: " + shown, "  Serial     : " + shown}},
      {"ondrel log: the serial it found", {"ondrel", "log"}, sent, none, nullptr, {"Ondrel log (snapshot): " + shown}},
      {"ondrel connect: the serial it found", {"ondrel", "connect"}, sent, none, nullptr, {"Found Ondrel: " + shown}},
      {"ondrel disconnect: the serial it found",
       {"ondrel", "disconnect"},
       sent,
       none,
       nullptr,
       {"Disconnecting Ondrel: " + shown}},
      {"ondrel status: the firmware version",
       {"ondrel", "status"},
       "ZV0001",
       firmware(sent),
       nullptr,
       {"  Firmware Version : " + shown}},
      {"ondrel jc2: the firmware version too old for it",
       {"ondrel", "jc2", "read-mapping"},
       "ZV0001",
       firmware(old_sent),
       nullptr,
       {"Firmware v" + old_shown + " does not support JC2 (requires >= 0.10.0)."}},
      {"ondrel macro: the firmware version too old for it",
       {"ondrel", "macro", "list"},
       "ZV0001",
       firmware(old_sent),
       nullptr,
       {"Firmware v" + old_shown + " does not support Ondrel macro (requires >= 0.12.0)."}},
      {"ondrel status: the text of a refusal",
       {"ondrel", "status"},
       "ZV0001",
       [](VirtualUsbAdapter& a) {
         a.faults().nack[ou::UsbMessageKind::StatusQuery] = {ou::NackCode::Busy, sent};
       },
       nullptr,
       {"device rejected request: Busy - " + shown}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Output r;
    if (c.usb) {
      auto adapter = std::make_shared<VirtualUsbAdapter>("1-4", c.serial);
      c.usb(*adapter);
      if (c.dfu) c.dfu(adapter->faults().dfu);
      UsbRun run(adapter);
      r = run.run(c.words);
    } else {
      zv::testkit::VirtualDfuFaults faults;
      c.dfu(faults);
      BleRun run(faults, creds);
      r = run.run(c.words);
    }
    const auto printed = r.out + r.err;
    for (const auto& e : c.expected) EXPECT_NE(printed.find(e), std::string::npos) << e << "\n" << printed;
    // The device's red and the line feed after it, DEL, the C1 CSI.
    for (const std::string raw : {"\x1b[31m\n", "\x7f", "\xc2\x9b"})
      EXPECT_EQ(printed.find(raw), std::string::npos) << "sent raw: " << printed;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

}  // namespace device_text_test
