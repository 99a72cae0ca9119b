/*
 * Checks two decisions behind a firmware upload: how the sender follows the offsets the adapter
 * answers, and what it makes of an image already staged. Both tests run a table of cases in which
 * `why` labels the failure output. The first feeds each row's answers in order to a fresh
 * `UploadOffsets`, which carries the state from one answer to the next, and compares where it
 * ends. The second hands a whole slot list to `pending_secondary` in a single call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <zv/protocol/smp_update.hpp>

namespace smp_update_test {

namespace smp = zv::protocol::smp;

// The offsets an adapter answers, one per chunk sent (none: the answer names no integer offset),
// and where the upload stands after them: at the offset the adapter asked for, done, or stopped
// with the text the update fails with.
TEST(SmpUploadOffsets, FollowsTheAdapterWithinABound) {
  struct Case {
    const char* why;
    std::vector<std::optional<std::int64_t>> answers;
    // A refused answer leaves the offset alone: after {64, 201} it is still 64.
    std::uint64_t offset;  // after the answers (the last one taken)
    std::optional<std::string> error;
  };
  // Errors are compared whole, so a change of wording in the messages fails these rows.
  const std::string stalled = "upload stalled: the adapter ";
  // Two counts are at work. Repeats: in {64, 64, 64, 64, 64, 64} the first 64 is a move and the
  // fifth repeat stops the upload, while {0, 0, 0, 0, 0} stops one answer sooner because the
  // upload already stands at 0. Send-backs: the fourth stops it, but passing the furthest offset
  // so far clears the count, so in {64, 0, 64, 128, 0, ...} the 128 does and the second 64 does
  // not.
  const Case cases[] = {
      {"each chunk taken", {64, 128, 192, 200}, 200, std::nullopt},
      {"a chunk taken in part", {64, 70, 200}, 200, std::nullopt},
      {"the same chunk asked again, four times", {64, 64, 64, 64, 64, 128}, 128, std::nullopt},
      {"the same chunk asked again, five times", {64, 64, 64, 64, 64, 64}, 64,
       stalled + "asked for the chunk at offset 64 again 5 times in a row"},
      {"the first chunk asked again, five times", {0, 0, 0, 0, 0}, 0,
       stalled + "asked for the chunk at offset 0 again 5 times in a row"},
      {"repeats in a row only: a move in between starts the count again", {64, 64, 64, 64, 64, 128, 128, 128, 128, 192},
       192, std::nullopt},
      {"sent back three times, then done", {64, 128, 0, 64, 128, 64, 128, 0, 64, 128, 200}, 200, std::nullopt},
      {"sent back a fourth time", {128, 0, 128, 0, 128, 0, 128, 64}, 128,
       stalled + "sent the upload back 4 times, the last time from offset 128 to 64"},
      {"sent back a fourth time, never past the furthest offset in between",
       {64, 128, 0, 64, 128, 0, 64, 128, 0, 64, 128, 0}, 128,
       stalled + "sent the upload back 4 times, the last time from offset 128 to 0"},
      // Counted over the whole upload, four send-backs ended it however far it got in between.
      {"sent back four times, each time further on", {64, 0, 64, 128, 0, 128, 160, 64, 160, 192, 128, 192, 200}, 200,
       std::nullopt},
      {"sent back once, further on, then four times without getting past it",
       {64, 0, 64, 128, 0, 128, 0, 128, 0, 128, 0}, 128,
       stalled + "sent the upload back 4 times, the last time from offset 128 to 0"},
      {"past the furthest offset by one byte counts as getting on", {64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 200}, 200,
       std::nullopt},
      {"past the end", {64, 201}, 64, "upload offset 201 past the end of the 200-byte image"},
      // Taken as 0, an answer without an offset started the upload over (over USB: the image
      // went out again and again, was marked and booted).
      {"no offset, answering the first chunk", {std::nullopt}, 0, "upload response missing `off` field"},
      {"no offset, answering a later chunk", {64, 128, std::nullopt}, 128, "upload response missing `off` field"},
      {"no offset, answering the last chunk", {64, 128, 192, std::nullopt}, 192,
       "upload response missing `off` field"},
      {"before the start", {64, -1}, 64, "upload offset -1 before the start of the image"},
      {"past the end, answering the last chunk", {64, 128, 192, 300}, 192,
       "upload offset 300 past the end of the 200-byte image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The image size that the rows ending in 200, 201 and 300 rely on.
    smp::UploadOffsets offsets(200);
    std::optional<std::string> error;
    for (auto off : c.answers) {
      // Guards the table too: a row's error must come from its last answer.
      ASSERT_FALSE(error) << "an answer after the upload stopped";
      auto taken = offsets.answer(off);
      if (!taken) error = taken.error();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(offsets.offset(), c.offset);
    EXPECT_EQ(offsets.done(), !c.error && c.offset == 200);
  }
}

TEST(SmpUploadOffsets, APendingSecondarySlot) {
  // Same length, every byte different; the 16-byte row is a true prefix of `mine`, so it shows
  // that the length counts as well.
  const std::vector<std::uint8_t> mine(32, 7), other(32, 9);
  // `hash` is taken by value, so moving it leaves `mine` and `other` whole for later rows.
  auto slot = [](std::uint32_t n, std::vector<std::uint8_t> hash, bool active, bool pending) {
    return smp::SmpImageSlot{.version = "1.0.0", .hash = std::move(hash), .slot = n, .active = active,
                             .confirmed = false, .pending = pending};
  };
  using Kind = smp::PendingSecondary::Kind;
  struct Case {
    const char* why;
    std::vector<smp::SmpImageSlot> slots;
    Kind kind;
  };
  const Case cases[] = {
      {"nothing staged", {slot(0, other, true, false)}, Kind::none},
      {"this image staged, not pending", {slot(0, other, true, false), slot(1, mine, false, false)}, Kind::none},
      {"this image pending", {slot(0, other, true, false), slot(1, mine, false, true)}, Kind::this_image},
      {"another image pending", {slot(0, mine, true, false), slot(1, other, false, true)}, Kind::other_image},
      {"a hash cut short is another image", {slot(1, std::vector<std::uint8_t>(mine.begin(), mine.begin() + 16), false, true)},
       Kind::other_image},
      {"the running image's own flag is no pending boot", {slot(0, mine, true, true)}, Kind::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto found = smp::pending_secondary(c.slots, mine);
    EXPECT_EQ(found.kind, c.kind);
    // Rows that expect a pending image list its slot last, which makes `back()` the right one and
    // never called on an empty list.
    if (c.kind != Kind::none) {
      EXPECT_EQ(found.hash, c.slots.back().hash);
    }
  }
}

}  // namespace smp_update_test
