// The BLE firmware update's replies as the adapter notifies them: SMP frames of any length and
// contents, cut into notifications of any size (some on another characteristic), reassembled
// by the DFU client's reader (take_smp_frame, receive_smp_response) over a few requests on one
// link, the bytes one reply leaves over kept for the next. Each request ends, with the reply of
// its own sequence number, an error or the end of the link; never a hang or a fault.
//
// Input: per write of the client, a byte for how many frames answer it (0..3), each frame a kind
// byte (0: the request's header with the body's true length, 1: the same with the next two bytes
// as length, 2: raw bytes), a length byte and the body; then the notifications: a byte per
// piece (low 7 bits + 1 bytes, the high bit: on another characteristic) until the frames' bytes
// are all sent. The link drops once the input is used up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <zv/ble/constants.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/core/fatal.hpp>
#include <zv/protocol/smp.hpp>

#include "support/input.hpp"
#include "support/scratch.hpp"
#include "support/scripted_peripheral.hpp"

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

// What answers one request frame; false once the input is used up.
bool answer(zv::fuzz::Input& in, const Bytes& request, std::vector<pb::Notification>& out) {
  if (in.empty()) return false;
  const auto h = smp::decode_header(request);
  Bytes stream;
  for (auto frames = in.in_range<int>(0, 3); frames > 0; --frames) {
    const auto kind = in.in_range<int>(0, 2);
    std::uint16_t len = 0;
    if (kind == 1) len = in.number<std::uint16_t>();
    const auto body = in.sized_bytes(255);
    if (kind == 0) len = static_cast<std::uint16_t>(body.size());
    if (kind != 2) {
      // A reply: the request's group, id and sequence number, op + 1.
      const std::uint8_t op = h ? static_cast<std::uint8_t>(h->op + 1) : 1;
      const std::uint16_t group = h ? h->group : 0;
      stream.insert(stream.end(), {op, 0, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len),
                                   static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group),
                                   h ? h->seq : std::uint8_t{0}, h ? h->id : std::uint8_t{0}});
    }
    stream.insert(stream.end(), body.begin(), body.end());
  }
  for (std::size_t at = 0; at < stream.size();) {
    const auto piece = in.number<std::uint8_t>();
    const std::size_t n = std::min<std::size_t>(stream.size() - at, (piece & 0x7f) + 1u);
    // Another characteristic of the service: its notifications are not replies.
    const auto ch = (piece & 0x80) ? k::handshake_service_uuid() : k::smp_char_uuid();
    out.push_back({ch, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                             stream.begin() + static_cast<std::ptrdiff_t>(at + n))});
    at += n;
  }
  return !in.empty();
}

asio::awaitable<void> run(std::shared_ptr<pb::Peripheral> peripheral) {
  auto client = dfu::DfuClient::create(std::move(peripheral));
  auto opened = co_await dfu::open_smp(client);
  if (!opened) zv::core::fatal("smp fuzz: the SMP characteristic does not open");
  // Image state read, an upload piece, the reset: the requests an update makes.
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t seq = client.seq;
    std::optional<dfu::SmpRequestBody> body;
    if (i % 2 == 1) body = dfu::SmpRequestBody{{"off", zv::core::cbor::CborValue::unsigned_integer(0)}};
    // Every reply is already notified when the reader starts: no time limit is waited out.
    auto reply = co_await dfu::smp_transact(client, std::chrono::nanoseconds(0), i % 2 ? 2 : 0,
                                            static_cast<std::uint16_t>(i == 3 ? 0 : 1), static_cast<std::uint8_t>(i == 3 ? 5 : 0),
                                            std::move(body));
    if (reply && reply->seq != seq) zv::core::fatal("smp fuzz: a reply of another request");
    if (reply) (void)dfu::check_smp_rc(reply->body);
    if (client.rx_buffer.size() > 8 + dfu::max_reply_body + 128)
      zv::core::fatal("smp fuzz: the reader holds more than a reply");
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
  zv::fuzz::Input in(data, size);
  const pb::Service service{.uuid = k::smp_service_uuid(), .primary = true, .characteristics = {smp_char()}};
  auto peripheral = std::make_shared<zv::fuzz::ScriptedPeripheral>(
      std::vector<pb::Service>{service},
      [&in](const pb::Characteristic&, const Bytes& value, std::vector<pb::Notification>& out) {
        return answer(in, value, out);
      });
  zv::fuzz::run_exchanges([&] { return run(peripheral); }, "smp fuzz");
  return 0;
}
