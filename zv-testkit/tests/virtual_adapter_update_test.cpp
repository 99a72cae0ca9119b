#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/core/sha256.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

#include "dfu_rig.hpp"

namespace virtual_adapter_update_test {

namespace c = zv::ble::central;
namespace dfu = zv::ble::dfu;
using zv::core::Bytes;
using namespace std::chrono_literals;

namespace {

Bytes mcuboot_image(std::size_t body) { return zv::testkit::make_mcuboot_image(body); }

const dfu::UploadTiming fast{.first_wait = 20ms, .max_wait = 60ms, .request_wait = 200ms};

struct Update : zv::testkit::test::DfuRig {
  using DfuRig::DfuRig;

  zv::ble::BleResult<void> upload(Bytes image, std::vector<std::pair<std::uint64_t, std::uint64_t>>* seen = nullptr) {
    std::optional<dfu::UploadProgress> progress;
    if (seen) progress = [seen](std::uint64_t d, std::uint64_t t) { seen->emplace_back(d, t); };
    return run(dfu::upload_image(*client, std::move(image), progress, fast));
  }
};

}  // namespace

TEST(FirmwareUpdate, UploadTestResetConfirm) {
  Update u;
  const auto img = mcuboot_image(1000);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  auto up = u.upload(img, &seen);
  ASSERT_TRUE(up) << up.error().message();
  EXPECT_EQ(u.adapter->secondary_slot(), img);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{img.size()}));
  EXPECT_EQ(seen.back(), std::make_pair(std::uint64_t{img.size()}, std::uint64_t{img.size()}));

  const auto hash = *dfu::image_hash_for_state(img);
  auto test = u.run(dfu::mark_image_test(*u.client, hash, fast));
  ASSERT_TRUE(test) << test.error().message();
  EXPECT_TRUE(u.adapter->pending());
  auto confirm = u.run(dfu::write_image_state(*u.client, hash, fast));
  ASSERT_TRUE(confirm) << confirm.error().message();
  EXPECT_TRUE(u.adapter->confirmed());
  auto wrong = u.run(dfu::write_image_state(*u.client, Bytes(32, 0xAB), fast));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "dfu error: No entry found");
  auto reset = u.run(dfu::reset_device(*u.client, fast));
  ASSERT_TRUE(reset) << reset.error().message();
  EXPECT_EQ(u.adapter->resets(), 1);
}

// An adapter that reboots may drop the link before its answer to the reset gets out: once the
// request is sent, the end of the link is the reset done. A refusal and a silence on a link that
// stays up are not.
TEST(FirmwareUpdate, AResetIsDoneWhenAnsweredOrWhenTheLinkEndsAfterIt) {
  using Reset = zv::testkit::VirtualDfuFaults::Reset;
  struct Case {
    const char* why;
    Reset reset;
    std::optional<std::string> error;  // none: the reset is done
  };
  const Case cases[] = {
      {"answered, then the link drops", Reset::reboots, std::nullopt},
      {"the link drops before the answer", Reset::reboots_unanswered, std::nullopt},
      {"refused with a result code", Reset::refuses, "dfu error: Device is busy"},
      {"no answer while the link stays up", Reset::ignores, "operation timed out after 200ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualDfuFaults f;
    f.reset = c.reset;
    Update u(f);
    auto r = u.run(dfu::reset_device(*u.client, fast));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), *c.error);
      EXPECT_EQ(u.adapter->resets(), 0);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(u.adapter->resets(), 1);
    }
  }
}

TEST(FirmwareUpdate, Bounds) {
  {
    SCOPED_TRACE("an image whose own hash does not match is refused before upload");
    Update u;
    auto img = mcuboot_image(300);
    img[100] ^= 0xFF;
    auto r = u.upload(img);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "dfu error: image hash does not match the hash in its TLVs");
    EXPECT_TRUE(u.adapter->secondary_slot().empty());
  }
  {
    SCOPED_TRACE("an offset that never advances ends the upload");
    zv::testkit::VirtualDfuFaults f;
    f.stuck_offset = true;
    Update u(f);
    auto r = u.upload(mcuboot_image(600));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "dfu error: upload offset stuck at 0");
  }
  {
    SCOPED_TRACE("lost replies are retried and the upload completes");
    zv::testkit::VirtualDfuFaults f;
    f.drop_replies = 4;
    Update u(f);
    const auto img = mcuboot_image(500);
    auto r = u.upload(img);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(u.adapter->secondary_slot(), img);
  }
  {
    SCOPED_TRACE("ten lost replies fail the upload");
    zv::testkit::VirtualDfuFaults f;
    f.drop_replies = 100;
    Update u(f);
    auto r = u.upload(mcuboot_image(500));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "dfu error: Upload failed: Device not responding after 10 attempts");
  }
  {
    SCOPED_TRACE("an empty image sends nothing");
    Update u;
    EXPECT_EQ(u.upload({}).error().message(), "dfu error: image is empty");
  }
}

}  // namespace virtual_adapter_update_test

namespace virtual_adapter_update_test {

// The adapter's verdict on the image may come in a reply the upload no longer waits for: the
// answer to the last chunk, late after the chunk went out again. It is read before it is passed
// over, and an answer to a resent last chunk that says nothing about the image verifies nothing.
// Whatever is left unverified in the secondary slot is erased, and the error says whether it was.
TEST(FirmwareUpdate, ALateVerdictOrNoneAfterAResendLeavesNothingUnverified) {
  using zv::testkit::LateReply;
  using zv::testkit::SmpRefusal;
  const std::string erased = "; the secondary slot was erased";
  const std::string kept =
      "; erasing the secondary slot failed (dfu error: Not supported), so it still holds the unverified image: "
      "erase it with `zentravoke ble dfu erase` while the Ondrel is in DFU mode, or run the update again to replace it";
  const std::string busy =
      "Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images.";
  const std::string unverified =
      "the adapter's answer to the last chunk, sent again after a time-out, does not say that the image matches: "
      "the upload is not verified";
  struct Case {
    const char* why;
    std::function<void(zv::testkit::VirtualDfuFaults&)> fault;
    std::size_t body;                   // the image's body: 10 fits one chunk
    std::optional<std::string> error;   // none: the upload completes
    bool slot_kept;                     // the image is still in the secondary slot afterwards
  };
  const Case cases[] = {
      {"the late answer says the image does not match",
       [](auto& f) { f.late_last_reply = LateReply{}; }, 600,
       "dfu error: the adapter found that the uploaded image does not match" + erased, false},
      {"the late answer refuses the chunk (legacy rc)",
       [](auto& f) { f.late_last_reply = LateReply{SmpRefusal{.form = SmpRefusal::Form::rc, .code = 2}}; }, 600,
       "dfu error: " + busy + erased, false},
      {"the late answer refuses the chunk (version 2 err)",
       [](auto& f) { f.late_last_reply = LateReply{SmpRefusal{.form = SmpRefusal::Form::err, .code = 2}}; }, 600,
       "dfu error: adapter refused the image upload: group 1, code 2" + erased, false},
      {"the late mismatch, and the adapter refuses the erase",
       [](auto& f) {
         f.late_last_reply = LateReply{};
         f.erase_rc = 8;
       },
       600, "dfu error: the adapter found that the uploaded image does not match" + kept, true},
      {"the only chunk's answer is lost; the resend's answer has no match",
       [](auto& f) { f.drop_replies = 1; }, 10, "dfu error: " + unverified + erased, false},
      {"a chunk refused after the adapter took the image's start",
       [](auto& f) {
         f.refuse = SmpRefusal{.step = SmpRefusal::Step::upload, .form = SmpRefusal::Form::rc, .code = 2};
         f.refuse_upload_from = 200;
       },
       600, "dfu error: " + busy + erased, false},
      {"a mismatch in sequence", [](auto& f) { f.mismatch = true; }, 600,
       "dfu error: the adapter found that the uploaded image does not match" + erased, false},
      {"the late answer says the image matches: the answer to the resend need not say it again",
       [](auto& f) { f.late_last_reply = LateReply{.match = true}; }, 600, std::nullopt, true},
      {"stale copies that refuse nothing are passed over", [](auto& f) { f.wrong_seq_replies = 100; }, 600,
       std::nullopt, true},
      {"a lost answer to the first of several chunks is no verdict on the image",
       [](auto& f) { f.drop_replies = 1; }, 600, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualDfuFaults f;
    c.fault(f);
    Update u(f);
    const auto img = mcuboot_image(c.body);
    auto r = u.upload(img);
    if (c.error) {
      EXPECT_FALSE(r);
      if (!r) {
        EXPECT_EQ(r.error().message(), *c.error);
      }
    } else {
      EXPECT_TRUE(r) << r.error().message();
    }
    EXPECT_EQ(u.adapter->secondary_slot(), c.slot_kept ? img : Bytes{});
    EXPECT_FALSE(u.adapter->pending());
  }
}

}  // namespace virtual_adapter_update_test
