#pragma once
// The adapter in firmware-update mode: the MCUboot SMP server over the SMP characteristic, with
// two image slots, upload by offset with a SHA-256 check, erase, test, confirm, reset and echo.
// Requests are read with our SMP frame codec and replies built the same way.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zv/core/cbor.hpp>
#include <zv/testkit/ble_fake.hpp>

namespace zv::testkit {

// A request the update server refuses instead of serving it, as a device answers one: with the
// legacy {"rc": code}, or with the version 2 {"err": {"rc": code, "group": <the request's
// group>}}, and "rsn": reason beside either when a reason is given. A refused request changes
// nothing in the slots.
struct SmpRefusal {
  // state: image state read; test and confirm: the image state write without and with
  // "confirm": true; upload: every upload request.
  enum class Step { state, upload, test, confirm, erase, reset, echo };
  enum class Form { rc, err };
  Step step = Step::test;
  Form form = Form::rc;
  std::int64_t code = 2;
  std::optional<std::string> reason;
  bool operator==(const SmpRefusal&) const = default;
};
// "STEP:FORM:CODE[:REASON]" (as in test:err:2 or upload:rc:6:slot locked), the form the adapter
// programs take; STEP and FORM as the enumerators are named, CODE a decimal number. Nothing for
// any other text.
std::optional<SmpRefusal> parse_smp_refusal(std::string_view text);

// A late answer to the upload's last chunk: the reply to the chunk that completes the image is
// held back until an upload request comes again (a host sends the chunk again once its wait ran
// out); then it goes out, before the reply to that request, and says "match": false, or, with
// `refusal`, refuses the chunk (in its form and with its code; its step is not read). The reply
// to the resend carries no "match". The image stays in the slot either way, as on a device that
// took the data. Played once per upload from offset 0.
struct LateReply {
  std::optional<SmpRefusal> refusal;
  // Without a refusal: the held reply says "match": true (the image verified) instead of false.
  bool match = false;
  // Without a refusal: the held reply says nothing of the image (no "match"), as from a server
  // built without its image check; `match` is not read.
  bool no_verdict = false;
  bool operator==(const LateReply&) const = default;
};
// "mismatch", "match", "end" (the held reply names the image's end and says nothing of the
// image), or "FORM:CODE[:REASON]" as in parse_smp_refusal (rc:6, err:2:slot locked);
// nothing for any other text.
std::optional<LateReply> parse_late_reply(std::string_view text);
// A reply of a shape that no clean answer has, to one kind of request (the steps of
// SmpRefusal): the request is served as usual, and its reply carries `value`
//   rc:     as its "rc" (in place of one it has);
//   err.rc: as the "rc" of an "err" beside it, {"err": {"rc": value, "group": <the request's group>}};
//   err:    as an "err" beside it;
//   body:   as the whole body, in place of the map;
//   match:  as the "match" of the upload reply that completes the image (step upload);
//   off:    as the "off" of the upload reply that completes the image (step upload).
// With `upload` (step upload), only the reply to that one upload request is bent, whatever the
// place: the request at an offset, or the one that completes the image.
struct SmpMalformed {
  enum class Place { rc, err_rc, err, body, match, off };
  SmpRefusal::Step step = SmpRefusal::Step::test;
  Place place = Place::rc;
  core::cbor::CborValue value;
  // The one upload request whose reply is bent: at `at`, or without it the last one.
  struct Upload {
    std::optional<std::uint64_t> at;
    bool operator==(const Upload&) const = default;
  };
  std::optional<Upload> upload;
  bool operator==(const SmpMalformed&) const = default;
};
// "STEP:PLACE:VALUE" (as in test:rc:18446744073709551615, upload:err:"refused",
// upload:match:0 or upload@2320:body:{rc:0}), the form the adapter programs take: STEP as in
// parse_smp_refusal, or upload@OFFSET (a decimal number) and upload@last for the reply to one
// upload request; PLACE one of rc, err.rc, err, body, match, off, and VALUE one CBOR value written as
//   an integer from -18446744073709551616 to 18446744073709551615, a float (2.0), true, false,
//   null, "text" (no escapes), big:HEX and -big:HEX (the bignums of tags 2 and 3 around the
//   bytes HEX), [VALUE,...] and {KEY:VALUE,...} with bare text keys.
// Nothing for any other text.
std::optional<SmpMalformed> parse_smp_malformed(std::string_view text);

// The upload request at offset `at` is answered `times` times with the offset `answer`, as a
// server does that did not keep the chunk (`answer` equal to `at`: it asks for the same chunk
// again) or lost what it held past `answer` (smaller: it asks the host to go back, to the start
// for 0); it drops what it held from `answer` on. Later requests at `at` are served as usual.
// A server may do so at several offsets (VirtualDfuFaults::ask_again), each played on its own.
struct AskAgain {
  std::uint64_t at = 0;
  std::uint64_t answer = 0;
  int times = 1;
  bool operator==(const AskAgain&) const = default;
};
// "AT:ANSWER[:TIMES]" (decimal numbers; TIMES at least 1), the form the adapter programs take;
// nothing for any other text.
std::optional<AskAgain> parse_ask_again(std::string_view text);

// The reply to one kind of request (the steps of SmpRefusal) carries, beside its fields, a
// "pad" byte string of `bytes` bytes: a reply longer than a host may take.
struct LongReply {
  SmpRefusal::Step step = SmpRefusal::Step::upload;
  std::size_t bytes = 0;
  bool operator==(const LongReply&) const = default;
};
// "STEP:BYTES" (as in upload:5000), STEP as in parse_smp_refusal; nothing for any other text.
std::optional<LongReply> parse_long_reply(std::string_view text);

// One upload request left neither served nor answered, as by a server that hangs on it: the one
// at offset `at`, or without `at` the one that would complete the image (its last chunk). The
// host then waits for that reply, a moment at which a test can stop it and know that whatever
// the server receives later was sent after that.
struct SilentUpload {
  std::optional<std::uint64_t> at;
  bool operator==(const SilentUpload&) const = default;
};
// "upload:OFFSET" (a decimal number) or "upload:last"; nothing for any other text.
std::optional<SilentUpload> parse_silent_upload(std::string_view text);
// A step's name as in parse_smp_refusal (state, upload, test, confirm, erase, reset, echo).
std::optional<SmpRefusal::Step> parse_smp_step(std::string_view text);
// The requests a server received, as its log shows them: their kinds named as parse_smp_step
// takes them, in order and apart by commas, a run of requests of one kind (the chunks of an
// upload, a request sent again) as one ("upload,state,test,reset").
std::string smp_request_log(std::span<const SmpRefusal::Step> requests);

// A request as the server takes it, for a log kept as it comes: its kind, for an upload request
// its offset and the bytes of data it carries, and when its first byte arrived.
struct SmpRequestSeen {
  SmpRefusal::Step step = SmpRefusal::Step::upload;
  std::optional<std::uint64_t> off;
  std::size_t len = 0;
  std::chrono::steady_clock::time_point began;
};
// "smp KIND[ off=OFFSET len=BYTES] from=NANOSECONDS t=NANOSECONDS": the line the adapter programs
// print for each request they take when asked to (--trace-requests): when its first byte arrived
// (`seen.began`) and when the server took it whole (`at`), on the steady clock (the clock's
// count since its epoch, which every process of the machine shares), so that a test can tell
// what came after a moment it took on the same clock.
std::string smp_trace_line(const SmpRequestSeen& seen, std::chrono::steady_clock::time_point at);

// What the secondary slot holds when the server starts: an image whose upload the server
// verified, pending a test boot (as a run leaves it whose reset failed, or a test mark without
// a reset) or only staged.
struct StagedImage {
  core::Bytes image;
  bool pending = false;
  bool operator==(const StagedImage&) const = default;
};
// The image of the file at `path` (its bytes as they are), staged or pending; nothing when the
// file cannot be read.
std::optional<StagedImage> staged_image_from_file(const std::string& path, bool pending);

struct VirtualDfuFaults {
  std::chrono::milliseconds reply_delay{0};
  int drop_replies = 0;          // the next n replies are never sent
  int wrong_seq_replies = 0;     // the next n replies carry another sequence number (and the right
                                 // reply follows them)
  std::size_t notify_piece = 0;  // replies cut into notifications of this size (0: whole)
  bool stuck_offset = false;     // upload replies never advance "off"
  std::uint8_t erase_rc = 0;     // "rc" of an erase reply; with 0 the second slot is emptied
  // How an OS reset is taken: answered with rc 0, then the link drops (the reboot); the link
  // drops before any answer; answered with rc 10 (busy), no reboot; neither answer nor reboot.
  enum class Reset { reboots, reboots_unanswered, refuses, ignores };
  Reset reset = Reset::reboots;
  std::optional<SmpRefusal> refuse;
  // An upload refusal spares the requests before this offset: the adapter takes the image's
  // start into the slot and refuses the rest (0: every upload request is refused).
  std::uint64_t refuse_upload_from = 0;
  std::optional<SmpMalformed> malformed;
  // Every reply's header carries the protocol version 2 bits (0x08) beside its operation.
  bool version2_header = false;
  // The version text that image state gives the active image: a device's own text, which may
  // hold anything.
  std::string active_version = "0.7.2";
  // The reply to the upload's last chunk says "match": false, as an adapter whose digest of the
  // received image differs from the one the first chunk announced; the image is kept all the
  // same, so that a host that goes on can mark it.
  bool mismatch = false;
  // A reset boots an image marked for test, as MCUboot's test swap does: it becomes the active,
  // unconfirmed image of slot 0 (until a confirmation), and the second slot is empty; at the
  // reset after, an image still unconfirmed gives way to the one it replaced, which runs again,
  // confirmed. An image marked for good (a confirmation with its hash) boots the same way,
  // confirmed, for good. Off: a reset leaves the slots as they were, the image pending. The
  // adapter programs boot at a reset unless told otherwise (--no-boot-on-reset).
  bool boot_on_reset = false;
  std::optional<LateReply> late_last_reply;
  std::vector<AskAgain> ask_again;
  std::optional<LongReply> long_reply;
  // Requests of this kind are neither served nor answered, as by a server that hangs on them.
  std::optional<SmpRefusal::Step> silent;
  // Requests of this kind are served as usual, and their answer is never sent: a server that
  // took the request (a test mark applied) and whose answer was lost.
  std::optional<SmpRefusal::Step> unanswered;
  std::optional<SilentUpload> silent_upload;
  // Read when the first request comes.
  std::optional<StagedImage> staged;
};

// An MCUboot image for tests: a 32-byte header, `body` bytes of image and a TLV area with the
// image's SHA-256.
core::Bytes make_mcuboot_image(std::size_t body);

// make_mcuboot_image(20000) as a cut download or a wrong header leaves it, and the refusal that
// names what is wrong: the TLV area cut (its last 10 bytes missing), an image size of 10 in the
// header while 20,000 bytes follow, and a header size of 0.
struct BrokenImage {
  std::string why;
  core::Bytes bytes;
  std::string refusal;  // "Invalid image (…)"
};
std::vector<BrokenImage> broken_mcuboot_images();

// The adapter's MCUboot SMP server with its two image slots, apart from the road its frames take
// (the BLE SMP characteristic, or SmpData frames of the USB vendor channel). It reads SMP
// requests from the bytes it is fed, in any cut, and returns the reply frames. As the server of
// MCUboot devices does: the last upload reply carries no "match"; a request whose "off" is not
// the one it expects is answered with the offset it expects; a secondary slot pending a boot
// (a test or a permanent mark) is in use, so an upload into it and its erase are refused with
// rc 6 and change nothing; a confirmation without a hash is refused (rc 6) while a boot is
// pending, and otherwise confirms the running image (rc 0, also when it is confirmed already).
class McubootSmpServer {
 public:
  explicit McubootSmpServer(const VirtualDfuFaults& faults);
  // The replies to the whole requests that `bytes` (which arrived at `arrived`) completes;
  // `on_reset` runs when an OS reset reboots the adapter, after its answer if it has one.
  std::vector<core::Bytes> feed(std::span<const std::uint8_t> bytes, const std::function<void()>& on_reset = {},
                                std::chrono::steady_clock::time_point arrived = std::chrono::steady_clock::now());

  // The adapter starts again of its own (a reboot other than an OS reset over SMP, a power
  // cycle): its bootloader takes the slots as at a reset.
  void restart();

  const core::Bytes& secondary_slot() const { return upload_; }
  // The hash of the active image in slot 0, and whether it is confirmed.
  const core::Bytes& active_hash() const { return primary_hash_; }
  bool active_confirmed() const { return primary_confirmed_; }
  bool pending() const { return pending_; }
  bool confirmed() const { return confirmed_; }
  int resets() const { return resets_; }
  // Upload requests served, the repeated ones included.
  int uploads() const { return uploads_; }
  // Every request received, by kind, in order: the refused and the unanswered ones too (one of
  // a kind the server does not know is not listed).
  const std::vector<SmpRefusal::Step>& requests() const { return requests_; }
  // Called with each request that requests() lists, as it is taken (before it is served).
  std::function<void(const SmpRequestSeen&)> on_request;

 private:
  // Whether `req`, an upload request, is the one faults_.silent_upload leaves unanswered.
  bool silent_upload(const std::map<std::string, core::cbor::CborValue>& req) const;
  // Whether `req`, an upload request, is the one at offset `at`, or without it the one that
  // would complete the image.
  bool upload_request_at(std::optional<std::uint64_t> at, const std::map<std::string, core::cbor::CborValue>& req) const;
  // The slots as faults_.staged has them, once, before the first request.
  void take_staged();
  // What the bootloader does as the adapter starts again (faults_.boot_on_reset).
  void boot();
  void empty_second_slot();

  const VirtualDfuFaults& faults_;
  int uploads_ = 0;
  std::vector<SmpRefusal::Step> requests_;
  core::Bytes rx_;
  std::chrono::steady_clock::time_point rx_began_;  // when the first byte of rx_ arrived
  core::Bytes upload_;
  std::uint64_t expected_len_ = 0;
  std::optional<std::array<std::uint8_t, 32>> upload_sha_;
  bool upload_ok_ = false;
  core::Bytes slot_hash_;  // what image state reports and test/confirm must name
  bool pending_ = false;
  bool confirmed_ = false;
  core::Bytes primary_hash_;
  bool primary_confirmed_ = true;
  std::optional<core::Bytes> replaced_;  // the image a test boot replaced, until one is kept
  int resets_ = 0;
  std::optional<core::Bytes> held_;  // the late reply, until an upload request comes again
  bool late_played_ = false;
  bool started_ = false;
  std::vector<AskAgain> asked_for_;
  std::vector<int> asked_again_;  // how often each of asked_for_ was played
};

class VirtualDfuAdapter final : public FakeDevice {
 public:
  explicit VirtualDfuAdapter(std::string address = "C0:FF:EE:00:00:DF", VirtualDfuFaults faults = {});

  std::string id() const override { return address_; }
  platform::ble::PeripheralProperties advertisement() const override;
  std::vector<platform::ble::Service> gatt_services() const override;
  void on_connect(std::shared_ptr<FakeLink> link) override { link_ = link; }
  void on_disconnect() override { link_.reset(); }
  platform::ble::BackendResult<core::Bytes> on_read(const core::Uuid&) override;
  platform::ble::BackendResult<void> on_write(const core::Uuid& characteristic, core::Bytes value,
                                              platform::ble::WriteType type, ArrivalTime arrived) override;
  void on_subscription(const core::Uuid&, bool) override {}

  VirtualDfuFaults& faults() { return faults_; }
  const core::Bytes& secondary_slot() const { return smp_.secondary_slot(); }
  bool pending() const { return smp_.pending(); }
  bool confirmed() const { return smp_.confirmed(); }
  int resets() const { return smp_.resets(); }
  int uploads() const { return smp_.uploads(); }
  const std::vector<SmpRefusal::Step>& requests() const { return smp_.requests(); }
  // Called with each SMP request as it is taken (McubootSmpServer::on_request).
  void on_request(std::function<void(const SmpRequestSeen&)> f) { smp_.on_request = std::move(f); }
  // The longest single write the host made on the SMP characteristic.
  std::size_t largest_write() const { return largest_write_; }

 private:
  void send(core::Bytes frame, std::chrono::steady_clock::time_point arrived);
  std::size_t largest_write_ = 0;

  std::string address_;
  VirtualDfuFaults faults_;
  // Weak: the link owns this device, and a strong pointer back would keep both alive.
  std::weak_ptr<FakeLink> link_;
  McubootSmpServer smp_{faults_};
};

}  // namespace zv::testkit
