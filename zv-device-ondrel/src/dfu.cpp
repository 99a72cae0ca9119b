#include <zv/device_ondrel/dfu.hpp>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include <zv/ble/dfu.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/runtime_loop.hpp>
#include <zv/core/sha256.hpp>
#include <zv/core/standard_streams.hpp>
#include <zv/platform/files.hpp>
#include <zv/protocol/smp_update.hpp>

namespace zv::device_ondrel::dfu {

namespace smp = zv::protocol::smp;
namespace ble_dfu = zv::ble::dfu;

namespace {

std::unexpected<OndrelDeviceError> dfu_error(std::string text) { return std::unexpected(OndrelDeviceError::dfu(std::move(text))); }
std::unexpected<OndrelDeviceError> smp_error(const smp::SmpError& e) { return dfu_error(e.message()); }

// A reply that is read for its "rc" (and, to an upload request, "off" and "match").
smp::SmpResult<smp::SmpUploadResponse> read_reply(std::span<const std::uint8_t> reply) {
  auto f = smp::parse_frame(reply);
  if (!f) return std::unexpected(f.error());
  return smp::parse_upload_response(f->body);
}

}  // namespace

DeviceResult<std::vector<std::uint8_t>> extract_firmware_from_zip(const std::filesystem::path& path) {
  // A FIFO or a device in place of the package is refused at once, never waited on.
  auto opened = zv::platform::files::open_regular_stream(path);
  if (!opened) return dfu_error("open zip: " + zv::platform::files::read_failure_reason(opened.error()));
  std::FILE* file = *opened;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_filep_create(file, 0, -1, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (!za) {
    auto e = dfu_error(std::string("invalid zip: ") + zip_error_strerror(&err));
    zip_error_fini(&err);
    if (src) zip_source_free(src);
    else std::fclose(file);
    return e;
  }
  zip_error_fini(&err);
  struct Closer {
    zip_t* za;
    ~Closer() { zip_discard(za); }
  } closer{za};
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f) return dfu_error(std::string("zip entry: ") + zip_strerror(za));
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    const std::string name = raw ? raw : "";
    if (name.size() < 4 || !name.ends_with(".bin")) {
      zip_fclose(f);
      continue;
    }
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(64 * 1024);
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
      if (n < 0) {
        auto e = dfu_error(std::string("read bin: ") + zip_file_strerror(f));
        zip_fclose(f);
        return e;
      }
      if (n == 0) break;
      // A package that inflates past any real image is refused before it fills memory.
      if (out.size() + static_cast<std::size_t>(n) > ble_dfu::max_image_bytes) {
        zip_fclose(f);
        return dfu_error(fmt::format("read bin: entry larger than {} bytes", ble_dfu::max_image_bytes));
      }
      out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    zip_fclose(f);
    return out;
  }
  return dfu_error("no .bin file in DFU zip");
}

std::array<std::uint8_t, 32> image_hash(std::span<const std::uint8_t> image) {
  std::array<std::uint8_t, 32> out{};
  auto h = ble_dfu::image_hash_for_state(image);
  if (h && h->size() == 32) std::copy(h->begin(), h->end(), out.begin());
  else out = core::sha256(image);
  return out;
}

DeviceResult<void> check_image_layout(std::span<const std::uint8_t> image) {
  if (image.size() < 4 || core::ByteReader{image}.u32_le() != ble_dfu::image_magic) return {};
  auto tlvs = ble_dfu::read_image_tlvs(image);
  if (!tlvs) return dfu_error(tlvs.error().text);
  return {};
}

void print_progress(std::uint64_t offset, std::uint64_t total) {
  // A stopped command shows no progress it makes on its way out.
  if (core::output_muted()) return;
  const double pct = total == 0 ? 100.0 : static_cast<double>(offset) * 100.0 / static_cast<double>(total);
  std::fputs(fmt::format("\r  Progress: {:.1f}% ({}/{})", std::min(pct, 100.0), offset, total).c_str(), stderr);
  std::fflush(stderr);
}

UsbDfuClient::UsbDfuClient(usb_control::UsbControlClient& client, std::size_t chunk_size)
    : client_(client), chunk_(std::clamp(chunk_size, min_chunk, max_chunk)) {}

asio::awaitable<DeviceResult<std::vector<smp::SmpImageSlot>>> UsbDfuClient::list_images() {
  auto reply = co_await usb_control::smp_transact(limits.query, client_, smp::build_image_state_read(0));
  if (!reply) co_return std::unexpected(reply.error());
  auto f = smp::parse_frame(*reply);
  if (!f) co_return smp_error(f.error());
  auto slots = smp::parse_image_state_response(f->body);
  if (!slots) co_return smp_error(slots.error());
  // The adapter always runs an image: a list without it is no answer to this read.
  if (std::ranges::none_of(*slots, &smp::SmpImageSlot::active)) co_return dfu_error(std::string(no_active_image_text));
  co_return std::move(*slots);
}

asio::awaitable<DeviceResult<smp::SmpUploadResponse>> UsbDfuClient::rc_request(std::vector<std::uint8_t> request,
                                                                               std::chrono::nanoseconds limit,
                                                                               bool* refused) {
  auto reply = co_await usb_control::smp_transact(limit, client_, request);
  if (!reply) co_return std::unexpected(reply.error());
  auto r = read_reply(*reply);
  // Answered, and not with a clean acceptance (a refusal, or a reply of no shape a clean answer has).
  if (!r && refused) *refused = true;
  if (!r) co_return smp_error(r.error());
  co_return std::move(*r);
}

// How an upload ends whose answer was no clean acceptance: the chunks' data went out, so the
// secondary slot is erased first, within the limit of the upload's request (an adapter that
// answered and then went silent holds the command no longer than a chunk would), and no later
// run can mark or confirm what is left there. The vendor channel has no erase command of its own
// to name.
// A stopped command erases nothing (nothing more goes out) and is no failure to word.
asio::awaitable<OndrelDeviceError> UsbDfuClient::erased_after(std::string why, std::chrono::nanoseconds limit) {
  const auto sent_before = client_.frames_sent();
  auto reply = co_await usb_control::smp_transact(limit, client_, smp::build_image_erase(0));
  if (!reply && reply.error().kind == OndrelDeviceError::Kind::Cancelled) {
    if (client_.frames_sent() != sent_before) erase_unanswered_ = std::move(why);
    co_return reply.error();
  }
  ble_dfu::SlotErase outcome;
  if (!reply) {
    outcome = {ble_dfu::SlotErase::Outcome::failed, reply.error().message()};
  } else if (auto read = read_reply(*reply); !read) {
    const auto& e = read.error();
    const bool unsupported = e.kind == smp::SmpError::Kind::FirmwareRejected && !e.versioned &&
                             e.code == std::to_string(smp::smp_rc_not_supported);
    outcome = {unsupported ? ble_dfu::SlotErase::Outcome::unsupported : ble_dfu::SlotErase::Outcome::failed,
               OndrelDeviceError::dfu(e.message()).message()};
  } else {
    unverified_ = false;
  }
  co_return OndrelDeviceError::dfu(ble_dfu::unverified_slot_text(why, outcome, std::nullopt));
}

asio::awaitable<DeviceResult<void>> UsbDfuClient::upload(std::span<const std::uint8_t> image, const Progress& progress) {
  if (image.empty()) co_return dfu_error("image is empty");
  if (auto info = ble_dfu::parse_image_header(image); info && info->hash_valid == false)
    co_return dfu_error("image hash does not match the hash in its TLVs");
  const auto sha = core::sha256(image);
  const std::uint64_t total = image.size();
  // One chunk waits for the last one's reply: nothing of it can run beside the rest.
  const auto ex = co_await asio::this_coro::executor;
  const auto one_thread = core::keep_loop_to_one_thread(ex);
  smp::UploadOffsets offsets(total);
  std::uint8_t counter = 0;
  unverified_ = false;
  erase_unanswered_.reset();
  const auto sent_before = client_.frames_sent();
  // A stopped command's adapter is sent nothing more; what went out so far is what the slot may
  // hold.
  auto stopped = [&] {
    unverified_ = unverified_ || client_.frames_sent() != sent_before;
    return core::stopping(ex);
  };
  while (!offsets.done()) {
    if (stopped()) co_return std::unexpected(OndrelDeviceError::cancelled());
    const std::uint64_t offset = offsets.offset();
    const auto end = std::min<std::uint64_t>(offset + chunk_, total);
    auto data = image.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(end - offset));
    // The upload starts over whenever the adapter sends it back to 0: with the image's length and
    // digest, and the first request's time limit.
    std::optional<std::uint64_t> len;
    std::optional<std::array<std::uint8_t, 32>> digest;
    if (offset == 0) {
      len = total;
      digest = sha;
    }
    auto request = smp::build_image_upload(0, offset, data, len, digest, counter);
    if (!request) co_return smp_error(request.error());
    bool refused = false;
    const auto limit = offset == 0 ? limits.first_chunk : limits.chunk;
    auto reply = co_await rc_request(std::move(*request), limit, &refused);
    const bool stop = stopped();
    if (!reply && stop) co_return std::unexpected(OndrelDeviceError::cancelled());
    // Anything but a clean acceptance leaves data that went out in the slot.
    std::optional<std::string> no;
    if (!reply && refused)
      no = reply.error().text;
    else if (!reply)
      co_return std::unexpected(reply.error());
    else if (reply->match == false)
      // The adapter's digest of what it holds is not the one the first chunk announced: the
      // image must not be marked or booted.
      no = std::string(smp::image_mismatch_text);
    else if (auto taken = offsets.answer(reply->off); !taken)
      no = taken.error();
    if (no) {
      // The answer came, but so did the stop: the erase does not go out.
      if (stopped()) co_return std::unexpected(OndrelDeviceError::cancelled());
      auto erased = co_await erased_after(std::move(*no), limit);
      co_return std::unexpected(std::move(erased));
    }
    counter = static_cast<std::uint8_t>(counter + 1);
    if (progress) progress(offsets.offset(), total);
  }
  // The adapter accepted the whole image.
  unverified_ = false;
  co_return DeviceResult<void>{};
}

template <class T>
void UsbDfuClient::note_mark(std::uint64_t sent_before, const DeviceResult<T>& r, ble::dfu::MarkLeft taken,
                             ble::dfu::MarkLeft unanswered) {
  using K = OndrelDeviceError::Kind;
  if (client_.frames_sent() == sent_before) return;
  if (r)
    mark_left_ = taken;
  else if (r.error().kind != K::Dfu && r.error().kind != K::Rejected)
    mark_left_ = unanswered;
}

asio::awaitable<DeviceResult<void>> UsbDfuClient::mark_test(std::span<const std::uint8_t, 32> hash) {
  auto request = smp::build_image_state_set(hash, 0);
  if (!request) co_return smp_error(request.error());
  const auto sent_before = client_.frames_sent();
  auto r = co_await rc_request(std::move(*request), limits.query);
  note_mark(sent_before, r, ble::dfu::MarkLeft::test, ble::dfu::MarkLeft::test);
  if (!r) co_return std::unexpected(r.error());
  co_return DeviceResult<void>{};
}

asio::awaitable<DeviceResult<void>> UsbDfuClient::confirm() {
  auto request = smp::build_image_confirm(std::nullopt, 0);
  if (!request) co_return smp_error(request.error());
  const auto sent_before = client_.frames_sent();
  auto r = co_await rc_request(std::move(*request), limits.query);
  // The running image confirmed leaves nothing to boot; unanswered, it may be kept for good.
  note_mark(sent_before, r, ble::dfu::MarkLeft::none, ble::dfu::MarkLeft::confirmed);
  if (!r) co_return std::unexpected(r.error());
  co_return DeviceResult<void>{};
}

asio::awaitable<DeviceResult<void>> UsbDfuClient::erase() {
  auto r = co_await rc_request(smp::build_image_erase(0), limits.erase);
  if (!r) co_return std::unexpected(r.error());
  co_return DeviceResult<void>{};
}

asio::awaitable<DeviceResult<void>> UsbDfuClient::reset() {
  auto r = co_await rc_request(smp::build_os_reset(0), limits.reset);
  if (!r) co_return std::unexpected(r.error());
  // The adapter boots what was marked: nothing is left waiting for a reset.
  mark_left_ = ble::dfu::MarkLeft::none;
  co_return DeviceResult<void>{};
}

}  // namespace zv::device_ondrel::dfu
