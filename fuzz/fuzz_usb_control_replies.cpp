// The USB control client's exchanges over the adapter's vendor channel with replies that the
// input changes: the virtual USB adapter of the test kit answers every request as the firmware
// does, and each transfer it sends is passed on, dropped, cut, changed or preceded by a frame of
// the input's making. Run through the client's frame loops (status, session key, control
// signal, role switch, SMP) and its table reads (the macro table, the Joy-Con 2 mapping and the
// v7 table in chunks, status, family and IMU records). Each operation ends, with its record, an
// error or its time limit; never a hang or a fault.
//
// Input: an operation byte per operation (up to 4), then for each transfer the adapter sends, an
// edit byte: 0 passes it on, 1 drops it, 2 cuts it (length byte), 3 flips a byte (position byte,
// mask byte), 4 puts a frame before it (kind byte, sequence flag: the request's or another,
// payload: length byte and bytes), 5 replaces its payload (length byte and bytes), keeping its
// kind and sequence number. Once the input is used up, transfers pass unchanged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <zv/core/async.hpp>
#include <zv/core/fatal.hpp>
#include <zv/device_ondrel/usb_control.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>
#include <zv/device_ondrel/usb_macro.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_usb.hpp>
#include <zv/protocol/smp.hpp>
#include <zv/testkit/usb_fake.hpp>
#include <zv/testkit/virtual_usb_adapter.hpp>

#include "support/input.hpp"

namespace uc = zv::device_ondrel::usb_control;
namespace op = zv::device_ondrel::operations;
namespace pj = zv::protocol::jc2;
namespace ou = zv::protocol::ondrel_usb;
namespace ch = zv::usb::ondrel_usb_channel;
using ou::UsbMessageKind;
using zv::core::Bytes;

namespace {

constexpr std::uint8_t vendor_out = 0x03;
// Replies that are sent come within a few turns of the loop; a reply the input dropped is
// waited for this long.
constexpr auto limit = std::chrono::milliseconds(4);

// The host's side of the adapter's port, and the channel under the client: what the adapter
// sends goes through the input's edits to the client's subscribers.
class Link final : public ch::DeviceBackend,
                   public zv::testkit::FakeUsbPort,
                   public std::enable_shared_from_this<Link> {
 public:
  Link(asio::any_io_executor ex, std::shared_ptr<zv::testkit::VirtualUsbAdapter> adapter)
      : ex_(std::move(ex)), adapter_(std::move(adapter)) {}

  void start(zv::fuzz::Input* in) { in_ = in; }

  asio::awaitable<std::expected<void, ch::BackendError>> send(Bytes bytes) override {
    if (auto f = ou::decode_frame(bytes)) last_seq_ = f->request_id;
    adapter_->on_out(vendor_out, std::move(bytes));
    co_return std::expected<void, ch::BackendError>{};
  }
  ch::InboundReceiver subscribe() override { return inbound_.subscribe(); }
  std::size_t max_frame_size() const override { return ch::max_transfer; }
  asio::awaitable<void> close() override { co_return; }

  void to_host(Bytes transfer) override {
    if (!in_ || in_->empty()) return deliver(std::move(transfer));
    switch (in_->in_range<int>(0, 5)) {
      case 0:
        return deliver(std::move(transfer));
      case 1:
        return;
      case 2:
        transfer.resize(std::min<std::size_t>(transfer.size(), in_->number<std::uint8_t>()));
        return deliver(std::move(transfer));
      case 3: {
        const auto at = in_->number<std::uint8_t>();
        const auto mask = in_->number<std::uint8_t>();
        if (!transfer.empty()) transfer[at % transfer.size()] ^= mask;
        return deliver(std::move(transfer));
      }
      case 4: {
        const auto kind = in_->number<std::uint8_t>();
        const auto seq = in_->flag() ? last_seq_ : last_seq_ + in_->number<std::uint8_t>();
        const auto payload = in_->sized_bytes(255);
        deliver(raw_frame(kind, seq, payload));
        return deliver(std::move(transfer));
      }
      default: {
        const auto payload = in_->sized_bytes(255);
        auto f = ou::decode_frame(transfer);
        if (!f) return deliver(std::move(transfer));
        return deliver(raw_frame(static_cast<std::uint8_t>(f->kind), f->request_id, payload));
      }
    }
  }
  void later(std::function<void()> work) override { asio::post(ex_, std::move(work)); }

 private:
  // A frame of any kind byte: encoded as an Ack, then its kind byte (and checksum) rewritten.
  static Bytes raw_frame(std::uint8_t kind, std::uint32_t seq, const std::vector<std::uint8_t>& payload) {
    auto bytes = ou::encode_frame({.kind = UsbMessageKind::Ack, .flags = 0, .request_id = seq, .payload = payload});
    if (!bytes) return {};
    Bytes out(bytes->begin(), bytes->end());
    if (auto kind_ok = ou::kind_from_byte(kind)) {
      auto again = ou::encode_frame({.kind = *kind_ok, .flags = 0, .request_id = seq, .payload = payload});
      if (again) out.assign(again->begin(), again->end());
    }
    return out;
  }
  void deliver(Bytes transfer) {
    if (transfer.empty() || transfer.size() > ch::max_transfer) return;
    (void)inbound_.send({std::chrono::steady_clock::now(), std::make_shared<const Bytes>(std::move(transfer)), 0});
  }

  asio::any_io_executor ex_;
  std::shared_ptr<zv::testkit::VirtualUsbAdapter> adapter_;
  zv::core::Broadcast<ch::InboundTransfer> inbound_{ch::inbound_capacity};
  zv::fuzz::Input* in_ = nullptr;
  std::uint32_t last_seq_ = 0;
};

// A keyboard report that holds "a", as a control signal carries one.
constexpr std::array<std::uint8_t, 8> held_a{0, 0, 4, 0, 0, 0, 0, 0};

template <class T>
void ended(const zv::device_ondrel::DeviceResult<T>& r) {
  if (!r && r.error().message().empty()) zv::core::fatal("usb control fuzz: a failure without words");
}

asio::awaitable<void> run(uc::UsbControlClient& client, zv::fuzz::Input& in) {
  uc::UsbExchange exchange(client);
  for (int i = 0; i < 4 && !in.empty(); ++i) {
    switch (in.in_range<int>(0, 12)) {
      case 0: ended(co_await uc::transact(client, limit)); break;
      case 1: ended(co_await uc::read_session_key(client, limit)); break;
      case 2: ended(co_await uc::send_control_signal(client, 1, held_a, limit)); break;
      case 3: {
        std::vector<std::uint8_t> peripheral_role{1};
        ended(co_await uc::acknowledged(client, UsbMessageKind::RoleSwitch, std::move(peripheral_role), limit));
        break;
      }
      case 4: {
        const auto request = zv::protocol::smp::build_image_state_read(0);
        auto r = co_await uc::smp_transact(limit, client, request);
        ended(r);
        if (r && (r->size() < 8 || r->size() != 8 + (std::size_t{(*r)[2]} << 8 | (*r)[3])))
          zv::core::fatal("usb control fuzz: an SMP response of another length than its header's");
        break;
      }
      case 5: ended(co_await uc::read_macro_config(client, limit)); break;
      // The Joy-Con 2 reads, as `ondrel jc2` makes them: the operations over the USB carrier.
      case 6: ended(co_await op::read_mapping(exchange, limit)); break;
      case 7: ended(co_await op::read_mapping_v7(exchange, limit)); break;
      case 8: ended(co_await op::jc2_status(exchange, limit)); break;
      case 9: ended(co_await op::jc2_families(exchange, limit)); break;
      case 10: ended(co_await op::imu_settings<pj::ImuGestureConfig>(exchange, limit)); break;
      case 11: ended(co_await op::imu_settings<pj::ImuAimConfig>(exchange, limit)); break;
      default: ended(co_await op::imu_settings<pj::ImuMouseConfig>(exchange, limit)); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  asio::io_context io;
  // An adapter of its own: one kept for every input would keep every request it was sent.
  const auto adapter = std::make_shared<zv::testkit::VirtualUsbAdapter>();
  auto link = std::make_shared<Link>(io.get_executor(), adapter);
  adapter->on_open(link);
  zv::fuzz::Input in(data, size);
  link->start(&in);
  uc::UsbControlClient client(link);
  const bool done = zv::core::run_to_end_for(io, run(client, in), std::chrono::seconds(5));
  adapter->on_close();
  if (!done) zv::core::fatal("usb control fuzz: an exchange hangs");
  return 0;
}
