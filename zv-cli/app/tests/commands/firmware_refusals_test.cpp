// Both firmware updates (`ble dfu …` and `ondrel dfu`) run as the program runs them, over the
// virtual adapters in this process, while the adapter refuses one step in each of the forms a
// device answers with: every refusal ends the command with status 1 and a line that names it,
// and nothing is marked for test, confirmed or reset after it.

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/ble/dfu.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/rows.hpp>
#include <zv/cli/program.hpp>
#include <zv/cli/testing/cloud_fixture.hpp>
#include <zv/core/async.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/memory_credentials.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>

#include "../../../ondrel/tests/firmware_package.hpp"
#include "adapter_runs.hpp"

namespace firmware_refusals_test {

namespace {

namespace fs = std::filesystem;
using zv::cli::commands::testing::BleRun;
using zv::cli::commands::testing::Output;
using zv::cli::commands::testing::ScopedVar;
using zv::cli::commands::testing::UsbRun;
using zv::testkit::SmpRefusal;

const auto& home = zv::testkit::test_home();

// The forms of one refusal, code 2 each: the legacy code reads as its text, a group's code by
// its number (2 is not "Slot is busy…" there), and the reason is shown escaped.
struct Form {
  std::string why;
  SmpRefusal::Form form;
  std::optional<std::string> reason;
};
const Form forms[] = {
    {"legacy rc", SmpRefusal::Form::rc, std::nullopt},
    {"legacy rc with a reason", SmpRefusal::Form::rc, "slot\nlocked"},
    {"version 2 err", SmpRefusal::Form::err, std::nullopt},
    {"version 2 err with a reason", SmpRefusal::Form::err, "slot\nlocked"},
};
const std::string reason_shown = " (reason: slot\\u{a}locked)";

// Replies to the upload of a shape no clean answer has: codes past the 64-bit ranges, codes of
// other types, an "err" that is no map or has no code, a body that is no map, a "match" that is
// not a boolean. The server takes each chunk as usual, so a host that reads such a reply as
// success goes on to mark the image and reset. What each transport says of it, before "; the
// secondary slot was erased" (the chunk's data went out, whichever chunk it was):
using zv::testkit::SmpMalformed;
struct Bent {
  std::string why;
  std::string place;  // rc, err.rc, err, body or match, and
  std::string value;  // the value, as the adapter programs take them
  std::string ble;    // the BLE update's error, after "Error: "
  std::string usb;    // the USB update's, after "Upload failed: DFU error: "
};
const std::string ble_malformed = "dfu error: malformed reply to the image upload: ";
const std::string usb_malformed = "invalid response: ";
const std::string mismatch = "the adapter found that the uploaded image does not match";
// A mismatched image is erased before the update fails.
const std::string erased = "; the secondary slot was erased";
const Bent bents[] = {
    {"rc 2^63", "rc", "9223372036854775808", "dfu error: Device returned error code 9223372036854775808",
     "firmware rejected: rc=9223372036854775808"},
    {"rc 2^64-1", "rc", "18446744073709551615", "dfu error: Device returned error code 18446744073709551615",
     "firmware rejected: rc=18446744073709551615"},
    {"rc -2^64", "rc", "-18446744073709551616", "dfu error: Device returned error code -18446744073709551616",
     "firmware rejected: rc=-18446744073709551616"},
    {"rc a bignum", "rc", "big:010000000000000000", "dfu error: Device returned error code 18446744073709551616",
     "firmware rejected: rc=18446744073709551616"},
    {"err.rc 2^63", "err.rc", "9223372036854775808",
     "dfu error: adapter refused the image upload: group 1, code 9223372036854775808",
     "firmware rejected: group 1, code 9223372036854775808"},
    {"err.rc 2^64-1", "err.rc", "18446744073709551615",
     "dfu error: adapter refused the image upload: group 1, code 18446744073709551615",
     "firmware rejected: group 1, code 18446744073709551615"},
    {"err.rc -2^64", "err.rc", "-18446744073709551616",
     "dfu error: adapter refused the image upload: group 1, code -18446744073709551616",
     "firmware rejected: group 1, code -18446744073709551616"},
    {"err.rc a bignum", "err.rc", "big:010000000000000000",
     "dfu error: adapter refused the image upload: group 1, code 18446744073709551616",
     "firmware rejected: group 1, code 18446744073709551616"},
    {"rc \"2\"", "rc", "\"2\"", ble_malformed + "\"rc\" holds Text, not an integer",
     usb_malformed + "\"rc\" holds Text, not an integer"},
    {"rc 2.0", "rc", "2.0", ble_malformed + "\"rc\" holds Float, not an integer",
     usb_malformed + "\"rc\" holds Float, not an integer"},
    {"rc true", "rc", "true", ble_malformed + "\"rc\" holds Bool, not an integer",
     usb_malformed + "\"rc\" holds Bool, not an integer"},
    {"err.rc \"2\"", "err.rc", "\"2\"", ble_malformed + "\"rc\" in \"err\" holds Text, not an integer",
     usb_malformed + "\"rc\" in \"err\" holds Text, not an integer"},
    {"err.rc 2.0", "err.rc", "2.0", ble_malformed + "\"rc\" in \"err\" holds Float, not an integer",
     usb_malformed + "\"rc\" in \"err\" holds Float, not an integer"},
    {"err.rc true", "err.rc", "true", ble_malformed + "\"rc\" in \"err\" holds Bool, not an integer",
     usb_malformed + "\"rc\" in \"err\" holds Bool, not an integer"},
    {"err without rc", "err", "{group:1}", ble_malformed + "\"err\" has no \"rc\"",
     usb_malformed + "\"err\" has no \"rc\""},
    {"err {}", "err", "{}", ble_malformed + "\"err\" has no \"rc\"", usb_malformed + "\"err\" has no \"rc\""},
    {"err 2", "err", "2", ble_malformed + "\"err\" holds Integer, not a map",
     usb_malformed + "\"err\" holds Integer, not a map"},
    {"err \"refused\"", "err", "\"refused\"", ble_malformed + "\"err\" holds Text, not a map",
     usb_malformed + "\"err\" holds Text, not a map"},
    {"err [1,2]", "err", "[1,2]", ble_malformed + "\"err\" holds Array, not a map",
     usb_malformed + "\"err\" holds Array, not a map"},
    {"body [1,2], no map", "body", "[1,2]", "invalid frame: smp body: expected map", usb_malformed + "expected map"},
    {"match \"false\"", "match", "\"false\"", "dfu error: " + mismatch, mismatch},
    {"match 0", "match", "0", "dfu error: " + mismatch, mismatch},
};

// Offsets past the end of the image, answering its last chunk (the whole image is in the slot).
const Bent past_the_end[] = {
    {"off past the end of the 672-byte image", "off", "99999", "dfu error: upload offset 99999 past the end of the 672-byte image",
     "upload offset 99999 past the end of the 672-byte image"},
};

SmpMalformed bent_upload(const Bent& b) {
  auto m = zv::testkit::parse_smp_malformed("upload:" + b.place + ":" + b.value);
  if (!m) ADD_FAILURE() << "the adapter programs do not take " << b.place << ":" << b.value;
  return m.value_or(SmpMalformed{});
}

std::string last_line(const std::string& text) {
  const auto end = text.ends_with('\n') ? text.size() - 1 : text.size();
  const auto start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

class FirmwareRefusals : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_ = zv::cli::commands::testing::make_temp_dir();
  ScopedVar config_var{"ZENTRAVOKE_CONFIG", (dir_ / "config.json").string()};
  std::shared_ptr<zv::testkit::MemoryCredentialStore> creds = std::make_shared<zv::testkit::MemoryCredentialStore>();
  const std::vector<std::uint8_t> image = zv::testkit::make_mcuboot_image(600);
  // 72 bytes: one chunk over either transport.
  const std::vector<std::uint8_t> one_chunk = zv::testkit::make_mcuboot_image(0);
  static void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // An error text of the 672-byte image as the one-chunk image gives it.
  static std::string one_chunk_text(std::string text, bool one) {
    const std::string big = "672-byte", small = "72-byte";
    if (const auto at = text.find(big); one && at != std::string::npos) text.replace(at, big.size(), small);
    return text;
  }
};

// ---- BLE ---------------------------------------------------------------------------------------

TEST_F(FirmwareRefusals, EveryBleStepRefusedEndsTheCommand) {
  const auto file = (dir_ / "fw.bin").string();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const std::string target = "C0:FF:EE:00:00:DF";
  const std::vector<std::string> flash_test{"ble", "dfu", "flash", file, target, "--test", "--reset"};
  const std::vector<std::string> flash_confirm{"ble", "dfu", "flash", file, target, "--confirm", "--reset"};
  struct Step {
    SmpRefusal::Step step;
    std::vector<std::string> words;
    std::string name;  // as a version 2 refusal names it
    int group;
  };
  const Step steps[] = {
      {SmpRefusal::Step::state, {"ble", "dfu", "state", target}, "image state read", 1},
      {SmpRefusal::Step::upload, flash_test, "image upload", 1},
      {SmpRefusal::Step::test, flash_test, "image test", 1},
      {SmpRefusal::Step::confirm, flash_confirm, "image confirmation", 1},
      {SmpRefusal::Step::confirm, {"ble", "dfu", "confirm", target}, "image confirmation", 1},
      {SmpRefusal::Step::erase, {"ble", "dfu", "erase", target}, "slot erase", 1},
      {SmpRefusal::Step::reset, flash_test, "reset", 0},
      {SmpRefusal::Step::reset, {"ble", "dfu", "reset", target}, "reset", 0},
  };
  for (const auto& s : steps) {
    for (const auto& f : forms) {
      SCOPED_TRACE(s.words[2] + " refused at the " + s.name + ", " + f.why);
      zv::testkit::VirtualDfuFaults faults;
      faults.refuse = SmpRefusal{.step = s.step, .form = f.form, .code = 2, .reason = f.reason};
      BleRun run(faults, creds);
      auto r = run.run(s.words);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      const std::string refusal =
          f.form == SmpRefusal::Form::rc
              ? "Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images."
              : "adapter refused the " + s.name + ": group " + std::to_string(s.group) + ", code 2";
      // The chunk's data went out: the slot is erased after a refused upload.
      const std::string slot = s.step == SmpRefusal::Step::upload ? erased : "";
      EXPECT_EQ(r.err, "Error: dfu error: " + refusal + (f.reason ? reason_shown : "") + slot + "\n");
      EXPECT_EQ(r.out.find("reset sent"), std::string::npos) << r.out;
      EXPECT_FALSE(run.adapter->confirmed());
      if (s.step != SmpRefusal::Step::reset) {
        EXPECT_EQ(r.out.find("image marked for test boot"), std::string::npos) << r.out;
        EXPECT_FALSE(run.adapter->pending()) << "nothing is marked after a refusal";
      }
      EXPECT_EQ(run.adapter->resets(), 0);
    }
  }
}

// What the upload leaves in the secondary slot without the adapter's word that it arrived
// intact (its digest does not match, its verdict came late, or it refused a chunk after taking
// data) is erased before the command fails; where the erase is refused, the error says how to
// get rid of it. No later run marks, confirms or boots it: each flash uploads again.
struct BleStep {
  std::string why;
  std::function<std::vector<std::string>(const std::string& file)> words;
  int status;
  std::string err;  // the whole of stderr
  std::function<void(zv::testkit::VirtualDfuFaults&)> before = {};
};

// An adapter that does not erase (rc 8) refuses `ble dfu erase` as well: only running the update
// again gets rid of the image.
std::string kept(const std::string& erase_failure) {
  return "; the adapter does not erase its secondary slot (" + erase_failure +
         "), so it still holds the unverified image: run the update again to replace it";
}
const std::string busy = "Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images.";

TEST_F(FirmwareRefusals, BleImageNobodyVerifiedIsErasedAndNeverMarkedLater) {
  const auto file = (dir_ / "fw.bin").string();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const std::string target = "C0:FF:EE:00:00:DF";
  auto flash = [target](const std::string& f) {
    return std::vector<std::string>{"ble", "dfu", "flash", f, target, "--test", "--reset"};
  };
  auto flash_confirm = [target](const std::string& f) {
    return std::vector<std::string>{"ble", "dfu", "flash", f, target, "--confirm", "--reset"};
  };
  auto confirm = [target](const std::string&) { return std::vector<std::string>{"ble", "dfu", "confirm", target}; };
  const std::string failed = "Error: dfu error: ";
  struct Case {
    std::string why;
    std::function<void(zv::testkit::VirtualDfuFaults&)> fault;
    std::vector<BleStep> runs;
    bool slot_kept;
  };
  const Case cases[] = {
      {"a mismatch, three runs",
       [](auto& f) { f.mismatch = true; },
       {{"first", flash, 1, failed + mismatch + erased + "\n"},
        {"second", flash, 1, failed + mismatch + erased + "\n"},
        {"third, with --confirm", flash_confirm, 1, failed + mismatch + erased + "\n"}},
       false},
      {"a mismatch whose erase the adapter refuses",
       [](auto& f) {
         f.mismatch = true;
         f.erase_rc = 8;
       },
       {{"first", flash, 1, failed + mismatch + kept("dfu error: Not supported") + "\n"},
        {"a confirmation without a hash confirms the running image, never this one", confirm, 0, ""},
        {"second", flash_confirm, 1, failed + mismatch + kept("dfu error: Not supported") + "\n"}},
       true},
      {"the verdict on the last chunk comes late, after its resend",
       [](auto& f) { f.late_last_reply = zv::testkit::LateReply{}; },
       {{"first", flash, 1, failed + mismatch + erased + "\n"}},
       false},
      {"a chunk refused after the adapter took the image's start",
       [](auto& f) {
         f.refuse = SmpRefusal{.step = SmpRefusal::Step::upload, .form = SmpRefusal::Form::rc, .code = 2};
         f.refuse_upload_from = 200;
       },
       {{"first", flash, 1, failed + busy + erased + "\n"}},
       false},
  };
  for (const auto& c : cases) {
    zv::testkit::VirtualDfuFaults faults;
    c.fault(faults);
    BleRun run(faults, creds);
    for (const auto& step : c.runs) {
      SCOPED_TRACE(c.why + ", " + step.why);
      if (step.before) step.before(run.adapter->faults());
      const int uploads = run.adapter->uploads();
      const auto words = step.words(file);
      auto r = run.run(words);
      EXPECT_EQ(r.status, step.status) << r.out << r.err;
      EXPECT_EQ(r.err, step.err);
      if (words[2] == "flash") {
        EXPECT_GT(run.adapter->uploads(), uploads) << "each flash uploads the image again";
      }
      EXPECT_EQ(r.out.find("image marked for test boot"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("reset sent"), std::string::npos) << r.out;
      EXPECT_FALSE(run.adapter->pending()) << "the image is never marked";
      EXPECT_FALSE(run.adapter->confirmed()) << "nor confirmed";
      EXPECT_EQ(run.adapter->resets(), 0);
    }
    EXPECT_EQ(run.adapter->secondary_slot(), c.slot_kept ? image : std::vector<std::uint8_t>{}) << c.why;
  }
}

// Each malformed upload reply ends `ble dfu flash --test --reset` with status 1 before the
// image is marked or the adapter reset; a reply header with the version 2 bits is a clean one.
TEST_F(FirmwareRefusals, BleMalformedUploadRepliesEndTheUpdate) {
  const auto file = (dir_ / "fw.bin").string();
  const auto small = (dir_ / "small.bin").string();
  write_file(file, image);
  write_file(small, one_chunk);
  auto flash = [](const std::string& f) {
    return std::vector<std::string>{"ble", "dfu", "flash", f, "C0:FF:EE:00:00:DF", "--test", "--reset"};
  };
  std::vector<Bent> all(std::begin(bents), std::end(bents));
  all.insert(all.end(), std::begin(past_the_end), std::end(past_the_end));
  for (const auto& b : all) {
    for (const auto& f : {file, small}) {
      SCOPED_TRACE(b.why + (f == small ? ", an image of one chunk" : ""));
      zv::testkit::VirtualDfuFaults faults;
      faults.malformed = bent_upload(b);
      BleRun run(faults, creds);
      auto r = run.run(flash(f));
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(last_line(r.err), "Error: " + one_chunk_text(b.ble, f == small) + erased) << r.err;
      EXPECT_EQ(r.out.find("image marked for test boot"), std::string::npos) << r.out;
      EXPECT_FALSE(run.adapter->pending());
      EXPECT_EQ(run.adapter->resets(), 0);
      EXPECT_TRUE(run.adapter->secondary_slot().empty()) << "the data that went out is erased";
    }
  }
  zv::testkit::VirtualDfuFaults v2;
  v2.version2_header = true;
  BleRun run(v2, creds);
  auto r = run.run(flash(file));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(last_line(r.out), "\x1b[32m✔\x1b[39m reset sent") << r.out;
  EXPECT_EQ(run.adapter->resets(), 1);
}

// ---- USB ---------------------------------------------------------------------------------------

TEST_F(FirmwareRefusals, EveryUsbStepRefusedEndsTheCommand) {
  const auto package = dir_ / "fw.zip";
  zv::cli::testing::write_package(package, image);
  const std::vector<std::string> update{"ondrel", "dfu", "ZV0001", "--firmware", package.string(), "--yes"};
  auto list_only = update;
  list_only.back() = "--list-only";
  struct Step {
    SmpRefusal::Step step;
    std::vector<std::string> words;
    std::string line;  // the command's words before the error's text
    bool booted;       // the image was uploaded, marked and booted on test before
    std::string after = "";  // what the error says after the refusal
  };
  const Step steps[] = {
      {SmpRefusal::Step::state, list_only, "Failed to list images: ", false},
      {SmpRefusal::Step::state, update, "Failed to query image state: ", false},
      {SmpRefusal::Step::upload, update, "Upload failed: ", false, erased},
      {SmpRefusal::Step::test, update, "Failed to mark image for test boot: ", false},
      {SmpRefusal::Step::confirm, update, "Confirm failed: ", true},
      {SmpRefusal::Step::reset, update, "Reset failed: ", false},
  };
  for (const auto& s : steps) {
    for (const auto& f : forms) {
      SCOPED_TRACE(s.line + f.why + (s.words.back() == "--list-only" ? ", --list-only" : ""));
      UsbRun run;
      auto& faults = run.adapter->faults().dfu;
      if (s.booted) {
        faults.boot_on_reset = true;
        ASSERT_EQ(run.run(update).status, 0);
        ASSERT_FALSE(run.adapter->smp().active_confirmed());
      }
      faults.refuse = SmpRefusal{.step = s.step, .form = f.form, .code = 2, .reason = f.reason};
      const int resets = run.adapter->smp().resets();
      auto r = run.run(s.words);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      const std::string refusal =
          f.form == SmpRefusal::Form::rc
              ? "firmware rejected: rc=2"
              : "firmware rejected: group " + std::to_string(s.step == SmpRefusal::Step::reset ? 0 : 1) + ", code 2";
      const std::string line = s.line + "DFU error: " + refusal + (f.reason ? reason_shown : "") + s.after;
      EXPECT_NE(r.err.find("\x1b[31m" + line + "\x1b[39m\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("DFU complete"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Slot "), std::string::npos) << "a refused list shows no slots: " << r.out;
      if (s.step != SmpRefusal::Step::reset) {
        EXPECT_FALSE(run.adapter->smp().pending()) << "nothing is marked after a refusal";
      }
      EXPECT_FALSE(run.adapter->smp().active_confirmed() && s.booted);
      EXPECT_EQ(run.adapter->smp().resets(), resets) << "no reset after a refusal";
    }
  }
}

// The second slot's line of a slot list, without its colour; "" when the list has none.
std::string second_slot(const std::string& out) {
  const auto at = out.find("  Slot 1:");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\x1b', at) - at);
}

// As over BLE: an image left unverified is erased, or the error says it could not be; each
// later run uploads it again, and only an upload the adapter verifies is marked. The slot list
// shows the slot empty after an erase, and the image back after it was uploaded again.
TEST_F(FirmwareRefusals, UsbImageNobodyVerifiedIsErasedAndNeverMarkedLater) {
  const auto package = dir_ / "fw.zip";
  zv::cli::testing::write_package(package, image);
  const std::vector<std::string> update{"ondrel", "dfu", "ZV0001", "--firmware", package.string(), "--yes"};
  auto list_only = update;
  list_only.back() = "--list-only";
  const std::string failed = "Upload failed: DFU error: ";
  const std::string again =
      "Matching image is already present in the secondary slot, but nothing shows it arrived intact; uploading it "
      "again.";
  struct UsbStep {
    std::string why;
    int status;
    std::string line;  // the error line, or with status 0 a line on stdout
    bool uploaded_again_notice = false;
    std::function<void(zv::testkit::VirtualDfuFaults&)> before = {};
    std::string slot_listed = "";  // the second slot's line of --list-only after the run, "" for none
  };
  struct Case {
    std::string why;
    std::function<void(zv::testkit::VirtualDfuFaults&)> fault;
    std::vector<UsbStep> runs;
  };
  const std::string slot1 = "  Slot 1: version=0.8.0 active=false confirmed=false pending=";
  const Case cases[] = {
      {"a mismatch, three runs",
       [](auto& f) { f.mismatch = true; },
       {{"first", 1, failed + mismatch + erased},
        {"second", 1, failed + mismatch + erased},
        {"third", 1, failed + mismatch + erased}}},
      {"a mismatch whose erase the adapter refuses",
       [](auto& f) {
         f.mismatch = true;
         f.erase_rc = 8;
       },
       {{"first", 1, failed + mismatch + kept("DFU error: firmware rejected: rc=8"), false, {}, slot1 + "false"},
        {"second", 1, failed + mismatch + kept("DFU error: firmware rejected: rc=8"), true, {}, slot1 + "false"},
        {"third, the adapter now verifies it", 0, "DFU complete. Device is rebooting with new firmware.", true,
         [](auto& f) { f.mismatch = false; }, slot1 + "true"}}},
      {"a chunk refused after the adapter took the image's start",
       [](auto& f) {
         f.refuse = SmpRefusal{.step = SmpRefusal::Step::upload, .form = SmpRefusal::Form::rc, .code = 2};
         f.refuse_upload_from = 200;
       },
       {{"first", 1, failed + "firmware rejected: rc=2" + erased}}},
  };
  for (const auto& c : cases) {
    UsbRun run;
    c.fault(run.adapter->faults().dfu);
    for (const auto& step : c.runs) {
      SCOPED_TRACE(c.why + ", " + step.why);
      if (step.before) step.before(run.adapter->faults().dfu);
      const int uploads = run.adapter->smp().uploads();
      auto r = run.run(update);
      EXPECT_EQ(r.status, step.status) << r.out << r.err;
      if (step.status == 0) {
        EXPECT_NE(r.out.find(step.line), std::string::npos) << r.out;
        EXPECT_TRUE(run.adapter->smp().pending()) << "the verified image is marked";
        EXPECT_EQ(run.adapter->smp().resets(), 1);
      } else {
        EXPECT_NE(r.err.find("\x1b[31m" + step.line + "\x1b[39m\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("DFU complete"), std::string::npos) << r.out;
        EXPECT_FALSE(run.adapter->smp().pending()) << "the image is never marked";
        EXPECT_EQ(run.adapter->smp().resets(), 0);
      }
      EXPECT_GT(run.adapter->smp().uploads(), uploads) << "each run uploads the image again";
      EXPECT_EQ(r.out.find(again) != std::string::npos, step.uploaded_again_notice) << r.out;
      EXPECT_FALSE(run.adapter->smp().confirmed());
      auto listed = run.run(list_only);
      EXPECT_EQ(listed.status, 0) << listed.err;
      EXPECT_EQ(second_slot(listed.out), step.slot_listed) << listed.out;
    }
  }
}

// The same replies end `ondrel dfu` with status 1 before the image is marked or the adapter
// reset; a reply header with the version 2 bits is a clean one.
TEST_F(FirmwareRefusals, UsbMalformedUploadRepliesEndTheUpdate) {
  const auto package = dir_ / "fw.zip";
  const auto small = dir_ / "small.zip";
  zv::cli::testing::write_package(package, image);
  zv::cli::testing::write_package(small, one_chunk);
  auto update = [](const fs::path& p) {
    return std::vector<std::string>{"ondrel", "dfu", "ZV0001", "--firmware", p.string(), "--yes", "--chunk-size", "128"};
  };
  std::vector<Bent> all(std::begin(bents), std::end(bents));
  all.insert(all.end(), std::begin(past_the_end), std::end(past_the_end));
  for (const auto& b : all) {
    for (const auto& p : {package, small}) {
      SCOPED_TRACE(b.why + (p == small ? ", an image of one chunk" : ""));
      UsbRun run;
      run.adapter->faults().dfu.malformed = bent_upload(b);
      auto r = run.run(update(p));
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      const auto line = "Upload failed: DFU error: " + one_chunk_text(b.usb, p == small) + erased;
      EXPECT_NE(r.err.find("\x1b[31m" + line + "\x1b[39m\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("DFU complete"), std::string::npos) << r.out;
      EXPECT_FALSE(run.adapter->smp().pending());
      EXPECT_EQ(run.adapter->smp().resets(), 0);
      EXPECT_TRUE(run.adapter->smp().secondary_slot().empty()) << "the data that went out is erased";
    }
  }
  UsbRun run;
  run.adapter->faults().dfu.version2_header = true;
  auto r = run.run(update(package));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("DFU complete"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(run.adapter->smp().resets(), 1);
}

// A secondary slot pending its boot is in use: the adapter takes no upload into it, nor its
// erase. Holding the package's image, the update goes straight to the test mark and the reset
// (the pending flag says a mark was taken, and the boot checks the image); holding another
// image, it says so and what works. Either way nothing is erased. A copy staged but not pending
// is uploaded again. Over BLE the update learns of the pending slot from the refusal of its
// first upload request, so an update into a free slot sends what it always sent: the upload
// first, no image state read (a request more on every update, which on a slow adapter is a
// wait more). Before, `ondrel dfu` and `ble dfu flash` uploaded into the pending slot and ended
// with the bare refusal; then `ble dfu flash` read the image state before every upload.
TEST_F(FirmwareRefusals, ASlotPendingItsBootIsNeverUploadedInto) {
  const auto other = zv::testkit::make_mcuboot_image(300);
  const auto other_hash = zv::ble::dfu::image_hash_for_state(other).value();
  std::string other_hex;
  for (auto b : other_hash) other_hex += fmt::format("{:02x}", b);
  const std::string reason = "the secondary slot holds another image, pending a test boot (hash " + other_hex +
                             "): the adapter takes no upload until it has booted it. Reset the Ondrel (";
  const std::string then =
      ") to boot that image on test; unless it is confirmed, it reverts at the reset after, and the update can run "
      "again";
  const std::string skipping = "Matching image is already present in the secondary slot; skipping upload.";
  struct Case {
    std::string why;
    std::vector<std::uint8_t> slot;  // none: the slot is empty
    bool pending;
    int status;
    bool uploads;
    bool reset;
    std::string ble;           // the last line of the BLE run (stdout with status 0, stderr else)
    std::string ble_requests;  // what the adapter received, as its log shows it
    std::string usb;           // a line of the USB run (stdout with status 0, stderr else); none: no USB run
    std::string usb_requests;
    std::vector<std::string> ble_flags = {"--test", "--reset"};
  };
  const Case cases[] = {
      {"an empty slot", {}, false, 0, true, true, "\x1b[32m✔\x1b[39m reset sent", "upload,test,reset",
       "\x1b[36mUploading firmware...\x1b[39m", "state,upload,test,reset"},
      {"pending with this image", image, true, 0, false, true, "\x1b[32m✔\x1b[39m reset sent",
       "upload,state,test,reset", "\x1b[36m" + skipping + "\x1b[39m", "state,test,reset"},
      {"pending with this image, confirmed for good and not reset", image, true, 0, false, false,
       "\x1b[32m✔\x1b[39m image confirmed", "upload,state,confirm", "", "", {"--confirm"}},
      {"staged with this image, not pending", image, false, 0, true, true, "\x1b[32m✔\x1b[39m reset sent",
       "upload,test,reset",
       "\x1b[36mMatching image is already present in the secondary slot, but nothing shows it arrived intact; "
       "uploading it again.\x1b[39m",
       "state,upload,test,reset"},
      {"pending with another image", other, true, 1, false, false,
       "Error: dfu error: " + reason + "`zentravoke ble dfu reset`" + then, "upload,state",
       "\x1b[31mThe " + reason.substr(4) + "`zentravoke ondrel reboot ZV0001`" + then + "\x1b[39m", "state"},
  };
  const auto file = (dir_ / "fw.bin").string();
  write_file(file, image);
  const auto package = dir_ / "fw.zip";
  zv::cli::testing::write_package(package, image);
  auto staged = [](const Case& c) {
    return c.slot.empty() ? std::nullopt
                          : std::optional(zv::testkit::StagedImage{.image = c.slot, .pending = c.pending});
  };
  for (const auto& c : cases) {
    // What the slot holds after the run: the upload's image, or what it held, untouched.
    const auto slot_after = c.slot.empty() ? image : c.slot;
    {
      SCOPED_TRACE("BLE, " + c.why);
      zv::testkit::VirtualDfuFaults faults;
      faults.staged = staged(c);
      BleRun run(faults, creds);
      std::vector<std::string> words{"ble", "dfu", "flash", file, "C0:FF:EE:00:00:DF"};
      words.insert(words.end(), c.ble_flags.begin(), c.ble_flags.end());
      auto r = run.run(words);
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      EXPECT_EQ(last_line(c.status == 0 ? r.out : r.err), c.ble) << r.out << r.err;
      EXPECT_EQ(zv::testkit::smp_request_log(run.adapter->requests()), c.ble_requests);
      EXPECT_EQ(r.out.find("upload complete") != std::string::npos, c.uploads) << r.out;
      EXPECT_EQ(r.out.find(skipping) != std::string::npos, c.status == 0 && !c.uploads) << r.out;
      EXPECT_EQ(run.adapter->resets(), c.reset ? 1 : 0);
      EXPECT_EQ(run.adapter->secondary_slot(), slot_after);
      EXPECT_TRUE(run.adapter->pending() || c.status != 0) << "what the update leaves is marked";
    }
    if (c.usb.empty()) continue;
    {
      SCOPED_TRACE("USB, " + c.why);
      UsbRun run;
      run.adapter->faults().dfu.staged = staged(c);
      auto r = run.run({"ondrel", "dfu", "ZV0001", "--firmware", package.string(), "--yes"});
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.usb + "\n"), std::string::npos) << r.out << r.err;
      EXPECT_EQ(zv::testkit::smp_request_log(run.adapter->smp().requests()), c.usb_requests);
      EXPECT_EQ(run.adapter->smp().uploads() > 0, c.uploads);
      EXPECT_EQ(run.adapter->smp().resets(), c.reset ? 1 : 0);
      EXPECT_EQ(run.adapter->smp().secondary_slot(), slot_after);
      if (c.status == 0) {
        EXPECT_NE(r.out.find("DFU complete"), std::string::npos) << r.out;
      }
    }
  }
}

}  // namespace

}  // namespace firmware_refusals_test
