#pragma once
// SMP (MCUmgr) requests to an adapter in firmware-update mode, over its SMP characteristic.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/ble/error.hpp>
#include <zv/ble/storage/ble_log.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/cbor.hpp>
#include <zv/platform/ble.hpp>

namespace zv::ble::dfu {

// Request bodies keep their keys in the order given: that order is on the wire.
using SmpRequestBody = std::vector<std::pair<std::string, core::cbor::CborValue>>;

struct SmpReply {
  std::uint8_t op = 0;
  std::uint16_t group = 0;
  std::uint8_t seq = 0;
  std::uint8_t id = 0;
  std::map<std::string, core::cbor::CborValue> body;
};

// A reply frame longer than this cannot come from the adapter: its header is taken as garbage
// and the reassembly buffer is cleared.
inline constexpr std::size_t max_reply_body = 4096;

// ZENTRAVOKE_BLE_ATT_CHUNK as a piece size, or none for single writes.
std::optional<std::uint64_t> att_chunk_from_env();

struct DfuClient {
  std::optional<platform::ble::Characteristic> smp_char;
  core::Bytes rx_buffer;
  // The peripheral's notification stream, opened by the first request and kept for the next
  // ones (opening one per request cost a round trip to the stack before every write); dropped
  // when it ends, so that the next request opens a new one.
  std::shared_ptr<core::ChannelReceiver<platform::ble::Notification>> notifications;
  std::shared_ptr<platform::ble::Peripheral> peripheral;
  std::uint64_t frame_budget = 182;
  std::uint8_t seq = 0;
  // Held only while an upload runs: the replies' frames wait here, with the time each came, until
  // the next request is on its way, and their ble.log lines are made and written then: that work
  // overlaps the adapter's instead of delaying every chunk. The upload writes what is left before
  // it returns.
  std::optional<std::vector<storage::ble_log::HeldRxFrame>> held_rx_frames;
  // ZENTRAVOKE_BLE_ATT_CHUNK, read once for the client rather than once per request.
  std::optional<std::uint64_t> att_chunk;
  // Set while an upload runs: a reply of another sequence number than the request's (the late
  // answer to a chunk sent again after a time-out) is shown to it before it is passed over, and
  // an error it returns ends the request with that error.
  std::function<BleResult<void>(const SmpReply&)> late_reply_check;

  static DfuClient create(std::shared_ptr<platform::ble::Peripheral> p) {
    return DfuClient{.peripheral = std::move(p), .att_chunk = att_chunk_from_env()};
  }
};

asio::awaitable<BleResult<void>> open_smp(DfuClient& client);
// Writes the reply lines the client holds, in the order they came.
void write_held_rx_lines(DfuClient& client);
// One request, one reply: the first complete frame whose sequence number is the request's.
asio::awaitable<BleResult<SmpReply>> smp_transact(DfuClient& client, std::chrono::nanoseconds timeout, std::uint8_t op,
                                                  std::uint16_t group, std::uint8_t id,
                                                  std::optional<SmpRequestBody> body);

// The one check of a reply's result: the legacy {"rc": N} fails with the code's text
// (smp_rc_message), the version 2 {"err": {"group": G, "rc": N}} with "adapter refused the
// <step>: group G, code N"; the device's reason "rsn" follows either, escaped. Any code other
// than 0 refuses, one past the signed 64-bit range or a bignum too; an "rc" or "err" of another
// shape fails with "malformed reply to the <step>: ..." (zv::protocol::smp::refusal_of).
BleResult<void> check_smp_rc(const std::map<std::string, core::cbor::CborValue>& body,
                             std::string_view step = "request");
std::string smp_rc_message(std::int64_t rc);
std::optional<std::int64_t> cbor_map_get_int(const std::map<std::string, core::cbor::CborValue>& body,
                                             std::string_view key);

BleResult<platform::ble::Characteristic> smp_characteristic(const DfuClient& client);
BleResult<core::Bytes> build_smp_frame(std::uint8_t op, std::uint16_t group, std::uint8_t seq, std::uint8_t id,
                                       const std::optional<SmpRequestBody>& body);
// Nothing yet, a reply, or an error. A header whose length is impossible clears the buffer.
BleResult<std::optional<SmpReply>> take_smp_frame(core::Bytes& buffer);
// A body that is not CBOR, or CBOR but no map, is an InvalidFrame: read as an empty body it
// would pass for a reply without "rc".
BleResult<SmpReply> parse_smp_frame(std::span<const std::uint8_t> bytes);

}  // namespace zv::ble::dfu

namespace zv::ble::dfu {

// --- Firmware images and the update ---------------------------------------------------------

struct ImageHeaderInfo {
  std::string version;
  std::uint32_t image_size = 0;
  std::uint16_t header_size = 0;
  std::string hash;
  std::optional<std::string> embedded_hash;
  std::optional<bool> hash_valid;
};

// The largest image that a firmware package may hold. Entries are read no further than this, so
// a package that inflates to more (or lies about its sizes) is refused without filling memory.
inline constexpr std::size_t max_image_bytes = 16 * 1024 * 1024;
// The first four bytes of an MCUboot image, little-endian.
inline constexpr std::uint32_t image_magic = 0x96F3B83D;

BleResult<core::Bytes> load_image(const std::string& path);
BleResult<core::Bytes> extract_image_from_zip(std::span<const std::uint8_t> package);
// Checks magic and load address, then reads the TLV area as read_image_tlvs does.
BleResult<ImageHeaderInfo> parse_image_header(std::span<const std::uint8_t> image);

// Where an MCUboot image's unprotected TLV area starts, and the value of its SHA-256 entry
// (type 0x10, 32 bytes) when it has one.
struct ImageTlvs {
  std::size_t offset = 0;
  std::optional<std::span<const std::uint8_t>> sha256;
};
// The TLV areas read where the header's sizes put them; magic and load address are not looked
// at. "Invalid image (…)", naming what is wrong, when the header's sizes point past the end of
// the bytes or the area there is not a whole TLV area: an image cut short must never pass for
// one without an embedded hash. An area without a SHA-256 entry is whole all the same.
BleResult<ImageTlvs> read_image_tlvs(std::span<const std::uint8_t> image);
BleResult<std::uint16_t> read_u16_le(std::span<const std::uint8_t> image, std::size_t offset);

using ReplyBody = std::map<std::string, core::cbor::CborValue>;
using UploadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reply waits of the upload; tests shorten them.
struct UploadTiming {
  std::chrono::nanoseconds first_wait = std::chrono::seconds(5);
  std::chrono::nanoseconds max_wait = std::chrono::seconds(15);
  std::chrono::nanoseconds request_wait = std::chrono::seconds(5);
};

asio::awaitable<BleResult<ReplyBody>> read_image_state(DfuClient& client, UploadTiming t = {});
asio::awaitable<BleResult<ReplyBody>> mark_image_test(DfuClient& client, core::Bytes hash, UploadTiming t = {});
asio::awaitable<BleResult<ReplyBody>> write_image_state(DfuClient& client, std::optional<core::Bytes> hash,
                                                        UploadTiming t = {});
asio::awaitable<BleResult<ReplyBody>> erase_slot(DfuClient& client, UploadTiming t = {});
// The OS reset. Done when the adapter answers with rc 0, or when the link ends after the request
// was sent (the adapter rebooted before its reply got out); a non-zero rc, a failed write and a
// reply that does not come while the link stays up are errors.
asio::awaitable<BleResult<void>> reset_device(DfuClient& client, UploadTiming t = {});
asio::awaitable<BleResult<ReplyBody>> echo(DfuClient& client, std::string text, UploadTiming t = {});
// Refuses an MCUboot image whose SHA-256 does not match its own TLV before sending anything.
// The upload ends with an error when the adapter's offset stalls, goes backwards past the
// start or points beyond the image. It also ends with an error, after erasing the secondary
// slot (unverified_slot_text), when a reply (a late one included) says the image does not match
// or refuses a chunk after the adapter took data, and when the reply that completes the image
// answers a chunk sent again after a time-out without saying that the image matches.
asio::awaitable<BleResult<void>> upload_image(DfuClient& client, core::Bytes image,
                                              std::optional<UploadProgress> progress, UploadTiming t = {});

// Whether an upload reply says the adapter's digest of the image is not the one announced: a
// "match" that is there and not true.
bool says_mismatch(const ReplyBody& body);

// The error text of an upload that ended with an image nobody verified in the secondary slot:
// `why`, then what became of the slot: erased, or, when the erase failed (`erase_failure` says
// how), that the slot still holds that image and how to get rid of it.
std::string unverified_slot_text(std::string_view why, const std::optional<std::string>& erase_failure);

// The hash that a test mark or confirmation names: the image's embedded SHA-256, else the
// digest of the bytes, both of the image that was uploaded.
BleResult<core::Bytes> image_hash_for_state(std::span<const std::uint8_t> image);

}  // namespace zv::ble::dfu
