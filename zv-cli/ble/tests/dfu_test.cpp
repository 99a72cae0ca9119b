#include <nlohmann/json.hpp>

#include <zv/ble/dfu.hpp>
#include <zv/cli/ble_link/dfu.hpp>
#include <zv/core/sha256.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

#include "ble_fixture.hpp"

namespace zv::cli::commands::ble {
namespace dfu_test {

using testing::BleCommandTest;

TEST_F(BleCommandTest, ImageInfoTextJsonAndBadFiles) {
  auto image = zv::testkit::make_mcuboot_image(100);
  auto path = home / "fw.bin";
  testing::write_text(path, std::string(image.begin(), image.end()));

  auto text = capture([&] { return link::image_info(path.string(), zv::cli::app::output::Sink(false)); });
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_NE(text.out.find("Image size:    100 bytes"), std::string::npos);
  EXPECT_NE(text.out.find("Hash valid:    yes"), std::string::npos);

  auto as_json = capture([&] { return link::image_info(path.string(), zv::cli::app::output::Sink(true)); });
  auto v = nlohmann::json::parse(as_json.out);
  EXPECT_EQ(v["imageSize"], 100);
  EXPECT_EQ(v["hashValid"], true);
  EXPECT_NE(v["hash"], v["embeddedHash"]) << "the file digest covers the TLV area too";

  // A byte of the body changed: the embedded hash no longer matches, which is shown, not failed.
  image[40] ^= 0xff;
  testing::write_text(path, std::string(image.begin(), image.end()));
  auto tampered = capture([&] { return link::image_info(path.string(), zv::cli::app::output::Sink(false)); });
  ASSERT_TRUE(tampered.ok) << tampered.error;
  EXPECT_NE(tampered.out.find("Hash valid:    no"), std::string::npos);

  testing::write_text(path, "not an image at all, just text");
  auto bad = capture([&] { return link::image_info(path.string(), zv::cli::app::output::Sink(false)); });
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.out, "") << "nothing is printed before the check";
  EXPECT_FALSE(
      capture([&] { return link::image_info((home / "missing.bin").string(), zv::cli::app::output::Sink(false)); }).ok);
}

class DfuCommandTest : public BleCommandTest {
 protected:
  std::shared_ptr<zv::testkit::FakeBle> ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
  std::shared_ptr<zv::testkit::VirtualDfuAdapter> adapter = std::make_shared<zv::testkit::VirtualDfuAdapter>();
  void SetUp() override {
    BleCommandTest::SetUp();
    ble->add_device(adapter);
  }
  testing::Output flash(const DfuFlashArgs& a) {
    auto s = store();
    return run([&] { return link::flash(ble, s, a); });
  }
};

TEST_F(DfuCommandTest, FlashUploadsConfirmsAndResets) {
  auto image = zv::testkit::make_mcuboot_image(3000);
  auto path = home / "fw.bin";
  testing::write_text(path, std::string(image.begin(), image.end()));
  auto r = flash(DfuFlashArgs{path.string(), "C0:FF:EE:00:00:DF", 2, true, true, true});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(adapter->secondary_slot(), image);
  EXPECT_TRUE(adapter->confirmed()) << "with --test and --confirm only the confirmation is sent";
  EXPECT_EQ(adapter->resets(), 1);
  EXPECT_NE(r.out.find("\rUpload: 0%"), std::string::npos);
  EXPECT_NE(r.out.find("\rUpload: 100%\n"), std::string::npos);
  EXPECT_NE(r.out.find("image confirmed"), std::string::npos);
  EXPECT_EQ(r.out.find("marked for test"), std::string::npos);
}

// An image without a SHA-256 entry is uploaded and named, for test and confirm, by the SHA-256
// of all its bytes.
TEST_F(DfuCommandTest, ImageWithoutItsHashIsNamedByTheDigestOfAllItsBytes) {
  auto image = zv::testkit::make_mcuboot_image(1000);
  image[32 + 1000 + 4] = 0x22;  // the TLV entry that held the SHA-256 is now of another type
  auto path = home / "nohash.bin";
  testing::write_text(path, std::string(image.begin(), image.end()));
  struct Case {
    std::string_view why;
    bool test, confirm;
    std::string_view line;
  };
  const Case cases[] = {
      {"marked for test", true, false, "image marked for test boot"},
      {"confirmed", false, true, "image confirmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = flash(DfuFlashArgs{path.string(), "C0:FF:EE:00:00:DF", 2, c.test, c.confirm, false});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(adapter->secondary_slot(), image);
    // The adapter takes the request only when it names the uploaded image.
    EXPECT_TRUE(adapter->pending());
    EXPECT_EQ(adapter->confirmed(), c.confirm);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
  const auto digest = zv::core::sha256(image);
  EXPECT_EQ(*zv::ble::dfu::image_hash_for_state(image), zv::core::Bytes(digest.begin(), digest.end()));
}

// An adapter whose answers come after the upload's first wait: the update sends its chunk, and
// again after the wait, and nothing else; the first answer at the end completes it. Before, an
// image state read went out ahead of every upload, and on such an adapter it timed out first: a
// wait more on every update.
TEST_F(DfuCommandTest, ASlowAdapterGetsTheUploadAndNothingBeforeIt) {
  using namespace std::chrono_literals;
  const auto image = zv::testkit::make_mcuboot_image(16);  // 88 bytes: one chunk
  const auto path = home / "tiny.bin";
  testing::write_text(path, std::string(image.begin(), image.end()));
  adapter->faults().reply_delay = 60ms;
  const zv::ble::dfu::UploadTiming waits{
      .first_wait = 40ms, .max_wait = 120ms, .request_wait = 40ms, .erase_wait = 40ms};
  auto s = store();
  auto r = run([&] {
    return link::flash_with_waits(ble, s, DfuFlashArgs{path.string(), "C0:FF:EE:00:00:DF", 2, false, false, false},
                                  waits);
  });
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NE(r.out.find("upload complete"), std::string::npos) << r.out;
  EXPECT_EQ(zv::testkit::smp_request_log(adapter->requests()), "upload");
  EXPECT_GE(adapter->uploads(), 2) << "the answer came after the first wait: the chunk went out again";
  EXPECT_EQ(adapter->secondary_slot(), image);
}

// A step of the update that went out and got no answer in time may have been taken: the update
// fails with the time-out and says once, before it, what the next reset boots. A refusal is
// the adapter's no, said by its error alone: a refused reset leaves the mark whose line the
// command printed when the adapter took it.
TEST_F(DfuCommandTest, AStepWithoutAnAnswerSaysWhatTheAdapterMayHold) {
  using namespace std::chrono_literals;
  using Step = zv::testkit::SmpRefusal::Step;
  const auto image = zv::testkit::make_mcuboot_image(500);
  const auto path = home / "fw.bin";
  testing::write_text(path, std::string(image.begin(), image.end()));
  const zv::ble::dfu::UploadTiming waits{
      .first_wait = 200ms, .max_wait = 400ms, .request_wait = 200ms, .erase_wait = 200ms};
  const std::string test_boot = "the image is marked for test boot: it boots at the next reset";
  const std::string for_good = "the image is confirmed: it boots for good at the next reset";
  struct Case {
    const char* why;
    std::function<void(zv::testkit::VirtualDfuFaults&)> fault;
    bool test, confirm;
    std::string error;
    std::string said;  // on stderr, or nothing
  };
  const Case cases[] = {
      {"the test mark taken, its answer lost", [](auto& f) { f.unanswered = Step::test; }, true, false,
       "operation timed out after 200ms", test_boot},
      {"the confirmation taken, its answer lost", [](auto& f) { f.unanswered = Step::confirm; }, false, true,
       "operation timed out after 200ms", for_good},
      {"the reset after the mark, its answer lost",
       [](auto& f) { f.reset = zv::testkit::VirtualDfuFaults::Reset::ignores; }, true, false,
       "operation timed out after 200ms", test_boot},
      {"the reset after the mark, refused", [](auto& f) { f.reset = zv::testkit::VirtualDfuFaults::Reset::refuses; },
       true, false, "dfu error: Device is busy", ""},
      {"the test mark refused", [](auto& f) { f.refuse = zv::testkit::SmpRefusal{.step = Step::test}; }, true, false,
       "dfu error: Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    adapter = std::make_shared<zv::testkit::VirtualDfuAdapter>();
    c.fault(adapter->faults());
    ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
    ble->add_device(adapter);
    auto s = store();
    auto r = run([&] {
      return link::flash_with_waits(
          ble, s, DfuFlashArgs{path.string(), "C0:FF:EE:00:00:DF", 2, c.test, c.confirm, true}, waits);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.err.find(test_boot) != std::string::npos || r.err.find(for_good) != std::string::npos,
              !c.said.empty())
        << r.err;
    if (!c.said.empty()) {
      EXPECT_NE(r.err.find(c.said + "\n"), std::string::npos) << r.err;
    }
  }
}

TEST_F(DfuCommandTest, StateEchoAndTimeouts) {
  auto s = store();
  auto state = run([&] { return link::state(ble, s, "C0:FF:EE:00:00:DF"); });
  ASSERT_TRUE(state.ok) << state.error;
  EXPECT_TRUE(nlohmann::json::accept(state.out)) << state.out;
  auto echo = run([&] { return link::echo(ble, s, DfuEcho{"C0:FF:EE:00:00:DF", "hello"}); });
  ASSERT_TRUE(echo.ok) << echo.error;
  EXPECT_NE(echo.out.find("{\"r\":\"hello\"}"), std::string::npos) << echo.out;
  adapter->faults().drop_replies = 1;
  auto lost = run([&] { return link::confirm(ble, s, "C0:FF:EE:00:00:DF"); });
  EXPECT_EQ(lost.error, "operation timed out after 5000ms");
}

TEST_F(DfuCommandTest, ResetReachesTheAdapter) {
  auto s = store();
  auto reset = run([&] { return link::reset(ble, s, "C0:FF:EE:00:00:DF"); });
  ASSERT_TRUE(reset.ok) << reset.error;
  EXPECT_EQ(adapter->resets(), 1);
  EXPECT_NE(reset.out.find("reset command sent (device will disconnect)"), std::string::npos) << reset.out;
}

}  // namespace dfu_test
}  // namespace zv::cli::commands::ble
