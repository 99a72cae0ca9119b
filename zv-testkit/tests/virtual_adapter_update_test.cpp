#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/core/async_stop.hpp>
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

  zv::ble::BleResult<dfu::UploadEnd> upload(Bytes image,
                                            std::vector<std::pair<std::uint64_t, std::uint64_t>>* seen = nullptr) {
    std::optional<dfu::UploadProgress> progress;
    if (seen) progress = [seen](std::uint64_t d, std::uint64_t t) { seen->emplace_back(d, t); };
    return run(dfu::upload_image(*client, std::move(image), progress, fast));
  }
};

}  // namespace

// An adapter that holds the start of a request another run left cut short takes this request's
// bytes for its rest, and answers that request with this one's sequence number: the answer is
// not this request's (another command), and is passed over; this request, its bytes spent, gets
// no answer. The next request is answered.
TEST(FirmwareUpdate, OnlyTheAnswerToThisRequestIsItsAnswer) {
  Update u;
  const auto state = dfu::build_smp_frame(0, 1, 0, 0, std::nullopt);
  ASSERT_TRUE(state);
  const dfu::SmpRequestBody body{{"data", zv::core::cbor::CborValue::bytes(Bytes(100, 0x5A))},
                                 {"off", zv::core::cbor::CborValue::unsigned_integer(0)},
                                 {"len", zv::core::cbor::CborValue::unsigned_integer(100000)}};
  // The upload request of the run before, with the image list's sequence number, all but as
  // many bytes as the image list's request holds.
  auto cut = dfu::build_smp_frame(2, 1, u.client->seq, 1, body);
  ASSERT_TRUE(cut);
  cut->resize(cut->size() - state->size());
  auto written = u.run(c::write_characteristic(u.client->peripheral, *u.client->smp_char, *cut,
                                               zv::platform::ble::WriteType::WithoutResponse));
  ASSERT_TRUE(written) << written.error().message();
  auto taken = u.run(dfu::read_image_state(*u.client, fast));
  ASSERT_FALSE(taken) << "the upload's answer was taken for the image state";
  EXPECT_EQ(taken.error().kind, zv::ble::BleError::Kind::Timeout);
  auto listed = u.run(dfu::read_image_state(*u.client, fast));
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(dfu::image_slots(*listed).size(), 1u);
}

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
    EXPECT_EQ(r.error().message(),
              "dfu error: upload stalled: the adapter asked for the chunk at offset 0 again 5 times in a row; the "
              "secondary slot was erased");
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
      "; the adapter does not erase its secondary slot (dfu error: Not supported), so it still holds the unverified "
      "image: run the update again to replace it";
  const std::string busy =
      "Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images.";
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
      {"the only chunk's answer is lost; the resend's answer at the end, without a match, completes it",
       [](auto& f) { f.drop_replies = 1; }, 10, std::nullopt, true},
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

namespace virtual_adapter_update_test {

// After a time-out the chunk goes out again, and the first answer at the end to any of its sends
// completes the upload as an answer without a resend does: a server built without its image check
// never says "match". A late answer is taken as soon as it comes, so the upload does not wait for
// the resend's. Before, every such upload failed as "not verified" and erased the slot.
TEST(FirmwareUpdate, TheFirstAnswerAtTheEndCompletesTheUploadAfterAResend) {
  // The late reply comes half a wait after the first wait ran out: in the middle of the second.
  const dfu::UploadTiming timing{.first_wait = 200ms, .max_wait = 600ms, .request_wait = 200ms};
  struct Case {
    const char* why;
    std::size_t body;  // 10: one chunk
    std::function<void(zv::testkit::VirtualDfuFaults&)> fault;
    int sends;  // upload requests sent
  };
  const Case cases[] = {
      {"the only chunk, answered late: taken as it comes, with no wait for the resend's answer", 10,
       [](auto& f) { f.reply_delay = 300ms; }, 2},
      {"the last of several chunks, its answer held until the resend and sent before the resend's", 600,
       [](auto& f) { f.late_last_reply = zv::testkit::LateReply{.no_verdict = true}; }, 6},
      {"the only chunk's answer lost, the resend's answered", 10, [](auto& f) { f.drop_replies = 1; }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualDfuFaults f;
    c.fault(f);
    Update u(f);
    const auto img = mcuboot_image(c.body);
    auto r = u.run(dfu::upload_image(*u.client, img, std::nullopt, timing));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(u.adapter->secondary_slot(), img);
    EXPECT_EQ(u.adapter->uploads(), c.sends);
  }
}

// Each answer to an upload request that is not a clean acceptance ends the upload and erases the
// secondary slot, whichever chunk it answers (the first chunk's data went out too): a reply that
// does not read, one without an offset, one past the end even when it answers the last chunk. A
// reply longer than a host takes is an error at once, not a wait for a reply that never comes.
TEST(FirmwareUpdate, EveryAnswerShortOfACleanAcceptanceErasesTheSlot) {
  using Step = zv::testkit::SmpRefusal::Step;
  const std::string erased = "; the secondary slot was erased";
  struct Case {
    const char* why;
    std::function<void(zv::testkit::VirtualDfuFaults&)> fault;
    std::size_t body;
    std::string error;
    int max_uploads;  // upload requests sent at most
  };
  auto bent = [](const char* text) {
    return [text](zv::testkit::VirtualDfuFaults& f) { f.malformed = zv::testkit::parse_smp_malformed(text); };
  };
  const Case cases[] = {
      {"a body that is no map, to the first of several chunks", bent("upload:body:[1,2]"), 600,
       "invalid frame: smp body: expected map" + erased, 1},
      {"a body that is no map, to the only chunk", bent("upload:body:7"), 10,
       "invalid frame: smp body: expected map" + erased, 1},
      {"a refusal of the first chunk", bent("upload:rc:2"), 600,
       "dfu error: Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images." +
           erased,
       1},
      {"an offset past the end, answering the last chunk", bent("upload:off:99999"), 600,
       "dfu error: upload offset 99999 past the end of the 672-byte image" + erased, 5},
      {"an offset past the end, answering the only chunk", bent("upload:off:83"), 10,
       "dfu error: upload offset 83 past the end of the 82-byte image" + erased, 1},
      {"a reply over the limit, in pieces: the rest of it is dropped, and the erase reads its own reply",
       [](auto& f) {
         f.long_reply = zv::testkit::LongReply{.step = Step::upload, .bytes = 5000};
         f.notify_piece = 100;
       },
       600,
       "invalid frame: a reply body of 5018 bytes is longer than the 4096 bytes a reply may hold" + erased, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualDfuFaults f;
    c.fault(f);
    Update u(f);
    auto r = u.upload(mcuboot_image(c.body));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_TRUE(u.adapter->secondary_slot().empty()) << "nothing unverified is left";
    EXPECT_LE(u.adapter->uploads(), c.max_uploads);
  }
}

// The adapter names where the next chunk starts: one that asks for the same chunk again, or sends
// the upload back (to its start: the first request's fields come again), is followed; one that
// never lets the upload move ends it, erased, within a bound. The same rule runs over USB.
TEST(FirmwareUpdate, FollowsTheAdaptersOffsetsWithinABound) {
  const std::string erased = "; the secondary slot was erased";
  struct Case {
    const char* why;
    zv::testkit::AskAgain again;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      // The chunks of the 672-byte image start at 0, 116, 276, 436 and 596.
      {"the second chunk asked again twice", {.at = 116, .answer = 116, .times = 2}, std::nullopt},
      {"sent back to the start from the third chunk", {.at = 276, .answer = 0, .times = 1}, std::nullopt},
      {"sent back from the third chunk to the second", {.at = 276, .answer = 116, .times = 3}, std::nullopt},
      {"the second chunk asked again without end", {.at = 116, .answer = 116, .times = 1000},
       "dfu error: upload stalled: the adapter asked for the chunk at offset 116 again 5 times in a row" + erased},
      {"sent back to the start without end", {.at = 276, .answer = 0, .times = 1000},
       "dfu error: upload stalled: the adapter sent the upload back 4 times, the last time from offset 276 to 0" +
           erased},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualDfuFaults f;
    f.ask_again = {c.again};
    Update u(f);
    const auto img = mcuboot_image(600);
    auto r = u.upload(img);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), *c.error);
      EXPECT_TRUE(u.adapter->secondary_slot().empty());
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(u.adapter->secondary_slot(), img);
      auto state = u.run(dfu::read_image_state(*u.client, fast));
      ASSERT_TRUE(state);
      EXPECT_EQ(state->at("images").get_if<zv::core::cbor::CborArray>()->size(), 2u)
          << "the adapter verified the image: the first request's length and digest came again";
    }
  }
}

// The erase after a refusal waits no longer than the upload's own requests do: an adapter that
// refused and then keeps silent does not hold the update for the erase's 30 seconds.
TEST(FirmwareUpdate, TheEraseAfterARefusalIsBoundedAsTheUploadsRequests) {
  zv::testkit::VirtualDfuFaults f;
  f.refuse = zv::testkit::SmpRefusal{.step = zv::testkit::SmpRefusal::Step::upload, .code = 2};
  f.refuse_upload_from = 200;
  f.silent = zv::testkit::SmpRefusal::Step::erase;
  Update u(f);
  auto r = u.upload(mcuboot_image(600));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "dfu error: Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending "
            "images.; erasing the secondary slot failed (operation timed out after 20ms), so it still holds the "
            "unverified image: erase it with `zentravoke ble dfu erase` while the Ondrel is in DFU mode, or run the "
            "update again to replace it");
}

}  // namespace virtual_adapter_update_test

namespace virtual_adapter_update_test {

// A server refuses an upload into a secondary slot pending its boot, and that slot's erase. Only
// a refusal of the upload's first request, before any acceptance, is followed by an image state
// read: where it shows the slot pending, the upload ends there, naming the image the slot holds,
// and erases nothing (the erase would be refused, and the slot holds nothing of this upload).
// Every other answer short of an acceptance, and a state that cannot be read, end as before,
// with the erase; an upload that goes through sends nothing but its chunks. Before, a refused
// first request was always followed by the erase, whose refusal was reported as an unverified
// image left in the slot.
TEST(FirmwareUpdate, OnlyARefusedFirstRequestIsFollowedByAnImageStateRead) {
  using Kind = zv::protocol::smp::PendingSecondary::Kind;
  using zv::testkit::SmpRefusal;
  using zv::testkit::StagedImage;
  const auto img = mcuboot_image(600);
  const auto other = mcuboot_image(300);
  const std::string busy =
      "dfu error: Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images.";
  const std::string erased = "; the secondary slot was erased";
  const std::string erase_refused =
      "dfu error: Bad state; erasing the secondary slot failed (dfu error: Bad state), so it still holds the "
      "unverified image: erase it with `zentravoke ble dfu erase` while the Ondrel is in DFU mode, or run the update "
      "again to replace it";
  struct Case {
    const char* why;
    std::function<void(zv::testkit::VirtualDfuFaults&)> fault;
    std::optional<std::string> error;  // none: the upload ends with `kind`
    Kind kind;
    const Bytes* pending_image;  // the image `kind` names, by its hash
    std::string requests;        // what the adapter received, as its log shows it
    Bytes slot_after;
  };
  const Case cases[] = {
      {"an empty slot: the chunks alone", [](auto&) {}, std::nullopt, Kind::none, nullptr, "upload", img},
      {"a copy staged, not pending: uploaded again",
       [&](auto& f) { f.staged = StagedImage{.image = img, .pending = false}; }, std::nullopt, Kind::none, nullptr,
       "upload", img},
      {"pending with this image", [&](auto& f) { f.staged = StagedImage{.image = img, .pending = true}; }, std::nullopt,
       Kind::this_image, &img, "upload,state", img},
      {"pending with another image", [&](auto& f) { f.staged = StagedImage{.image = other, .pending = true}; },
       std::nullopt, Kind::other_image, &other, "upload,state", other},
      {"pending with this image, on a slow adapter: the refusal comes after the chunk went out again",
       [&](auto& f) {
         f.staged = StagedImage{.image = img, .pending = true};
         f.reply_delay = 30ms;
       },
       std::nullopt, Kind::this_image, &img, "upload,state", img},
      {"pending, and the state read refused: the erase, as after any refusal",
       [&](auto& f) {
         f.staged = StagedImage{.image = img, .pending = true};
         f.refuse = SmpRefusal{.step = SmpRefusal::Step::state, .code = 2};
       },
       erase_refused, Kind::none, nullptr, "upload,state,erase", img},
      {"pending, and the state read unanswered: the erase, as after any refusal",
       [&](auto& f) {
         f.staged = StagedImage{.image = img, .pending = true};
         f.silent = SmpRefusal::Step::state;
       },
       erase_refused, Kind::none, nullptr, "upload,state,erase", img},
      {"the first request refused, the slot free: erased",
       [](auto& f) { f.refuse = SmpRefusal{.step = SmpRefusal::Step::upload, .code = 2}; }, busy + erased,
       Kind::none, nullptr, "upload,state,erase", {}},
      {"a refusal after the adapter took the image's start: no state read",
       [](auto& f) {
         f.refuse = SmpRefusal{.step = SmpRefusal::Step::upload, .code = 2};
         f.refuse_upload_from = 200;
       },
       busy + erased, Kind::none, nullptr, "upload,erase", {}},
      {"a first answer of a bent shape is no refusal: no state read",
       [](auto& f) { f.malformed = zv::testkit::parse_smp_malformed("upload:rc:\"2\""); },
       "dfu error: malformed reply to the image upload: \"rc\" holds Text, not an integer" + erased, Kind::none,
       nullptr, "upload,erase", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualDfuFaults f;
    c.fault(f);
    Update u(f);
    auto r = u.upload(img);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->pending.kind, c.kind);
      EXPECT_EQ(r->pending.hash, c.pending_image ? *dfu::image_hash_for_state(*c.pending_image) : Bytes{});
    }
    EXPECT_EQ(zv::testkit::smp_request_log(u.adapter->requests()), c.requests);
    EXPECT_EQ(u.adapter->secondary_slot(), c.slot_after);
  }
}

}  // namespace virtual_adapter_update_test

namespace virtual_adapter_update_test {

// The command's stop (Ctrl+C, a signal) at moments of an update: the operation ends at once as
// cancelled, never as a time-out counted towards a resend, nor as the end of the notification
// stream, nor as a failed erase; the adapter receives nothing after the moment of the stop; and
// the client says whether the slot may hold what the upload sent. Before, a stop before the first
// chunk was counted as ten time-outs ("Device not responding after 10 attempts"), one while an
// answer was awaited ended as "notification stream ended", and one during the erase after a
// mismatch as an erase that failed for that reason.
TEST(FirmwareUpdate, AStopEndsTheUpdateAtOnceAndNothingMoreGoesOut) {
  using zv::testkit::SmpRefusal;
  using Step = SmpRefusal::Step;
  const auto img = mcuboot_image(3000);
  struct Case {
    const char* why;
    std::function<void(zv::testkit::VirtualDfuFaults&)> fault;
    // The request on whose arrival the stop comes (counted from 1); 0: stopped before the upload.
    std::size_t stop_at;
    std::string requests;  // what the adapter received, as its log shows it
    bool may_hold;
  };
  const Case cases[] = {
      {"before the first chunk", [](auto&) {}, 0, "", false},
      {"while the first chunk's answer comes", [](auto&) {}, 1, "upload", true},
      {"while a chunk's answer is held back", [](auto& f) { f.silent_upload = zv::testkit::SilentUpload{.at = 0}; }, 1,
       "upload", true},
      {"half way", [](auto&) {}, 10, "upload", true},
      {"while the last chunk's answer is held back", [](auto& f) { f.silent_upload = zv::testkit::SilentUpload{}; },
       0, "upload", true},
      {"during the erase after a mismatch",
       [](auto& f) {
         f.mismatch = true;
         f.silent = Step::erase;
       },
       0, "upload,erase", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualDfuFaults f;
    c.fault(f);
    Update u(f);
    auto stop = std::make_shared<zv::core::Stop>();
    std::size_t taken = 0;
    std::optional<std::size_t> taken_at_stop;
    // The held request (the last chunk, the erase) is the one the stop comes on when stop_at is 0.
    const bool on_held = c.stop_at == 0 && c.requests != "";
    u.adapter->on_request([&](const zv::testkit::SmpRequestSeen& seen) {
      ++taken;
      const bool held = (f.silent_upload && !f.silent_upload->at && seen.off && *seen.off + seen.len == img.size()) ||
                        (f.silent && seen.step == *f.silent);
      if (taken_at_stop || !(taken == c.stop_at || (on_held && held))) return;
      taken_at_stop = taken;
      stop->request(SIGINT);
    });
    if (c.stop_at == 0 && !on_held) stop->request(SIGINT);
    auto r = u.run(zv::core::run_in_scope(stop, dfu::upload_image(*u.client, img, std::nullopt, fast)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, zv::ble::BleError::Kind::Cancelled) << r.error().message();
    EXPECT_EQ(taken, taken_at_stop.value_or(0)) << "the adapter took more after the stop";
    EXPECT_EQ(zv::testkit::smp_request_log(u.adapter->requests()), c.requests);
    EXPECT_EQ(u.client->slot_may_hold_unverified, c.may_hold);
    // Nor does any later step of the update go out in the stopped scope.
    auto marked = u.run(zv::core::run_in_scope(stop, dfu::mark_image_test(*u.client, *dfu::image_hash_for_state(img), fast)));
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().kind, zv::ble::BleError::Kind::Cancelled) << marked.error().message();
    EXPECT_EQ(taken, taken_at_stop.value_or(0));
  }
}

// An upload that completed leaves nothing unverified; an erase done clears what a stopped one
// left.
TEST(FirmwareUpdate, TheSlotHoldsNothingUnverifiedAfterACleanUploadOrAnErase) {
  Update u;
  const auto img = mcuboot_image(1000);
  auto up = u.upload(img);
  ASSERT_TRUE(up) << up.error().message();
  EXPECT_FALSE(u.client->slot_may_hold_unverified);
  u.client->slot_may_hold_unverified = true;
  auto erased = u.run(dfu::erase_slot(*u.client, fast));
  ASSERT_TRUE(erased) << erased.error().message();
  EXPECT_FALSE(u.client->slot_may_hold_unverified);
}

}  // namespace virtual_adapter_update_test
