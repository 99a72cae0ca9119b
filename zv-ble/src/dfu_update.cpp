// Firmware images and the management operations of a firmware update.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <asio/this_coro.hpp>
#include <fmt/format.h>
#include <zip.h>

#include "libzip_library.hpp"

#include <zv/ble/dfu.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/runtime_loop.hpp>
#include <zv/core/sha256.hpp>
#include <zv/platform/files.hpp>
#include <zv/protocol/smp.hpp>
#include <zv/protocol/smp_update.hpp>

namespace zv::ble::dfu {

namespace cb = zv::core::cbor;

namespace {

constexpr std::uint16_t tlv_info_magic = 0x6907;
constexpr std::uint16_t tlv_protected_info_magic = 0x6908;
constexpr std::size_t image_header_bytes = 32;
constexpr std::uint16_t tlv_sha256 = 0x10;
// A firmware file: the largest image, and room for a package's zip overhead.
constexpr std::size_t max_firmware_file_bytes = max_image_bytes + (std::size_t{1} << 20);

bool ends_with_zip(const std::string& path) {
  const auto ext = std::filesystem::path(path).extension().string();
  if (ext.size() != 4) return false;
  std::string lower;
  for (char c : ext) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == ".zip";
}

BleResult<ReplyBody> checked(BleResult<SmpReply> r, std::string_view step) {
  if (!r) return std::unexpected(r.error());
  auto ok = check_smp_rc(r->body, step);
  if (!ok) return std::unexpected(ok.error());
  return std::move(r->body);
}

// What a request of an update that went out since `out` (DfuClient::requests_out) leaves the
// adapter holding: `taken` once its answer accepted it, `unanswered` when no answer came that
// says (a refusal, or a reply of a shape no clean answer has: check_smp_rc's Dfu errors).
template <class T>
void note_mark(DfuClient& client, std::uint64_t out, const BleResult<T>& r, MarkLeft taken, MarkLeft unanswered) {
  if (client.requests_out == out) return;
  if (r)
    client.mark_left = taken;
  else if (r.error().kind != BleError::Kind::Dfu)
    client.mark_left = unanswered;
}

}  // namespace

BleResult<std::uint16_t> read_u16_le(std::span<const std::uint8_t> image, std::size_t offset) {
  core::ByteReader r{image};
  r.skip(offset);
  const std::uint16_t v = r.u16_le();
  if (r.failed()) return std::unexpected(BleError::dfu(fmt::format("short read at {}", offset)));
  return v;
}

BleResult<core::Bytes> load_image(const std::string& path) {
  // A FIFO or a device in place of the file is refused at once: reading one would wait for a
  // writer, or for an end that never comes.
  auto read = platform::files::read_regular_file_bounded(path, max_firmware_file_bytes);
  if (!read && read.error().too_large)
    return std::unexpected(BleError::io(fmt::format("{} is larger than {} MiB", path, max_firmware_file_bytes >> 20)));
  if (!read && read.error().error == ENOENT) return std::unexpected(BleError::io(fmt::format("cannot open {}", path)));
  if (!read)
    return std::unexpected(
        BleError::io(fmt::format("cannot read {}: {}", path, platform::files::read_failure_reason(read.error()))));
  core::Bytes bytes(read->begin(), read->end());
  if (ends_with_zip(path)) return extract_image_from_zip(bytes);
  return bytes;
}

namespace {

struct ZipArchive {
  zip_t* za = nullptr;
  ~ZipArchive() {
    if (za) zip_discard(za);
  }
};

struct ZipEntry {
  zip_file_t* f = nullptr;
  ~ZipEntry() {
    if (f) zip_fclose(f);
  }
};

// The whole of an open entry, read no further than max_image_bytes whatever its header claims.
BleResult<core::Bytes> read_whole(zip_t* za, zip_file_t* f, const char* name) {
  auto too_large = [name] {
    return std::unexpected(BleError::dfu(fmt::format("read {}: entry larger than {} bytes", name, max_image_bytes)));
  };
  core::Bytes out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(za, name, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
    if (st.size > max_image_bytes) return too_large();
    out.reserve(static_cast<std::size_t>(st.size));
  }
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) return std::unexpected(BleError::dfu(fmt::format("read {}: {}", name, zip_file_strerror(f))));
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_image_bytes) return too_large();
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

}  // namespace

BleResult<core::Bytes> extract_image_from_zip(std::span<const std::uint8_t> package) {
  if (auto missing = zip_library::error()) return std::unexpected(BleError::dfu("read zip: " + *missing));
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, &err);
  ZipArchive archive;
  if (src) {
    archive.za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!archive.za) zip_source_free(src);
  }
  if (!archive.za) {
    auto e = BleError::dfu(fmt::format("read zip: {}", zip_error_strerror(&err)));
    zip_error_fini(&err);
    return std::unexpected(std::move(e));
  }
  zip_error_fini(&err);
  zip_t* za = archive.za;
  for (const char* name : {"app_update.bin", "zephyr.signed.bin", "slot0.bin"}) {
    // A name that is missing or cannot be opened moves on to the next one.
    ZipEntry entry{zip_fopen(za, name, 0)};
    if (entry.f) return read_whole(za, entry.f, name);
  }
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (!raw) continue;
    std::string lower(raw);
    for (auto& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower.size() < 4 || !lower.ends_with(".bin")) continue;
    ZipEntry entry{zip_fopen(za, raw, 0)};
    if (!entry.f) return std::unexpected(BleError::dfu(fmt::format("open {}: {}", raw, zip_strerror(za))));
    return read_whole(za, entry.f, raw);
  }
  return std::unexpected(BleError::dfu("No .bin entry found in zip"));
}

namespace {

BleError invalid_image(std::string_view what) { return BleError::dfu(fmt::format("Invalid image ({})", what)); }

}  // namespace

BleResult<ImageTlvs> read_image_tlvs(std::span<const std::uint8_t> b) {
  if (b.size() < image_header_bytes) return std::unexpected(invalid_image("too short"));
  core::ByteReader r{b};
  r.skip(8);
  const std::uint16_t header_size = r.u16_le();
  const std::uint16_t protected_size = r.u16_le();
  const std::uint32_t image_size = r.u32_le();
  // A header that claims less than itself puts the image, and every offset after it, inside
  // the header: what follows would be read from the wrong place.
  if (header_size < image_header_bytes)
    return std::unexpected(
        invalid_image(fmt::format("header size {} is smaller than the {}-byte header", header_size, image_header_bytes)));
  const std::uint64_t body_end = std::uint64_t{header_size} + image_size;
  const std::uint64_t e = body_end + protected_size;
  // A download cut short, or a header whose sizes are wrong, shows here: the image must hold
  // everything its header counts and a whole TLV area after it.
  if (e > b.size())
    return std::unexpected(invalid_image(
        fmt::format("the header's sizes reach byte {}, past the end of the {}-byte image", e, b.size())));
  if (e == b.size()) return std::unexpected(invalid_image("no TLV area"));
  const auto E = static_cast<std::size_t>(e);
  if (protected_size != 0) {
    // The protected TLVs open with their own info, whose length is the header's protected size.
    const auto at = static_cast<std::size_t>(body_end);
    auto magic = read_u16_le(b, at);
    auto total = read_u16_le(b, at + 2);
    if (!magic || *magic != tlv_protected_info_magic || at + 4 > E)
      return std::unexpected(invalid_image(fmt::format("no protected TLV area at byte {}", at)));
    if (!total || *total != protected_size)
      return std::unexpected(invalid_image(fmt::format("protected TLV area of {} bytes where the header says {}",
                                                       total.value_or(0), protected_size)));
  }
  const std::size_t left = b.size() - E;
  if (left < 2) return std::unexpected(invalid_image(fmt::format("TLV area cut short at byte {}", b.size())));
  if (*read_u16_le(b, E) != tlv_info_magic)
    return std::unexpected(invalid_image(fmt::format("no TLV area at byte {}, where the header puts it", E)));
  // The magic alone is refused as the short read of the length after it; a length cut in half
  // leaves an area cut short, as one cut inside its magic.
  if (left == 3) return std::unexpected(invalid_image(fmt::format("TLV area cut short at byte {}", b.size())));
  auto total = read_u16_le(b, E + 2);
  if (!total) return std::unexpected(total.error());
  if (*total < 4)
    return std::unexpected(invalid_image(fmt::format("TLV area of {} bytes, shorter than its 4-byte info", *total)));
  const std::size_t end = E + *total;
  if (end > b.size())
    return std::unexpected(invalid_image(fmt::format("TLV area cut short: {} bytes from byte {}, the image ends at {}",
                                                     *total, E, b.size())));
  ImageTlvs out{.offset = E, .sha256 = std::nullopt};
  // Every entry lies inside the area, which lies inside the image: no read below can fail.
  for (std::size_t at = E + 4; at + 4 <= end;) {
    const std::uint16_t type = *read_u16_le(b, at);
    const std::uint16_t len = *read_u16_le(b, at + 2);
    const std::size_t next = at + 4 + len;
    if (next > end)
      return std::unexpected(invalid_image(fmt::format("TLV entry at byte {} runs past the end of the TLV area", at)));
    // A later entry of the same kind replaces an earlier one.
    if (type == tlv_sha256 && len == 32) out.sha256 = b.subspan(at + 4, 32);
    at = next;
  }
  return out;
}

BleResult<ImageHeaderInfo> parse_image_header(std::span<const std::uint8_t> b) {
  if (b.size() < image_header_bytes) return std::unexpected(invalid_image("too short"));
  core::ByteReader r{b};
  const std::uint32_t magic = r.u32_le();
  const std::uint32_t load_address = r.u32_le();
  ImageHeaderInfo info;
  info.header_size = r.u16_le();
  r.skip(2);  // protected TLV area size, read with the TLV area
  info.image_size = r.u32_le();
  r.skip(4);  // flags
  const std::uint8_t major = r.u8(), minor = r.u8();
  const std::uint16_t revision = r.u16_le();
  const std::uint32_t build = r.u32_le();
  if (magic != image_magic) return std::unexpected(invalid_image("wrong magic bytes"));
  if (load_address != 0) return std::unexpected(invalid_image("wrong load address"));
  info.version = fmt::format("{}.{}.{}+{}", major, minor, revision, build);
  info.hash = core::hex::encode(core::sha256(b));
  auto tlvs = read_image_tlvs(b);
  if (!tlvs) return std::unexpected(tlvs.error());
  if (tlvs->sha256) {
    const auto value = *tlvs->sha256;
    const auto digest = core::sha256(b.first(tlvs->offset));
    info.embedded_hash = core::hex::encode(value);
    info.hash_valid = std::equal(value.begin(), value.end(), digest.begin());
  }
  return info;
}

BleResult<core::Bytes> image_hash_for_state(std::span<const std::uint8_t> image) {
  auto info = parse_image_header(image);
  if (info && info->embedded_hash) return *core::hex::decode(*info->embedded_hash);
  const auto d = core::sha256(image);
  return core::Bytes(d.begin(), d.end());
}

asio::awaitable<BleResult<ReplyBody>> read_image_state(DfuClient& client, UploadTiming t) {
  // A refused read is no state: shown, or read by a caller, it would pass for one.
  co_return checked(co_await smp_transact(client, t.request_wait, 0, 1, 0, std::nullopt), "image state read");
}

asio::awaitable<BleResult<ReplyBody>> mark_image_test(DfuClient& client, core::Bytes hash, UploadTiming t) {
  SmpRequestBody body{{"hash", cb::CborValue::bytes(hash)}, {"confirm", cb::CborValue::boolean(false)}};
  const auto out = client.requests_out;
  auto r = checked(co_await smp_transact(client, t.request_wait, 2, 1, 0, std::move(body)), "image test");
  note_mark(client, out, r, MarkLeft::test, MarkLeft::test);
  co_return r;
}

asio::awaitable<BleResult<ReplyBody>> write_image_state(DfuClient& client, std::optional<core::Bytes> hash,
                                                        UploadTiming t) {
  SmpRequestBody body;
  if (hash) body.emplace_back("hash", cb::CborValue::bytes(*hash));
  body.emplace_back("confirm", cb::CborValue::boolean(true));
  const auto out = client.requests_out;
  auto r = checked(co_await smp_transact(client, t.request_wait, 2, 1, 0, std::move(body)), "image confirmation");
  // A confirmation of the running image (no hash), once answered, leaves nothing to boot.
  note_mark(client, out, r, hash ? MarkLeft::confirmed : MarkLeft::none, MarkLeft::confirmed);
  co_return r;
}

asio::awaitable<BleResult<ReplyBody>> erase_slot(DfuClient& client, UploadTiming t) {
  auto erased = checked(co_await smp_transact(client, t.erase_wait, 2, 1, 5, SmpRequestBody{}), "slot erase");
  if (erased) client.slot_may_hold_unverified = false;
  co_return erased;
}

asio::awaitable<BleResult<void>> reset_device(DfuClient& client, UploadTiming t) {
  auto reply = co_await smp_transact(client, t.request_wait, 2, 0, 5, std::nullopt);
  // The adapter reboots at once and may drop the link before its reply gets out (over a slow
  // link it mostly does): the stream can only end after the request was written, so the reset
  // is under way.
  if (!reply && reply.error().kind == BleError::Kind::NotificationsEnded) {
    client.mark_left = MarkLeft::none;
    co_return BleResult<void>{};
  }
  auto r = checked(std::move(reply), "reset");
  if (!r) co_return std::unexpected(r.error());
  // The adapter boots what was marked: nothing is left waiting for a reset.
  client.mark_left = MarkLeft::none;
  co_return BleResult<void>{};
}

asio::awaitable<BleResult<ReplyBody>> echo(DfuClient& client, std::string text, UploadTiming t) {
  SmpRequestBody body{{"d", cb::CborValue::text(text)}};
  auto r = co_await smp_transact(client, t.request_wait, 2, 0, 0, std::move(body));
  if (!r) co_return std::unexpected(r.error());
  co_return std::move(r->body);
}

bool says_mismatch(const ReplyBody& body) {
  const auto m = body.find("match");
  return zv::protocol::smp::reports_mismatch(m != body.end() ? &m->second : nullptr);
}

std::string unverified_slot_text(std::string_view why, const SlotErase& erase,
                                 std::optional<std::string_view> erase_command) {
  using Outcome = SlotErase::Outcome;
  switch (erase.outcome) {
    case Outcome::erased:
      return fmt::format("{}; the secondary slot was erased", why);
    case Outcome::unsupported:
      return fmt::format(
          "{}; the adapter does not erase its secondary slot ({}), so it still holds the unverified image: run the "
          "update again to replace it",
          why, erase.failure);
    case Outcome::failed:
      break;
  }
  if (!erase_command)
    return fmt::format(
        "{}; erasing the secondary slot failed ({}), so it still holds the unverified image: run the update again "
        "to replace it",
        why, erase.failure);
  return fmt::format(
      "{}; erasing the secondary slot failed ({}), so it still holds the unverified image: erase it with {}, or run "
      "the update again to replace it",
      why, erase.failure, *erase_command);
}

std::string stopped_upload_text(std::optional<std::string_view> erase_command) {
  constexpr std::string_view why =
      "the update was stopped, so the secondary slot may still hold the unverified image, or part of it";
  if (!erase_command) return fmt::format("{}: run the update again to replace it", why);
  return fmt::format("{}: erase it with {}, or run the update again to replace it", why, *erase_command);
}

std::optional<std::string_view> mark_left_text(MarkLeft left) {
  switch (left) {
    case MarkLeft::test:
      return "the image is marked for test boot: it boots at the next reset";
    case MarkLeft::confirmed:
      return "the image is confirmed: it boots for good at the next reset";
    case MarkLeft::none:
      break;
  }
  return std::nullopt;
}

std::string stopped_erase_text(std::string_view why) {
  return fmt::format(
      "{}; the update was stopped before the adapter answered the erase of the secondary slot, so the slot may "
      "still hold the unverified image: run the update again to replace it",
      why);
}

std::string pending_other_image_text(std::span<const std::uint8_t> hash, std::string_view reset_command) {
  return fmt::format(
      "the secondary slot holds another image, pending a test boot (hash {}): the adapter takes no upload until it "
      "has booted it. Reset the Ondrel ({}) to boot that image on test; unless it is confirmed, it reverts at the "
      "reset after, and the update can run again",
      core::hex::encode(hash), reset_command);
}

std::vector<zv::protocol::smp::SmpImageSlot> image_slots(const ReplyBody& state) {
  const auto images = state.find("images");
  if (images == state.end()) return {};
  return zv::protocol::smp::read_image_slots(images->second);
}

namespace {

// How an upload ends whose answer was no clean acceptance: the chunks' data went out, so the
// secondary slot is erased first, within the upload's own wait, and no later run can mark or
// confirm what is left there. `why` keeps its kind; the text says what became of the slot. A
// stopped command erases nothing (nothing more goes out) and is no failure to word.
asio::awaitable<BleError> erased_after(DfuClient& client, const BleError& failure, std::chrono::nanoseconds wait) {
  BleError why = failure;
  client.late_reply_check = nullptr;
  const auto out = client.requests_out;
  auto reply = co_await smp_transact(client, wait, 2, 1, 5, SmpRequestBody{});
  if (!reply && reply.error().kind == BleError::Kind::Cancelled) {
    if (client.requests_out != out) client.erase_unanswered = why.text;
    co_return reply.error();
  }
  SlotErase erase;
  if (!reply) {
    erase = {SlotErase::Outcome::failed, reply.error().message()};
  } else if (auto ok = check_smp_rc(reply->body, "slot erase"); !ok) {
    const auto rc = cbor_map_get_int(reply->body, "rc");
    const bool unsupported = rc == zv::protocol::smp::smp_rc_not_supported && !reply->body.contains("err");
    erase = {unsupported ? SlotErase::Outcome::unsupported : SlotErase::Outcome::failed, ok.error().message()};
  } else {
    client.slot_may_hold_unverified = false;
  }
  why.text = unverified_slot_text(why.text, erase, ble_erase_command);
  co_return why;
}

// Why an answer to an upload request is no clean acceptance; `refusal`: it is the adapter's no,
// a code other than 0, rather than a reply of a bent shape or a mismatch.
struct NotAccepted {
  BleError why;
  bool refusal = false;
};

// A refusal, or a "match" that is not true: the adapter's digest of what it holds is not the one
// the first chunk announced, and the image must not be marked or booted.
std::optional<NotAccepted> refused_or_mismatched(const ReplyBody& body) {
  if (auto ok = check_smp_rc(body, "image upload"); !ok) return NotAccepted{ok.error(), refuses(body)};
  if (says_mismatch(body)) return NotAccepted{BleError::dfu(std::string(zv::protocol::smp::image_mismatch_text))};
  return std::nullopt;
}

// What makes an answer to an upload request no clean acceptance, if anything; else `offsets` has
// taken its offset.
std::optional<NotAccepted> not_accepted(const ReplyBody& body, zv::protocol::smp::UploadOffsets& offsets) {
  if (auto no = refused_or_mismatched(body)) return no;
  if (auto taken = offsets.answer(cbor_map_get_int(body, "off")); !taken) return NotAccepted{BleError::dfu(taken.error())};
  return std::nullopt;
}

// What the image state says of the secondary slot, after a refusal of an upload's first request;
// nothing pending when the state cannot be read.
asio::awaitable<zv::protocol::smp::PendingSecondary> pending_in_the_slot(DfuClient& client,
                                                                         std::span<const std::uint8_t> image,
                                                                         UploadTiming t) {
  client.late_reply_check = nullptr;
  auto state = co_await read_image_state(client, t);
  if (!state) co_return zv::protocol::smp::PendingSecondary{};
  const auto hash = image_hash_for_state(image);
  co_return zv::protocol::smp::pending_secondary(image_slots(*state), hash ? *hash : core::Bytes{});
}

}  // namespace

asio::awaitable<BleResult<UploadEnd>> upload_image(DfuClient& client, core::Bytes image,
                                                   std::optional<UploadProgress> progress, UploadTiming t) {
  if (image.empty()) co_return std::unexpected(BleError::dfu("image is empty"));
  if (auto info = parse_image_header(image); info && info->hash_valid == false)
    co_return std::unexpected(BleError::dfu("image hash does not match the hash in its TLVs"));
  const auto sha = core::sha256(image);
  const std::uint64_t total = image.size();
  auto report = [&](std::uint64_t done) {
    if (progress && *progress) (*progress)(done, total);
  };
  report(0);
  // The reply lines wait for the next request (see DfuClient); whatever way the upload ends, the
  // last ones are written before it returns, ahead of any later line.
  struct HoldRxLines {
    DfuClient& client;
    explicit HoldRxLines(DfuClient& c) : client(c) { client.held_rx_frames.emplace(); }
    ~HoldRxLines() {
      write_held_rx_lines(client);
      client.held_rx_frames.reset();
    }
  } hold{client};
  // The sequence numbers of the sends of the chunk at the current offset, the last one included.
  std::vector<std::uint8_t> sends;
  // A late reply to a chunk that went out again after a time-out may be the one that says no:
  // it is read before the wait for the resend's reply passes over it, and ends the upload as a
  // reply in sequence would. An answer at the end of the image to an earlier send of the last
  // chunk completes the upload as the answer to its last send would (the last chunk is the
  // slowest to answer: the adapter checks the whole image first), at once.
  std::optional<NotAccepted> late_no;
  struct ReadLateReplies {
    DfuClient& client;
    ReadLateReplies(DfuClient& c, std::optional<NotAccepted>& no, const std::vector<std::uint8_t>& sends,
                    std::uint64_t total)
        : client(c) {
      client.late_reply_check = [&no, &sends, total](const SmpReply& r) -> BleResult<bool> {
        if (r.group != 1 || r.id != 1) return false;
        no = refused_or_mismatched(r.body);
        if (no) return std::unexpected(no->why);
        return std::ranges::find(sends, r.seq) != sends.end() &&
               cbor_map_get_int(r.body, "off") == static_cast<std::int64_t>(total);
      };
    }
    ~ReadLateReplies() { client.late_reply_check = nullptr; }
  } read_late{client, late_no, sends, total};
  // One chunk waits for the last one's reply: nothing of it can run beside the rest.
  const auto ex = co_await asio::this_coro::executor;
  const auto one_thread = core::keep_loop_to_one_thread(ex);
  zv::protocol::smp::UploadOffsets offsets(total);
  auto wait = t.first_wait;
  int in_a_row = 0, in_all = 0;
  // Whether an answer so far was a clean acceptance: a refusal after one is no pending slot's.
  bool accepted = false;
  std::optional<std::pair<std::uint64_t, std::size_t>> probe;  // shape and size, see below
  // The bytes of a CBOR head for a length or an unsigned number.
  auto head = [](std::uint64_t n) -> std::uint64_t {
    return n < 24 ? 1 : n < 256 ? 2 : n < 65536 ? 3 : n <= 0xFFFFFFFF ? 5 : 9;
  };
  while (!offsets.done()) {
    const std::uint64_t offset = offsets.offset();
    auto make = [&](std::span<const std::uint8_t> data) {
      SmpRequestBody body{{"data", cb::CborValue::bytes(data)}, {"off", cb::CborValue::unsigned_integer(offset)}};
      if (offset == 0) {
        body.emplace_back("len", cb::CborValue::unsigned_integer(total));
        body.emplace_back("sha", cb::CborValue::bytes(sha));
      }
      return body;
    };
    // The request's size without its data depends only on how many bytes "off" takes (and on the
    // first request's extra keys): measured once per such shape, not once per chunk.
    const std::uint64_t shape = offset == 0 ? 0 : head(offset);
    if (!probe || probe->first != shape) {
      cb::CborMap probe_map;
      for (auto& [k, v] : make({})) probe_map.emplace_back(cb::CborValue::text(k), v);
      probe = {shape, cb::encode(cb::CborValue(std::move(probe_map))).size()};
    }
    const std::size_t probe_size = probe->second;
    const std::uint64_t room = client.frame_budget > probe_size ? client.frame_budget - probe_size : 0;
    if (room <= 8) co_return std::unexpected(BleError::dfu("MTU too small for SMP header"));
    // The probe's "data" is empty, whose CBOR head is one byte; a longer byte string has a longer
    // head, which must fit the budget too.
    std::uint64_t n = std::min<std::uint64_t>(total - offset, room - 8);
    while (n > 0 && n + head(n) - 1 > room - 8) --n;
    // Nothing more goes to a stopped command's adapter: the stop is no time-out, and what went
    // out so far is what the slot may hold.
    if (core::stopping(ex)) co_return std::unexpected(BleError::cancelled());
    sends.push_back(client.seq);
    auto r = co_await smp_transact(client, wait, 2, 1, 1,
                                   make(std::span(image).subspan(static_cast<std::size_t>(offset), n)));
    if (!r && core::stopping(ex)) co_return std::unexpected(BleError::cancelled());
    if (!r && r.error().kind == BleError::Kind::Timeout) {
      ++in_a_row;
      ++in_all;
      if (in_all > 9)
        co_return std::unexpected(
            BleError::dfu(fmt::format("Upload failed: Device not responding after {} attempts", in_all)));
      if (in_a_row >= 3) wait = std::min(wait * 2, t.max_wait);
      continue;
    }
    // From here on the adapter answered (but for a failure of the link): anything but a clean
    // acceptance leaves data that went out in the slot, which is erased. A refusal of the first
    // request may instead be a slot pending its boot, which took nothing and whose erase is
    // refused too: the image state tells, read then and only then, so that an update that goes
    // through sends nothing but its chunks.
    std::optional<NotAccepted> no;
    if (!r && late_no)
      no = *late_no;
    else if (!r && r.error().kind == BleError::Kind::InvalidFrame)
      no = NotAccepted{r.error()};
    else if (!r)
      co_return std::unexpected(r.error());
    else
      no = not_accepted(r->body, offsets);
    if (no) {
      // The answer came, but the stop came too: neither the state read nor the erase goes out.
      if (core::stopping(ex)) co_return std::unexpected(BleError::cancelled());
      const NotAccepted why = std::move(*no);
      if (why.refusal && !accepted) {
        auto pending = co_await pending_in_the_slot(client, image, t);
        if (pending.kind != zv::protocol::smp::PendingSecondary::Kind::none) {
          // The adapter took nothing into a slot pending its boot.
          client.slot_may_hold_unverified = false;
          co_return UploadEnd{std::move(pending)};
        }
        if (core::stopping(ex)) co_return std::unexpected(BleError::cancelled());
      }
      auto erased = co_await erased_after(client, why.why, wait);
      co_return std::unexpected(std::move(erased));
    }
    accepted = true;
    in_a_row = 0;
    if (offsets.offset() != offset) sends.clear();
    report(std::min(offsets.offset(), total));
  }
  client.slot_may_hold_unverified = false;
  report(total);
  co_return UploadEnd{};
}

}  // namespace zv::ble::dfu
