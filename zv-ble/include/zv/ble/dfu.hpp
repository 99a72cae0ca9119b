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
#include <zv/protocol/smp.hpp>
#include <zv/protocol/smp_update.hpp>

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

// The longest reply body a host takes. A header that announces more is an error at once (the
// adapter answered, with more than a reply may hold), and the rest of that frame is dropped as
// it comes, so that the next request reads its own reply.
inline constexpr std::size_t max_reply_body = 4096;

// ZENTRAVOKE_BLE_ATT_CHUNK as a piece size, or none for single writes.
std::optional<std::uint64_t> att_chunk_from_env();

// What the image state requests and the reset of an update may have left the adapter holding:
// nothing of the update's, the image marked for a test boot, or marked for good. A mark the
// adapter took, or may have taken (it went out and no clean answer came: a stop, a time-out, a
// link lost), until a reset the adapter answered.
enum class MarkLeft { none, test, confirmed };
// The line a stopped or failed update says, once, of such a mark: "the image is marked for test
// boot: it boots at the next reset", "the image is confirmed: it boots for good at the next
// reset"; nothing for none.
std::optional<std::string_view> mark_left_text(MarkLeft left);

struct DfuClient {
  std::optional<platform::ble::Characteristic> smp_char;
  core::Bytes rx_buffer;
  // Bytes of a reply over max_reply_body still to come, dropped as they arrive.
  std::size_t rx_discard = 0;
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
  // answer to a chunk sent again after a time-out) is shown to it before it is passed over. An
  // error it returns ends the request with that error; true takes the reply as the request's.
  std::function<BleResult<bool>(const SmpReply&)> late_reply_check;
  // Whether the adapter's secondary slot may hold data of an upload that nothing verified: set
  // once a chunk's write has begun, cleared when the upload's last answer accepts the whole image
  // or an erase of the slot is answered as done. What a stopped update tells the user of.
  bool slot_may_hold_unverified = false;
  // The requests that went out, and those the stop cut short while they went (which may have).
  std::uint64_t requests_out = 0;
  // What the update's image state requests and reset may have left the adapter holding.
  MarkLeft mark_left = MarkLeft::none;
  // Set when the erase an upload sent after an answer that was no clean acceptance went out and
  // the stop came before its answer: why the upload sent it.
  std::optional<std::string> erase_unanswered;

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
// Whether a reply refuses its request: its "rc" or "err" states a code other than 0. A reply of
// another shape refuses nothing (check_smp_rc fails it as malformed).
bool refuses(const std::map<std::string, core::cbor::CborValue>& body);
std::optional<std::int64_t> cbor_map_get_int(const std::map<std::string, core::cbor::CborValue>& body,
                                             std::string_view key);

BleResult<platform::ble::Characteristic> smp_characteristic(const DfuClient& client);
BleResult<core::Bytes> build_smp_frame(std::uint8_t op, std::uint16_t group, std::uint8_t seq, std::uint8_t id,
                                       const std::optional<SmpRequestBody>& body);
// Nothing yet, a reply, or an error. A header that announces a body over max_reply_body is an
// InvalidFrame naming both sizes; the buffer is cleared, and `discard` (when given) is set to
// the bytes of that frame that have yet to come.
BleResult<std::optional<SmpReply>> take_smp_frame(core::Bytes& buffer, std::size_t* discard = nullptr);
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
  // Of erase_slot; the erase an upload sends after a refusal waits as its own requests do.
  std::chrono::nanoseconds erase_wait = std::chrono::seconds(30);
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
// An upload that did not fail. `pending` none: the image is in the secondary slot, its upload
// accepted. Else the adapter refused the upload's first request, and its image state says why:
// the slot is pending the boot of an image (the one of the upload, or another one, whose hash
// `pending` gives), so it took nothing into it; nothing was erased.
struct UploadEnd {
  zv::protocol::smp::PendingSecondary pending;
};
// Refuses an MCUboot image whose SHA-256 does not match its own TLV before sending anything.
// Follows the offsets the adapter answers with (zv::protocol::smp::UploadOffsets); a chunk whose
// answer does not come in time is sent again, and the first answer at the end of the image to
// any send of the last chunk (a late one too) completes the upload. Every answer that is no
// clean acceptance ends it with an error, after an erase of the secondary slot (its data went
// out): a refusal or a "match" that is not true (a late answer's too), a reply that does not
// read or is over max_reply_body, one without an offset, an offset past the end, and an
// adapter that never lets the upload move. The erase waits as long as the upload's requests.
// A stop of the command (Ctrl+C, a signal) ends it at once, as `Cancelled`: nothing more goes to
// the adapter (no resend, no state read, no erase), and slot_may_hold_unverified tells what the
// upload may have left in the slot.
// A refusal of the first request, before any acceptance, is followed by an image state read
// (within the request wait) ahead of the erase: a server refuses an upload into a secondary slot
// pending its boot, and that slot's erase, and such a slot holds nothing of this upload. Where
// the state shows one, the upload ends without the erase (UploadEnd); a state that shows none,
// or a read refused, failed or not answered in time, leaves the erase. No other answer is
// followed by a state read: an upload that goes through sends its chunks and nothing else.
asio::awaitable<BleResult<UploadEnd>> upload_image(DfuClient& client, core::Bytes image,
                                                   std::optional<UploadProgress> progress, UploadTiming t = {});

// Whether an upload reply says the adapter's digest of the image is not the one announced: a
// "match" that is there and not true.
bool says_mismatch(const ReplyBody& body);

// What became of the secondary slot after an upload left an image nobody verified in it.
struct SlotErase {
  enum class Outcome { erased, unsupported, failed };
  Outcome outcome = Outcome::erased;
  std::string failure;  // unsupported, failed: the erase's error
};
// The error text of such an upload: `why`, then what became of the slot: erased, or that it
// still holds that image and what gets rid of it: running the update again, and after a failed
// erase also `erase_command` where the transport has one (never after an unsupported erase: the
// same adapter refuses it again).
std::string unverified_slot_text(std::string_view why, const SlotErase& erase,
                                 std::optional<std::string_view> erase_command);
// The command that erases the slot over BLE, for unverified_slot_text.
inline constexpr std::string_view ble_erase_command =
    "`zentravoke ble dfu erase` while the Ondrel is in DFU mode";
// What an update stopped by the user says, once, when the slot may hold what its upload sent
// (DfuClient::slot_may_hold_unverified): that the slot may still hold the unverified image or
// part of it, and what replaces it, as unverified_slot_text names it (`erase_command` where the
// transport has one).
std::string stopped_upload_text(std::optional<std::string_view> erase_command);
// What an update stopped after the erase that followed an upload's answer `why` went out, before
// the adapter answered it, says instead: `why`, and that the slot may still hold the unverified
// image, which the next run replaces (the erase may have been done: it is not asked for again).
std::string stopped_erase_text(std::string_view why);

// The error text of an update that finds the secondary slot pending the boot of another image
// (`hash`, the slot's): the adapter takes no upload until it has booted it; `reset_command`
// resets the adapter.
std::string pending_other_image_text(std::span<const std::uint8_t> hash, std::string_view reset_command);
// The image slots of an image state reply body ("images"); the slots of any other reply are none.
std::vector<zv::protocol::smp::SmpImageSlot> image_slots(const ReplyBody& state);

// The hash that a test mark or confirmation names: the image's embedded SHA-256, else the
// digest of the bytes, both of the image that was uploaded.
BleResult<core::Bytes> image_hash_for_state(std::span<const std::uint8_t> image);

}  // namespace zv::ble::dfu
