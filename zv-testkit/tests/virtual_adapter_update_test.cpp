#include <gtest/gtest.h>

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
