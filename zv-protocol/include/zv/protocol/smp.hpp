#pragma once
// SMP (MCUboot image management) frames: the header and body every transport carries, the
// five requests the firmware update sends, splitting a received frame, and the two replies it reads.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/core/cbor.hpp>

namespace zv::protocol::smp {

inline constexpr std::size_t smp_header_size = 8;
inline constexpr std::size_t smp_max_body = 65535;
// The operation's bits of a header's first byte; above them stand the protocol version (1 in a
// version 2 reply) and reserved bits.
inline constexpr std::uint8_t smp_op_mask = 0x07;

// How a reply says its request was refused: the legacy {"rc": N}, or the version 2
// {"err": {"group": G, "rc": N}}, whose code counts within its group; either may carry the
// device's reason text "rsn" beside it.
struct SmpRefusal {
  std::optional<std::uint16_t> group;  // the version 2 form's group, when it names one
  bool versioned = false;              // the version 2 form
  // The code in decimal as the reply wrote it, however large ("2", "-3", "18446744073709551615").
  std::string code;
  // The code when it lies in the signed 64-bit range, where the legacy texts are looked up.
  std::optional<std::int64_t> rc;
  std::optional<std::string> reason;  // "rsn" as the device sent it
  bool operator==(const SmpRefusal&) const = default;
};
// The refusal that a reply's "rc", "err" and "rsn" values state (each null when the body has
// none), or nothing when it refuses nothing; or, for a reply of another shape, the text that
// says what is wrong with it. Any integer other than 0 refuses, a CBOR bignum included, and an
// "err" that refuses wins over a legacy "rc". An "rc" that is no integer, an "err" that is no
// map or has no integer "rc", is no clean success and no refusal either: the reply is malformed.
std::expected<std::optional<SmpRefusal>, std::string> refusal_of(const core::cbor::CborValue* rc,
                                                                 const core::cbor::CborValue* err,
                                                                 const core::cbor::CborValue* rsn);
// Whether an upload reply's "match" (null when it has none) says the adapter's digest of the
// image differs from the one announced: anything there that is not true.
bool reports_mismatch(const core::cbor::CborValue* match);
// " (reason: <the reason with its control characters escaped>)", or nothing without a reason.
std::string reason_suffix(const SmpRefusal& refusal);
// The legacy code of a request the server does not support ("Not supported").
inline constexpr std::int64_t smp_rc_not_supported = 8;
// The text of an upload whose last reply says "match": false.
inline constexpr std::string_view image_mismatch_text = "the adapter found that the uploaded image does not match";

struct SmpError {
  enum class Kind { Timeout, Transport, InvalidResponse, FirmwareRejected, BodyTooLarge };
  Kind kind{};
  std::string text;      // Transport, InvalidResponse
  std::string code;      // FirmwareRejected: the code in decimal, as SmpRefusal::code
  std::size_t size = 0;  // BodyTooLarge
  // FirmwareRejected in the version 2 form: the group whose code `code` is; the reason beside.
  std::optional<std::uint16_t> group;
  bool versioned = false;
  std::optional<std::string> reason;

  static SmpError invalid(std::string text) { return {.kind = Kind::InvalidResponse, .text = std::move(text)}; }
  std::string message() const;
  bool operator==(const SmpError&) const = default;
};
template <class T>
using SmpResult = std::expected<T, SmpError>;

// The eight bytes before every body; `len` is the body's length.
struct SmpHeader {
  std::uint8_t op = 0;
  std::uint8_t flags = 0;
  std::uint16_t len = 0;
  std::uint16_t group = 0;
  std::uint8_t seq = 0;
  std::uint8_t id = 0;
  bool operator==(const SmpHeader&) const = default;
};

struct SmpFrame {
  std::uint8_t op = 0;
  std::uint8_t flags = 0;
  std::uint16_t len = 0;
  std::uint16_t group = 0;
  std::uint8_t seq = 0;
  std::uint8_t id = 0;
  std::vector<std::uint8_t> body;
  bool operator==(const SmpFrame&) const = default;
};

struct SmpImageSlot {
  std::string version;
  std::vector<std::uint8_t> hash;
  std::uint32_t slot = 0;
  bool active = false;
  bool confirmed = false;
  bool pending = false;
  bool operator==(const SmpImageSlot&) const = default;
};

struct SmpUploadResponse {
  std::int32_t rc = 0;
  // The offset the adapter expects next, as the reply names it: an integer of the signed 64-bit
  // range, or nothing (no "off", or one of another type). No clean answer to an upload request
  // lacks it (UploadOffsets::answer).
  std::optional<std::int64_t> off;
  // "match": whether the adapter's digest of the whole image is the one announced; only the
  // last reply carries it. A value there that is not a boolean reads as false (reports_mismatch).
  std::optional<bool> match;
  bool operator==(const SmpUploadResponse&) const = default;
};

// Header (flags zero, the body's length) and body. A body longer than smp_max_body cannot be
// described by the 16-bit length and is refused with BodyTooLarge.
SmpResult<std::vector<std::uint8_t>> encode_frame(std::uint8_t op, std::uint16_t group, std::uint8_t seq,
                                                  std::uint8_t id, std::span<const std::uint8_t> body);
// The header at the start of `bytes`, or nothing while fewer than smp_header_size bytes are there.
// The body length is not checked against the bytes: a stream reader waits for the rest.
std::optional<SmpHeader> decode_header(std::span<const std::uint8_t> bytes);
// Whether `reply` is the header of the answer to the request whose header is `request`: the
// operation's response (a read's or a write's; the version bits aside), and the request's group,
// command and sequence number.
bool answers(const SmpHeader& request, const SmpHeader& reply);
// The same of the frames that `request` and `reply` begin with (false when either is shorter than
// a header), read where they stand.
bool answers(std::span<const std::uint8_t> request, std::span<const std::uint8_t> reply);
// The CBOR item at the start of a body. Bytes that are no CBOR, or nest deeper than any reply
// does, are an InvalidResponse ("CBOR decode: ...").
SmpResult<core::cbor::CborValue> decode_body(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> build_os_reset(std::uint8_t seq);
std::vector<std::uint8_t> build_image_state_read(std::uint8_t seq);
// Erases the secondary slot; the body is the empty map.
std::vector<std::uint8_t> build_image_erase(std::uint8_t seq);
// The builders that carry caller data refuse a body that does not fit the 16-bit length.
SmpResult<std::vector<std::uint8_t>> build_image_state_set(std::span<const std::uint8_t> hash, std::uint8_t seq);
SmpResult<std::vector<std::uint8_t>> build_image_confirm(std::optional<std::span<const std::uint8_t>> hash,
                                                         std::uint8_t seq);
SmpResult<std::vector<std::uint8_t>> build_image_upload(std::uint32_t image, std::uint64_t off,
                                                        std::span<const std::uint8_t> data,
                                                        std::optional<std::uint64_t> total_len,
                                                        const std::optional<std::array<std::uint8_t, 32>>& sha,
                                                        std::uint8_t seq);

SmpResult<SmpFrame> parse_frame(std::span<const std::uint8_t> bytes);
// The slots of an image state reply's "images" array, in its order; an entry that is no map is
// skipped, a field of another type left at its default. Nothing for a value that is no array.
std::vector<SmpImageSlot> read_image_slots(const core::cbor::CborValue& images);
// Both fail with FirmwareRejected on a refusal in either form, and with InvalidResponse on a
// malformed "rc" or "err" (refusal_of).
SmpResult<std::vector<SmpImageSlot>> parse_image_state_response(std::span<const std::uint8_t> body);
SmpResult<SmpUploadResponse> parse_upload_response(std::span<const std::uint8_t> body);

}  // namespace zv::protocol::smp
