#pragma once
// The rules of a firmware update over SMP that hold whichever road its requests take (the BLE SMP
// characteristic or the USB vendor channel): where the next chunk of an upload starts, and what
// the adapter's secondary slot allows before an upload.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zv/protocol/smp.hpp>

namespace zv::protocol::smp {

// The adapter names, in each answer to an upload request, the offset it expects next; the upload
// follows it. A server that did not keep a chunk answers with that chunk's own offset (it is
// sent again); one that lost what it held answers with an earlier offset, the start included
// (the upload goes on from there, with the first request's fields at 0). An adapter that never
// lets the upload move ends it: the same chunk asked again max_chunk_repeats times in a row, or
// the upload sent back more than max_sent_back times without getting past the furthest offset
// it had reached. A server that sends the upload back now and then (over a poor link, say) and
// gets further each time is followed to the end, however long the upload.
class UploadOffsets {
 public:
  static constexpr int max_chunk_repeats = 5;
  static constexpr int max_sent_back = 3;

  explicit UploadOffsets(std::uint64_t total) : total_(total) {}
  // Where the next chunk starts; the image's length once the upload is complete.
  std::uint64_t offset() const { return offset_; }
  bool done() const { return offset_ >= total_; }
  // Takes the "off" of the adapter's answer to the chunk at offset(), as the answer names it
  // (nothing for none, or one that is no integer of the signed 64-bit range). Fails, with the
  // text of why, on an answer without an offset (no clean answer lacks one: taken as 0, it would
  // start the upload over), on an offset before the start or past the end of the image, and
  // when the bound above is reached; the offset then stays where it was.
  std::expected<void, std::string> answer(std::optional<std::int64_t> off);

 private:
  std::uint64_t total_;
  std::uint64_t offset_ = 0;
  std::uint64_t furthest_ = 0;
  int repeats_ = 0;
  int sent_back_ = 0;  // since the upload last got past furthest_
};

// What the secondary slot holds as an update finds it: an image pending its boot (a test or a
// permanent mark, which the adapter takes as the slot in use: it refuses an upload into it and
// its erase), which is the image to install or another one, or nothing pending.
struct PendingSecondary {
  enum class Kind { none, this_image, other_image };
  Kind kind = Kind::none;
  std::vector<std::uint8_t> hash;  // the pending image's
};
PendingSecondary pending_secondary(const std::vector<SmpImageSlot>& slots, std::span<const std::uint8_t> image_hash);

}  // namespace zv::protocol::smp
