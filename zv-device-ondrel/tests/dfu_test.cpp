#include <gtest/gtest.h>
#include <zip.h>

#include <csignal>
#include <fstream>
#include <optional>

#include <zv/core/async_stop.hpp>
#include <zv/core/sha256.hpp>
#include <zv/device_ondrel/dfu.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/usb_adapter_rig.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

namespace dfu_test {

namespace {

namespace fs = std::filesystem;
namespace dfu = zv::device_ondrel::dfu;
namespace uc = zv::device_ondrel::usb_control;
using zv::core::Bytes;
using zv::testkit::UsbAdapterRig;

const auto& home = zv::testkit::test_home();

struct Entry {
  std::string name;
  Bytes data;
};

fs::path make_zip(const std::string& file, const std::vector<Entry>& entries) {
  const fs::path p = home.path() / file;
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open");
  for (const auto& e : entries) {
    if (e.name.ends_with("/")) {
      if (zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_dir_add");
      continue;
    }
    zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    if (!s || zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_file_add");
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
  return p;
}

TEST(FirmwarePackage, TheFirstBinEntryInDirectoryOrder) {
  const Bytes one{1, 1}, two{2, 2};
  struct Case {
    const char* why;
    std::vector<Entry> entries;
    std::optional<Bytes> image;
    std::string error;
  };
  const Case cases[] = {
      {"a text file, then two images: the first image", {{"readme.txt", {9}}, {"one.bin", one}, {"two.bin", two}}, one, ""},
      {"a folder entry before its image", {{"fw/", {}}, {"fw/image.bin", two}}, two, ""},
      {"the suffix is compared byte for byte", {{"IMAGE.BIN", one}}, std::nullopt, "DFU error: no .bin file in DFU zip"},
      {"an empty image is an image", {{"empty.bin", {}}}, Bytes{}, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = dfu::extract_firmware_from_zip(make_zip("p" + std::to_string(n++) + ".zip", c.entries));
    if (c.image) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, *c.image);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  const fs::path not_zip = home.path() / "not.zip";
  std::ofstream(not_zip) << "plain text, no archive";
  auto bad = dfu::extract_firmware_from_zip(not_zip);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("DFU error: invalid zip: ")) << bad.error().message();
  auto missing = dfu::extract_firmware_from_zip(home.path() / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "DFU error: open zip: No such file or directory");
}

TEST(FirmwarePackage, ImageHashFromTheTlvElseTheDigest) {
  const Bytes image = zv::testkit::make_mcuboot_image(100);
  const auto tlv = dfu::image_hash(image);
  EXPECT_TRUE(std::equal(tlv.begin(), tlv.end(), image.end() - 32)) << "the TLV's own 32 bytes";
  Bytes damaged = image;
  damaged[32 + 100] ^= 0xFF;  // TLV info magic
  EXPECT_EQ(dfu::image_hash(damaged), zv::core::sha256(damaged));
  const Bytes short_one{0x3D, 0xB8, 0xF3, 0x96, 0, 0};
  EXPECT_EQ(dfu::image_hash(short_one), zv::core::sha256(short_one));
  EXPECT_EQ(dfu::image_hash(Bytes{}), zv::core::sha256(Bytes{}));
}

// The update's own check before anything is sent: an MCUboot image must be laid out as its
// header says; bytes without the magic are left to the adapter, as the hash leaves them to the
// digest of the whole file.
TEST(FirmwarePackage, AnImageCutShortIsRefusedBeforeTheUpdate) {
  EXPECT_TRUE(dfu::check_image_layout(zv::testkit::make_mcuboot_image(100)));
  for (const Bytes& other : {Bytes{}, Bytes{0x3D, 0xB8, 0xF3}, Bytes(64, 0x55)})
    EXPECT_TRUE(dfu::check_image_layout(other)) << other.size() << " bytes without the magic";
  for (const auto& broken : zv::testkit::broken_mcuboot_images()) {
    SCOPED_TRACE(broken.why);
    auto r = dfu::check_image_layout(broken.bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "DFU error: " + broken.refusal);
  }
  const Bytes short_one{0x3D, 0xB8, 0xF3, 0x96, 0, 0};
  auto r = dfu::check_image_layout(short_one);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "DFU error: Invalid image (too short)");
}

TEST(UsbDfuClient, ChunkSizeIsClamped) {
  UsbAdapterRig rig;
  rig.run([](uc::UsbControlClient& client) -> asio::awaitable<void> {
    EXPECT_EQ(dfu::UsbDfuClient(client, 1).chunk_size(), 64u);
    EXPECT_EQ(dfu::UsbDfuClient(client, 512).chunk_size(), 512u);
    EXPECT_EQ(dfu::UsbDfuClient(client, 1 << 20).chunk_size(), 4096u);
    co_return;
  });
}

TEST(UsbDfuClient, UploadsTestsAndResets) {
  UsbAdapterRig rig;
  const Bytes image = zv::testkit::make_mcuboot_image(3000);
  std::vector<std::uint64_t> progress;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    dfu::UsbDfuClient d(client, 256);
    auto before = co_await d.list_images();
    EXPECT_TRUE(before.has_value());
    if (before) {
      EXPECT_EQ(before->size(), 1u);
    }
    auto up = co_await d.upload(image, [&](std::uint64_t off, std::uint64_t total) {
      EXPECT_LE(off, total);
      progress.push_back(off);
    });
    EXPECT_TRUE(up.has_value());
    auto after = co_await d.list_images();
    EXPECT_TRUE(after.has_value());
    const auto hash = dfu::image_hash(image);
    if (after) {
      EXPECT_EQ(after->size(), 2u);
      if (after->size() == 2) {
        EXPECT_EQ((*after)[1].hash, Bytes(hash.begin(), hash.end()));
      }
    }
    auto marked = co_await d.mark_test(hash);
    EXPECT_TRUE(marked.has_value());
    auto reset = co_await d.reset();
    EXPECT_TRUE(reset.has_value());
  });
  EXPECT_EQ(rig.adapter->smp().secondary_slot(), image);
  EXPECT_TRUE(rig.adapter->smp().pending());
  EXPECT_EQ(rig.adapter->smp().resets(), 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), image.size());
}

TEST(UsbDfuClient, BoundedUploadAndImageChecks) {
  struct Case {
    const char* why;
    Bytes image;
    bool stuck;
    std::string error;
  };
  Bytes tampered = zv::testkit::make_mcuboot_image(500);
  tampered[40] ^= 0x01;
  const Case cases[] = {
      {"an offset that does not advance ends the upload", zv::testkit::make_mcuboot_image(500), true,
       "DFU error: upload stalled: the adapter asked for the chunk at offset 0 again 5 times in a row; the "
       "secondary slot was erased"},
      {"nothing to send", {}, false, "DFU error: image is empty"},
      {"an image whose TLV digest does not match it is not sent", tampered, false,
       "DFU error: image hash does not match the hash in its TLVs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsbAdapterRig rig;
    rig.adapter->faults().dfu.stuck_offset = c.stuck;
    std::string got;
    rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
      dfu::UsbDfuClient d(client, 64);
      auto r = co_await d.upload(c.image, {});
      got = r ? "ok" : r.error().message();
    });
    EXPECT_EQ(got, c.error);
    if (!c.stuck) {
      EXPECT_TRUE(rig.adapter->requests().empty());
    }
  }
}

// The adapter names where the next chunk starts, as over BLE and by the same rule: a chunk asked
// again is sent again, an upload sent back goes on from there (from the start with the first
// request's length and digest, which the adapter needs to verify the image), and an adapter that
// never lets the upload move ends it, erased, within a bound. An answer at the end after a chunk
// went out again completes the upload without a "match". Before, the first answer that did not
// move forward ended the upload ("upload stalled: the adapter answered offset 128 after 128"),
// the slot left as it was.
TEST(UsbDfuClient, FollowsTheAdaptersOffsetsWithinABound) {
  const std::string erased = "; the secondary slot was erased";
  struct Case {
    const char* why;
    zv::testkit::AskAgain again;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"the third chunk asked again twice", {.at = 128, .answer = 128, .times = 2}, std::nullopt},
      {"the last chunk asked again", {.at = 640, .answer = 640, .times = 1}, std::nullopt},
      {"sent back to the start from the third chunk", {.at = 128, .answer = 0, .times = 1}, std::nullopt},
      {"sent back from the sixth chunk to the second, three times", {.at = 320, .answer = 64, .times = 3},
       std::nullopt},
      {"the third chunk asked again without end", {.at = 128, .answer = 128, .times = 1000},
       "DFU error: upload stalled: the adapter asked for the chunk at offset 128 again 5 times in a row" + erased},
      {"sent back to the start without end", {.at = 320, .answer = 0, .times = 1000},
       "DFU error: upload stalled: the adapter sent the upload back 4 times, the last time from offset 320 to 0" +
           erased},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsbAdapterRig rig;
    rig.adapter->faults().dfu.ask_again = {c.again};
    const auto image = zv::testkit::make_mcuboot_image(600);
    std::string got;
    std::size_t slots = 0;
    rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
      dfu::UsbDfuClient d(client, 64);
      auto r = co_await d.upload(image, {});
      got = r ? "ok" : r.error().message();
      auto listed = co_await d.list_images();
      slots = listed ? listed->size() : 0;
    });
    EXPECT_EQ(got, c.error.value_or("ok"));
    if (c.error) {
      EXPECT_TRUE(rig.adapter->smp().secondary_slot().empty());
    } else {
      EXPECT_EQ(rig.adapter->smp().secondary_slot(), image);
      EXPECT_EQ(slots, 2u) << "the adapter verified the image";
    }
  }
}

// The erase after a refusal waits no longer than the refused request did: an adapter that refused
// and then keeps silent does not hold the update for the erase's own 30 seconds.
TEST(UsbDfuClient, TheEraseAfterARefusalIsBoundedAsTheUploadsRequests) {
  UsbAdapterRig rig;
  auto& f = rig.adapter->faults().dfu;
  f.refuse = zv::testkit::SmpRefusal{.step = zv::testkit::SmpRefusal::Step::upload, .code = 2};
  f.refuse_upload_from = 200;
  f.silent = zv::testkit::SmpRefusal::Step::erase;
  std::string got;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    dfu::UsbDfuClient d(client, 64);
    d.limits.chunk = std::chrono::milliseconds(50);
    auto r = co_await d.upload(zv::testkit::make_mcuboot_image(600), {});
    got = r ? "ok" : r.error().message();
  });
  EXPECT_EQ(got,
            "DFU error: firmware rejected: rc=2; erasing the secondary slot failed (response timeout after 50ms), so "
            "it still holds the unverified image: run the update again to replace it");
}

// The command's stop (Ctrl+C, a signal) at moments of an upload: it ends at once as cancelled,
// the adapter receives nothing after the moment of the stop (no further chunk, no erase), and
// the client says whether the slot may hold what the upload sent.
TEST(UsbDfuClient, AStopEndsTheUploadAtOnceAndNothingMoreGoesOut) {
  const Bytes image = zv::testkit::make_mcuboot_image(3000);
  struct Case {
    const char* why;
    bool mismatch = false;
    std::optional<zv::testkit::SmpRefusal::Step> silent;
    // The request on whose arrival the stop comes (from 1; with `silent`, the one held back); 0:
    // before the upload.
    std::size_t stop_at;
    std::string requests;
    bool may_hold;
  };
  const Case cases[] = {
      {"before the first chunk", false, {}, 0, "", false},
      {"while the first chunk's answer comes", false, {}, 1, "upload", true},
      {"half way", false, {}, 20, "upload", true},
      {"during the erase after a mismatch", true, zv::testkit::SmpRefusal::Step::erase, 48, "upload,erase", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    UsbAdapterRig rig;
    auto& f = rig.adapter->faults().dfu;
    f.mismatch = c.mismatch;
    f.silent = c.silent;
    auto stop = std::make_shared<zv::core::Stop>();
    std::size_t taken = 0, taken_at_stop = 0;
    rig.adapter->on_smp_request([&](const zv::testkit::SmpRequestSeen& seen) {
      ++taken;
      const bool at = c.silent ? seen.step == *c.silent : taken == c.stop_at;
      if (taken_at_stop != 0 || !at) return;
      taken_at_stop = taken;
      stop->request(SIGTERM);
    });
    if (c.stop_at == 0) stop->request(SIGTERM);
    std::optional<zv::device_ondrel::DeviceResult<void>> up, marked;
    bool may_hold = false;
    rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
      dfu::UsbDfuClient d(client, 64);
      up = co_await zv::core::run_in_scope(stop, d.upload(image, {}));
      may_hold = d.slot_may_hold_unverified();
      marked = co_await zv::core::run_in_scope(stop, d.mark_test(dfu::image_hash(image)));
    });
    ASSERT_TRUE(up && marked);
    ASSERT_FALSE(*up);
    EXPECT_EQ(up->error().kind, zv::device_ondrel::OndrelDeviceError::Kind::Cancelled) << up->error().message();
    ASSERT_FALSE(*marked);
    EXPECT_EQ(marked->error().kind, zv::device_ondrel::OndrelDeviceError::Kind::Cancelled);
    EXPECT_EQ(taken, taken_at_stop) << "the adapter took more after the stop";
    EXPECT_EQ(zv::testkit::smp_request_log(rig.adapter->smp().requests()), c.requests);
    EXPECT_EQ(may_hold, c.may_hold);
  }
}

// An upload that completed leaves nothing unverified.
TEST(UsbDfuClient, ACleanUploadLeavesNothingUnverified) {
  UsbAdapterRig rig;
  bool may_hold = true;
  rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
    dfu::UsbDfuClient d(client, 512);
    auto up = co_await d.upload(zv::testkit::make_mcuboot_image(3000), {});
    EXPECT_TRUE(up.has_value());
    may_hold = d.slot_may_hold_unverified();
  });
  EXPECT_FALSE(may_hold);
}

}  // namespace

}  // namespace dfu_test
