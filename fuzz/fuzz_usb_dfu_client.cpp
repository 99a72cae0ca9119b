// The USB firmware update client with the adapter's SMP replies over the vendor channel: the
// operations of `UsbDfuClient` (the image-state list, the upload of an image of any size, the
// test mark, the confirmation, the reset), each SMP request answered, once its slices are all
// sent, by frames of the input's making (SMP replies of any body, the refusal forms among them,
// cut into transfers of any size; replies to another request; refusals of the channel; frames
// of any kind). Each operation ends, with its value, an error or its time limit; never a hang
// or a fault. An upload ends with success only once a reply named the image's end, and a
// refusal (a non-zero rc in either form; for an upload also "match": false) taken for the reply
// of any operation ends it with an error at once: nothing follows it but, after an upload's,
// the erase of the secondary slot.
//
// Input: the image (a byte: its size in 32-byte steps) and the chunk size (a byte, 64 + 4 times
// it); an operation byte per operation (up to 4: 0 list, 1 upload, 2 mark, 3 confirm, 4 reset);
// then per SMP request, a byte for how many frames answer it (0..3), each a kind byte (0: an SMP
// reply of the request with a body of support/smp_replies.hpp, cut into transfers by piece
// bytes (low 7 bits + 1 bytes each) until it is all sent; 1: the same reply with another
// sequence number of the channel; 2: a refusal of the channel: length byte and payload; 3: a
// frame of any kind byte: kind byte, length byte and payload). Once the input is used up, no
// request is answered.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>
#include <zv/core/async_broadcast.hpp>
#include <zv/core/fatal.hpp>
#include <zv/device_ondrel/dfu.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/protocol/ondrel_usb.hpp>
#include <zv/protocol/smp.hpp>

#include "support/input.hpp"
#include "support/smp_replies.hpp"

namespace ddfu = zv::device_ondrel::dfu;
namespace uc = zv::device_ondrel::usb_control;
namespace ou = zv::protocol::ondrel_usb;
namespace smp = zv::protocol::smp;
namespace ch = zv::usb::ondrel_usb_channel;
using ou::UsbMessageKind;
using zv::core::Bytes;

namespace {

struct Script {
  zv::fuzz::Input in;
  std::uint64_t total = 0;
  bool end_named = false;      // a reply of an upload request named the image's end
  bool refusal_taken = false;  // the reply the client certainly took refused
  bool upload_refused = false;  // that reply was an upload request's
  bool erase_sent = false;      // the one request that may follow an upload's refusal: the slot's erase
};

// The adapter's side of the vendor channel: SMP requests are gathered from their slices and
// answered as the input says.
class Adapter final : public ch::DeviceBackend {
 public:
  explicit Adapter(Script& script) : script_(script) {}

  asio::awaitable<std::expected<void, ch::BackendError>> send(Bytes bytes) override {
    auto f = ou::decode_frame(bytes);
    if (f && f->kind == UsbMessageKind::SmpData) {
      request_.insert(request_.end(), f->payload.begin(), f->payload.end());
      last_seq_ = f->request_id;
      if (request_.size() >= 8 && request_.size() >= 8 + (std::size_t{request_[2]} << 8 | request_[3])) {
        answer();
        request_.clear();
      }
    }
    co_return std::expected<void, ch::BackendError>{};
  }
  ch::InboundReceiver subscribe() override { return inbound_.subscribe(); }
  std::size_t max_frame_size() const override { return ch::max_transfer; }
  asio::awaitable<void> close() override { co_return; }

 private:
  void deliver(UsbMessageKind kind, std::uint32_t seq, std::span<const std::uint8_t> payload) {
    auto bytes = ou::encode_frame({.kind = kind, .flags = 0, .request_id = seq, .payload = {payload.begin(), payload.end()}});
    if (!bytes || bytes->size() > ch::max_transfer) return;
    (void)inbound_.send({std::chrono::steady_clock::now(), std::make_shared<const Bytes>(bytes->begin(), bytes->end()), 0});
  }

  void answer() {
    const auto h = smp::decode_header(request_);
    const bool upload = h && h->group == 1 && h->id == 1;
    // After an upload's refusal the client sends one request more, the erase of what it left in
    // the slot; after any other refusal nothing.
    if (script_.refusal_taken) {
      const bool erase = h && h->group == 1 && h->id == 5;
      if (!script_.upload_refused || !erase || script_.erase_sent)
        zv::core::fatal("usb dfu fuzz: a request sent after a refusal");
      script_.erase_sent = true;
    }
    auto& in = script_.in;
    if (in.empty()) return;
    std::uint64_t chunk_end = 0;
    if (upload) {
      if (auto body = smp::decode_body(std::span(request_).subspan(8)))
        if (const auto* off = body->find("off"))
          if (const auto* data = body->find("data"))
            if (const auto* n = off->get_if<zv::core::cbor::CborInteger>(); n && n->to_u64())
              if (const auto* b = data->get_if<zv::core::cbor::CborBytes>()) chunk_end = *n->to_u64() + b->size();
    }
    bool first_own = true;
    for (auto frames = in.in_range<int>(0, 3); frames > 0; --frames) {
      const auto kind = in.in_range<int>(0, 3);
      if (kind == 2) {
        deliver(UsbMessageKind::Nack, last_seq_, in.sized_bytes(8));
        first_own = false;
        continue;
      }
      if (kind == 3) {
        const auto byte = in.number<std::uint8_t>();
        const auto payload = in.sized_bytes(64);
        if (auto k = ou::kind_from_byte(byte)) deliver(*k, last_seq_ + (in.flag() ? 0 : 1), payload);
        first_own = false;
        continue;
      }
      const bool own = kind == 0;
      const auto body = zv::fuzz::smp_reply_body(in, chunk_end);
      if (own && upload && body.off == script_.total) script_.end_named = true;
      if (own && first_own && !script_.refusal_taken && (body.refusal || (upload && body.mismatch))) {
        script_.refusal_taken = true;
        script_.upload_refused = upload;
      }
      if (own) first_own = false;
      Bytes reply{static_cast<std::uint8_t>(h ? h->op + 1 : 1), 0, static_cast<std::uint8_t>(body.bytes.size() >> 8),
                  static_cast<std::uint8_t>(body.bytes.size()), static_cast<std::uint8_t>(h ? h->group >> 8 : 0),
                  static_cast<std::uint8_t>(h ? h->group : 0), h ? h->seq : std::uint8_t{0}, h ? h->id : std::uint8_t{0}};
      reply.insert(reply.end(), body.bytes.begin(), body.bytes.end());
      const auto seq = own ? last_seq_ : last_seq_ + 1;
      for (std::size_t at = 0; at < reply.size();) {
        const std::size_t n = std::min<std::size_t>(reply.size() - at, (in.number<std::uint8_t>() & 0x7f) + 1u);
        deliver(UsbMessageKind::SmpResponse, seq, std::span(reply).subspan(at, n));
        at += n;
      }
    }
  }

  Script& script_;
  zv::core::Broadcast<ch::InboundTransfer> inbound_{ch::inbound_capacity};
  Bytes request_;
  std::uint32_t last_seq_ = 0;
};

// An operation's end: words for a failure, and a failure when the reply it took refused.
template <class T>
void ended(const zv::device_ondrel::DeviceResult<T>& r, const Script& script) {
  if (!r && r.error().message().empty()) zv::core::fatal("usb dfu fuzz: a failure without words");
  if (r && script.refusal_taken) zv::core::fatal("usb dfu fuzz: an operation done with a refusal for its reply");
}

asio::awaitable<void> run(uc::UsbControlClient& control, Script& script, std::size_t chunk) {
  ddfu::UsbDfuClient client(control, chunk);
  // A request left unanswered is waited for this long.
  constexpr auto limit = std::chrono::milliseconds(2);
  client.limits = {.query = limit, .first_chunk = limit, .chunk = limit, .reset = limit, .erase = limit};
  const std::array<std::uint8_t, 32> hash{};
  Bytes image(static_cast<std::size_t>(script.total));
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
  for (int i = 0; i < 4 && !script.in.empty(); ++i) {
    script.refusal_taken = script.upload_refused = script.erase_sent = false;
    switch (script.in.in_range<int>(0, 4)) {
      case 0: ended(co_await client.list_images(), script); break;
      case 1: {
        script.end_named = false;
        std::uint64_t last = 0;
        auto done = co_await client.upload(image, [&](std::uint64_t offset, std::uint64_t total) {
          // The adapter may ask for a chunk again or send the upload back: progress need not advance.
          if (total != script.total || offset > total) zv::core::fatal("usb dfu fuzz: progress past the image");
          last = offset;
        });
        ended(done, script);
        if (done && (!script.end_named || last != script.total)) zv::core::fatal("usb dfu fuzz: an upload done short of its end");
        break;
      }
      case 2: ended(co_await client.mark_test(hash), script); break;
      case 3: ended(co_await client.confirm(), script); break;
      default: ended(co_await client.reset(), script); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  Script script{zv::fuzz::Input(data, size)};
  script.total = 32 * (script.in.number<std::uint8_t>() + std::uint64_t{1});
  const std::size_t chunk = 64 + 4 * std::size_t{script.in.number<std::uint8_t>()};
  asio::io_context io;
  auto adapter = std::make_shared<Adapter>(script);
  uc::UsbControlClient control(adapter);
  if (!zv::core::run_to_end_for(io, run(control, script, chunk), std::chrono::seconds(5)))
    zv::core::fatal("usb dfu fuzz: an operation hangs");
  return 0;
}
