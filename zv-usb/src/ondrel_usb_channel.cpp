#include <zv/usb/ondrel_usb_channel.hpp>

#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

namespace zv::usb::ondrel_usb_channel {

namespace pu = zv::platform::usb;
using K = BackendError::Kind;

namespace {

std::unexpected<BackendError> fail(K kind, std::string text) { return std::unexpected(BackendError{.kind = kind, .text = std::move(text)}); }

// A refused claim, said as what it is: only the device's refusal of this user is a permission
// problem; an interface another program or a kernel driver holds, one the device lacks and a
// device gone in the meantime are not.
std::unexpected<BackendError> claim_refused(std::uint8_t number, const pu::UsbError& e) {
  using UK = pu::UsbError::Kind;
  const std::string n = std::to_string(number);
  switch (e.kind) {
    case UK::access: return fail(K::PermissionDenied, "failed to claim interface " + n + ": " + e.text);
    case UK::busy:
      return fail(K::Backend, "interface " + n + " is busy: another program or a kernel driver has claimed it (" +
                                  e.text + ")");
    case UK::not_found: return fail(K::NotFound, "the device has no interface " + n + " (" + e.text + ")");
    case UK::no_device:
      return fail(K::Disconnected, "the device went away before interface " + n + " was claimed (" + e.text + ")");
    case UK::other: break;
  }
  return fail(K::Backend, "failed to claim interface " + n + ": " + e.text);
}

// Why the reader ended, as its receivers hear it.
BackendError reader_failure(const pu::TransferError& e) {
  using TK = pu::TransferError::Kind;
  if (e.kind == TK::Cancelled) return BackendError{.kind = K::Canceled};
  return BackendError{.kind = e.kind == TK::Disconnected ? K::Disconnected : K::Backend,
                      .text = "bulk IN transfer failed: " + e.message()};
}

}  // namespace

// The reader task's end, awaited by close(), and why it ended.
struct OndrelUsbChannel::ReaderState {
  core::Notify done;
  bool finished = false;  // guarded by the channel's reader-handle lock once taken
  mutable std::mutex m;
  std::optional<BackendError> failure;  // guarded by m; set before the broadcast closes
};

std::optional<std::uint8_t> OndrelUsbChannel::vendor_interface(const pu::DeviceEntry& entry) {
  for (const auto& i : entry.interfaces)
    if (i.class_code == 0xFF && i.subclass == 0xA1 && i.protocol == 0x01) return i.number;
  for (const auto& i : entry.interfaces)
    if (i.class_code == 0xFF) return i.number;
  return std::nullopt;
}

OndrelUsbChannel::OndrelUsbChannel(std::shared_ptr<pu::Device> device, std::uint8_t out_ep, std::uint8_t in_ep)
    : device_(std::move(device)), out_ep_(out_ep), in_ep_(in_ep) {}

OndrelUsbChannel::~OndrelUsbChannel() {
  // A channel dropped without close(): its reader must not wait for the device forever.
  if (reader_) device_->cancel_in();
}

asio::awaitable<std::expected<std::shared_ptr<OndrelUsbChannel>, BackendError>> OndrelUsbChannel::open(
    pu::Backend& host, const pu::DeviceEntry& entry) {
  const auto number = vendor_interface(entry);
  if (!number) co_return fail(K::NotFound, "no vendor-class (0xFF) interface found on Ondrel device");
  auto device = co_await host.open(entry);
  if (!device) co_return fail(K::Backend, "failed to open USB device: " + device.error().text);
  auto claimed = co_await (*device)->claim_interface(*number);
  if (!claimed) co_return claim_refused(*number, claimed.error());
  auto config = co_await (*device)->active_configuration();
  if (!config) co_return fail(K::Backend, "failed to get active configuration: " + config.error().text);
  std::optional<std::uint8_t> out_ep, in_ep;
  for (const auto& alt : *config) {
    if (alt.interface_number != *number) continue;
    for (const auto& ep : alt.endpoints) {
      if (ep.type != pu::TransferType::Bulk) continue;
      auto& slot = ep.is_in() ? in_ep : out_ep;
      if (!slot) slot = ep.address;
    }
  }
  if (!out_ep) co_return fail(K::NotFound, "no bulk OUT endpoint found on vendor interface");
  if (!in_ep) co_return fail(K::NotFound, "no bulk IN endpoint found on vendor interface");
  std::shared_ptr<OndrelUsbChannel> ch(new OndrelUsbChannel(std::move(*device), *out_ep, *in_ep));
  ch->reader_ = std::make_shared<ReaderState>();
  ch->ended_ = ch->reader_;
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, read_loop(ch->device_, ch->in_ep_, ch->inbound_, ch->reader_), asio::detached);
  co_return ch;
}

asio::awaitable<void> OndrelUsbChannel::read_loop(std::shared_ptr<pu::Device> device, std::uint8_t in_ep,
                                                  core::Broadcast<InboundTransfer> tx,
                                                  std::shared_ptr<ReaderState> state) {
  for (;;) {
    auto r = co_await device->bulk_in(in_ep, max_transfer);
    if (!r) {
      // Nothing more will come: the receivers waiting now, and those that subscribe later, hear
      // why at once instead of waiting out their deadlines.
      {
        std::lock_guard lk(state->m);
        state->failure = reader_failure(r.error());
      }
      tx.close();
      break;
    }
    if (r->empty()) continue;
    InboundTransfer item{std::chrono::steady_clock::now(), std::make_shared<const core::Bytes>(std::move(*r)), 0};
    // Nobody subscribed at this moment: the item is lost, reception goes on.
    (void)tx.send(std::move(item));
  }
  state->done.notify_one();
}

std::optional<BackendError> OndrelUsbChannel::failure() const {
  if (!ended_) return std::nullopt;
  std::lock_guard lk(ended_->m);
  return ended_->failure;
}

asio::awaitable<std::expected<void, BackendError>> OndrelUsbChannel::send(core::Bytes bytes) {
  auto guard = co_await writer_.lock();
  if (!guard) co_return fail(K::Canceled, "");
  auto r = co_await device_->bulk_out(out_ep_, std::move(bytes));
  if (!r) co_return fail(K::Backend, "bulk OUT transfer failed: " + r.error().message());
  co_return std::expected<void, BackendError>{};
}

asio::awaitable<void> OndrelUsbChannel::close() {
  auto guard = co_await reader_handle_.lock();
  if (!guard) co_return;
  auto state = std::exchange(reader_, nullptr);
  if (!state) co_return;
  device_->cancel_in();
  (void)co_await state->done.wait();
}

}  // namespace zv::usb::ondrel_usb_channel
