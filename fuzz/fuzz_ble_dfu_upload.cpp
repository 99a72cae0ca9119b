// The BLE firmware upload with the adapter's replies to its chunks: `upload_image` on an image of
// any size and a link of any frame budget, each chunk request answered by SMP frames of any
// shape (an offset, the image's true progress or any number, the refusal forms of the SMP
// replies, a last reply with "match", raw bodies, replies of another sequence number) cut into
// notifications of any size (some on another characteristic). The upload ends, with success,
// an error or the end of the link; never a hang or a fault. It ends with success only once a
// reply named the image's end, and a refusal (a non-zero rc in either form, "match": false)
// that it took ends it at once: no chunk follows it, only the erase of the secondary slot, after
// at most one image state read (which may end it without the erase: a slot pending its boot).
//
// Input: the image (a byte: its size in 16-byte steps, filled with a pattern), the frame budget
// (two bytes, 0..1023); then per chunk request, a byte for how many frames answer it (0..3),
// each a kind byte (0: a reply of the request with a body of support/smp_replies.hpp, 1: the
// same with another sequence number, 2: raw bytes: length byte and bytes) and its bytes; then the notifications: a byte per piece (low 7 bits + 1 bytes,
// the high bit: on another characteristic) until the frames' bytes are all sent. The link drops
// once the input is used up.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zv/ble/constants.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/core/fatal.hpp>
#include <zv/protocol/smp.hpp>

#include "support/input.hpp"
#include "support/scratch.hpp"
#include "support/scripted_peripheral.hpp"
#include "support/smp_replies.hpp"

namespace dfu = zv::ble::dfu;
namespace k = zv::ble::constants;
namespace pb = zv::platform::ble;
namespace smp = zv::protocol::smp;
using zv::core::Bytes;

namespace {

pb::Characteristic smp_char() {
  return {.uuid = k::smp_char_uuid(), .service_uuid = k::smp_service_uuid(),
          .properties = pb::prop_write_without_response | pb::prop_notify, .descriptors = {}};
}

struct Script {
  zv::fuzz::Input in;
  std::uint64_t total = 0;
  bool end_named = false;      // a reply named the image's end
  bool refusal_taken = false;  // the reply the upload certainly took was a refusal
  // What may follow a refusal: an image state read (once, before anything else: the refusal of
  // a first request may be a slot pending its boot), and the erase of the secondary slot.
  int state_reads = 0;
  bool erase_sent = false;
  // Every answer so far was one whole reply of its request and nothing else (or nothing at
  // all): no bytes wait for the next request, whose first reply is then certainly the one the
  // upload reads.
  bool clean = true;
};

// What answers one chunk request; false once the input is used up.
bool answer(Script& script, const Bytes& request, std::vector<pb::Notification>& out) {
  const auto h = smp::decode_header(request);
  const bool state_read = h && h->group == 1 && h->id == 0 && h->op == 0;
  const bool erase = h && h->group == 1 && h->id == 5;
  if (state_read && (++script.state_reads > 1 || script.erase_sent))
    zv::core::fatal("upload fuzz: the image state read again, or after the erase");
  if (erase) {
    if (script.erase_sent) zv::core::fatal("upload fuzz: the slot erased twice");
    script.erase_sent = true;
  }
  // After a refusal the upload sends no chunk: only the state read and the erase may follow.
  if (script.refusal_taken && !state_read && !erase) zv::core::fatal("upload fuzz: a chunk sent after a refusal");
  auto& in = script.in;
  if (in.empty()) return false;
  auto parsed = dfu::parse_smp_frame(request);
  std::uint64_t chunk_end = 0;
  if (parsed) {
    const auto off = dfu::cbor_map_get_int(parsed->body, "off");
    const auto data = parsed->body.find("data");
    if (off && data != parsed->body.end())
      if (const auto* b = data->second.get_if<zv::core::cbor::CborBytes>()) chunk_end = static_cast<std::uint64_t>(*off) + b->size();
  }
  Bytes stream;
  // Whether the frames so far are whole replies, so that the first of the request's own is
  // certainly the one the upload reads.
  bool aligned = script.clean, first_own = true;
  const auto count = in.in_range<int>(0, 3);
  int own_replies = 0;
  const bool taken_before = script.refusal_taken;
  for (auto frames = count; frames > 0; --frames) {
    const auto kind = in.in_range<int>(0, 2);
    if (kind == 2) {
      const auto raw = in.sized_bytes(255);
      stream.insert(stream.end(), raw.begin(), raw.end());
      aligned = false;
      continue;
    }
    const bool own = kind == 0;
    const auto reply = zv::fuzz::smp_reply_body(in, chunk_end);
    // A reply of another sequence number may be the one a later request takes (one sent ahead
    // of its request, or the request's retry).
    if (reply.off == script.total) script.end_named = true;
    const bool refusal = reply.refusal || reply.mismatch;
    const auto& b = reply.bytes;
    const std::uint8_t seq = h ? static_cast<std::uint8_t>(h->seq + (own ? 0 : 1)) : 0;
    const std::uint16_t group = h ? h->group : 0;
    const std::uint16_t len = static_cast<std::uint16_t>(b.size());
    stream.insert(stream.end(), {std::uint8_t{3}, 0, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len),
                                 static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group), seq,
                                 h ? h->id : std::uint8_t{0}});
    stream.insert(stream.end(), b.begin(), b.end());
    if (own && first_own && aligned && refusal) script.refusal_taken = true;
    if (own) first_own = false;
    own_replies += own ? 1 : 0;
  }
  bool elsewhere = false;
  for (std::size_t at = 0; at < stream.size();) {
    const auto piece = in.number<std::uint8_t>();
    const std::size_t n = std::min<std::size_t>(stream.size() - at, (piece & 0x7f) + 1u);
    elsewhere |= (piece & 0x80) != 0;
    const auto ch = (piece & 0x80) ? k::handshake_service_uuid() : k::smp_char_uuid();
    out.push_back({ch, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                             stream.begin() + static_cast<std::ptrdiff_t>(at + n))});
    at += n;
  }
  // A piece lost to another characteristic leaves the reply unread: nothing was taken for sure.
  if (elsewhere) script.refusal_taken = taken_before;
  // Bytes left over once stay in the reader's buffer: only an answer of nothing keeps it clean.
  if (count > 0) script.clean = script.clean && count == 1 && own_replies == 1 && !elsewhere;
  return !in.empty();
}

asio::awaitable<void> upload(Script& script, std::shared_ptr<pb::Peripheral> peripheral, Bytes image,
                             std::uint64_t budget) {
  auto client = dfu::DfuClient::create(std::move(peripheral));
  client.frame_budget = budget;
  auto opened = co_await dfu::open_smp(client);
  if (!opened) zv::core::fatal("upload fuzz: the SMP characteristic does not open");
  std::uint64_t last = 0;
  dfu::UploadProgress progress = [&](std::uint64_t done, std::uint64_t total) {
    if (total != script.total || done > total) zv::core::fatal("upload fuzz: progress past the image");
    last = done;
  };
  // Every reply is already notified when the upload reads it: a wait is only waited out by a
  // request left unanswered, and then at once.
  const dfu::UploadTiming timing{.first_wait = std::chrono::nanoseconds(0), .max_wait = std::chrono::nanoseconds(0),
                                 .request_wait = std::chrono::nanoseconds(0)};
  auto done = co_await dfu::upload_image(client, image, progress, timing);
  if (done && done->pending.kind != smp::PendingSecondary::Kind::none) {
    // The adapter refused the first request and its state shows the slot pending: nothing erased.
    if (script.state_reads != 1 || script.erase_sent)
      zv::core::fatal("upload fuzz: a pending slot found without its state read, or after the erase");
  } else if (done) {
    if (!script.end_named) zv::core::fatal("upload fuzz: an upload done that no reply finished");
    if (last != script.total) zv::core::fatal("upload fuzz: an upload done short of its end");
    if (script.refusal_taken) zv::core::fatal("upload fuzz: an upload done past a refusal");
  } else if (done.error().message().empty()) {
    zv::core::fatal("upload fuzz: a failure without words");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zv::fuzz::quiet_console(argc, argv);
  (void)zv::fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  Script script{zv::fuzz::Input(data, size)};
  Bytes image(16 * (script.in.number<std::uint8_t>() + std::size_t{1}));
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  script.total = image.size();
  const auto budget = script.in.in_range<std::uint64_t>(0, 1023);
  const pb::Service service{.uuid = k::smp_service_uuid(), .primary = true, .characteristics = {smp_char()}};
  auto peripheral = std::make_shared<zv::fuzz::ScriptedPeripheral>(
      std::vector<pb::Service>{service},
      [&script](const pb::Characteristic&, const Bytes& value, std::vector<pb::Notification>& out) {
        return answer(script, value, out);
      });
  zv::fuzz::run_exchanges([&] { return upload(script, peripheral, std::move(image), budget); }, "upload fuzz");
  return 0;
}
