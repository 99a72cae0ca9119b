#include <zv/protocol/smp_update.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace zv::protocol::smp {

std::expected<void, std::string> UploadOffsets::answer(std::optional<std::int64_t> reply_off) {
  if (!reply_off) return std::unexpected(std::string("upload response missing `off` field"));
  if (*reply_off < 0) return std::unexpected(fmt::format("upload offset {} before the start of the image", *reply_off));
  const auto off = static_cast<std::uint64_t>(*reply_off);
  if (off > total_) return std::unexpected(fmt::format("upload offset {} past the end of the {}-byte image", off, total_));
  if (off == offset_) {
    if (++repeats_ >= max_chunk_repeats)
      return std::unexpected(fmt::format(
          "upload stalled: the adapter asked for the chunk at offset {} again {} times in a row", off, repeats_));
    return {};
  }
  if (off < offset_ && ++sent_back_ > max_sent_back)
    return std::unexpected(fmt::format(
        "upload stalled: the adapter sent the upload back {} times, the last time from offset {} to {}", sent_back_,
        offset_, off));
  // Past the furthest offset reached so far the upload has got on again: the send-backs before
  // count no more. One that never gets past it again is sent back within the bound.
  if (off > furthest_) {
    furthest_ = off;
    sent_back_ = 0;
  }
  repeats_ = 0;
  offset_ = off;
  return {};
}

PendingSecondary pending_secondary(const std::vector<SmpImageSlot>& slots, std::span<const std::uint8_t> image_hash) {
  for (const auto& s : slots) {
    if (s.active || !s.pending) continue;
    const bool same = std::ranges::equal(s.hash, image_hash);
    return {same ? PendingSecondary::Kind::this_image : PendingSecondary::Kind::other_image, s.hash};
  }
  return {};
}

}  // namespace zv::protocol::smp
