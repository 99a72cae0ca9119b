/*
 * Stands in for a USB host whose devices are objects in memory. Opening one finds the present
 * entry by bus id and creates a shared port: the host's OUT data goes straight to the device
 * object, while the device's answers wait in the port's queue until an IN transfer fetches them.
 * Unplugging marks the entry absent and closes the queues of its open ports, which wakes a waiting
 * read. Faults are copied at the open, so they hold for that open's whole life.
 */
#include <zv/testkit/usb_fake.hpp>

#include <mutex>

#include <asio/post.hpp>
#include <asio/this_coro.hpp>

#include <zv/core/async_channel.hpp>

namespace zv::testkit {

namespace pu = zv::platform::usb;

namespace {

struct Plugged {
  std::shared_ptr<FakeUsbDevice> device;
  FakeUsbFaults faults;
  // Cleared by an unplug while the entry stays in the list. Plugging in again is a further
  // add_device.
  bool present = true;
};

// One open of a device: its queue of IN transfers, fed by the device through the port.
struct Opened : FakeUsbPort {
  explicit Opened(asio::any_io_executor ex) : ex(std::move(ex)) {
    auto [tx, rx] = core::make_channel<core::Bytes>(4096);
    in_tx = std::move(tx);
    in_rx = std::move(rx);
  }
  void to_host(core::Bytes transfer) override {
    // The result of the send is dropped: a device that answers after a cancel or an unplug is not
    // told that its transfer went nowhere.
    if (in_tx) (void)in_tx->send(std::move(transfer));
  }
  // Posted rather than called, so the work runs after the device's current call has returned to
  // the executor.
  void later(std::function<void()> work) override { asio::post(ex, std::move(work)); }
  asio::any_io_executor ex;
  std::optional<core::ChannelSender<core::Bytes>> in_tx;
  std::optional<core::ChannelReceiver<core::Bytes>> in_rx;
  std::string bus_id;
  std::mutex m;
  bool gone = false;
  bool cancelled = false;
};

// A refusal of the host as libusb words it.
pu::UsbError refusal(pu::UsbError::Kind kind) {
  using K = pu::UsbError::Kind;
  switch (kind) {
    case K::access: return {"Access denied (insufficient permissions)", kind};
    case K::busy: return {"Resource busy", kind};
    case K::not_found: return {"Entity not found", kind};
    case K::no_device: return {"No such device (it may have been disconnected)", kind};
    case K::other: break;
  }
  return {"Other error", K::other};
}

}  // namespace

struct FakeUsb::State {
  std::mutex m;
  std::vector<Plugged> devices;
  // Weak, so that the list does not keep an open alive after its device handle is gone; unplug
  // skips the expired ones.
  std::vector<std::weak_ptr<Opened>> opened;
  std::string listing_error;
};

namespace {

class FakeOpenedDevice final : public pu::Device {
 public:
  FakeOpenedDevice(std::shared_ptr<FakeUsbDevice> d, FakeUsbFaults f, std::shared_ptr<Opened> o)
      : d_(std::move(d)), f_(f), o_(std::move(o)) {
    // The device gets the port here and hears on_close from the destructor, so the two calls pair
    // up over the life of this object.
    d_->on_open(o_);
  }
  ~FakeOpenedDevice() override { d_->on_close(); }

  asio::awaitable<pu::UsbResult<void>> claim_interface(std::uint8_t number) override {
    if (f_.claim_fails) co_return std::unexpected(refusal(f_.claim_refusal));
    for (const auto& i : d_->entry().interfaces)
      if (i.number == number) co_return pu::UsbResult<void>{};
    co_return std::unexpected(refusal(pu::UsbError::Kind::not_found));
  }
  asio::awaitable<pu::UsbResult<std::vector<pu::AltSetting>>> active_configuration() override {
    if (f_.not_configured) co_return std::unexpected(pu::UsbError{"device is not configured"});
    co_return d_->configuration();
  }
  asio::awaitable<pu::TransferResult<void>> bulk_out(std::uint8_t endpoint, core::Bytes data) override {
    {
      // The lock covers the check alone and is released before the device's code runs, so that
      // code is free to use the port.
      std::lock_guard lk(o_->m);
      if (o_->gone) co_return std::unexpected(pu::TransferError{pu::TransferError::Kind::Disconnected});
    }
    d_->on_out(endpoint, std::move(data));
    co_return pu::TransferResult<void>{};
  }
  asio::awaitable<pu::TransferResult<core::Bytes>> bulk_in(std::uint8_t, std::size_t length) override {
    // Waits without the lock, since unplug and cancel_in need it to close the queue that ends this
    // wait.
    auto r = co_await o_->in_rx->recv();
    std::lock_guard lk(o_->m);
    // Checked before the cancel and before the received data: after an unplug even a transfer
    // already queued is reported as a disconnect.
    if (o_->gone) co_return std::unexpected(pu::TransferError{pu::TransferError::Kind::Disconnected});
    if (!r || o_->cancelled) co_return std::unexpected(pu::TransferError{pu::TransferError::Kind::Cancelled});
    // A transfer larger than the caller's buffer is a fault and is lost, not split: 64 bytes
    // against a length of 32 give no data.
    if (r->size() > length) co_return std::unexpected(pu::TransferError{pu::TransferError::Kind::Fault});
    co_return std::move(*r);
  }
  void cancel_in() override {
    std::lock_guard lk(o_->m);
    // Stays set, so later reads on this open are cancelled too; reading again takes a new open.
    o_->cancelled = true;
    if (o_->in_tx) o_->in_tx->close();
  }

 private:
  std::shared_ptr<FakeUsbDevice> d_;
  FakeUsbFaults f_;
  std::shared_ptr<Opened> o_;
};

}  // namespace

FakeUsb::FakeUsb() : st_(std::make_shared<State>()) {}
FakeUsb::~FakeUsb() = default;

asio::awaitable<pu::UsbResult<std::vector<pu::DeviceEntry>>> FakeUsb::devices() {
  std::lock_guard lk(st_->m);
  // The listing goes on failing until fail_listing is called with an empty text.
  if (!st_->listing_error.empty()) co_return std::unexpected(pu::UsbError{st_->listing_error});
  std::vector<pu::DeviceEntry> out;
  for (const auto& p : st_->devices)
    if (p.present) out.push_back(p.device->entry());
  co_return out;
}

asio::awaitable<pu::UsbResult<std::shared_ptr<pu::Device>>> FakeUsb::open(const pu::DeviceEntry& entry) {
  std::shared_ptr<FakeUsbDevice> device;
  FakeUsbFaults faults;
  {
    std::lock_guard lk(st_->m);
    for (const auto& p : st_->devices)
      if (p.present && p.device->entry().bus_id == entry.bus_id) {
        // The search does not stop at a match, so of two present devices with one bus id the one
        // added last is opened.
        device = p.device;
        faults = p.faults;
      }
  }
  if (!device) co_return std::unexpected(refusal(pu::UsbError::Kind::no_device));
  // Refused before a port exists, so the device sees neither on_open nor on_close.
  if (faults.open_fails) co_return std::unexpected(refusal(pu::UsbError::Kind::access));
  auto opened = std::make_shared<Opened>(co_await asio::this_coro::executor);
  opened->bus_id = entry.bus_id;
  {
    std::lock_guard lk(st_->m);
    st_->opened.push_back(opened);
  }
  co_return std::make_shared<FakeOpenedDevice>(device, faults, opened);
}

void FakeUsb::add_device(std::shared_ptr<FakeUsbDevice> device, FakeUsbFaults faults) {
  std::lock_guard lk(st_->m);
  st_->devices.push_back({std::move(device), faults});
}

void FakeUsb::unplug(const std::string& bus_id) {
  std::lock_guard lk(st_->m);
  for (auto& p : st_->devices)
    if (p.device->entry().bus_id == bus_id) p.present = false;
  for (auto& w : st_->opened) {
    auto o = w.lock();
    if (!o || o->bus_id != bus_id) continue;
    // Taken while the list's lock is held; code that needs both must keep this order, or two
    // threads could wait for each other.
    std::lock_guard ol(o->m);
    o->gone = true;
    if (o->in_tx) o->in_tx->close();
  }
}

void FakeUsb::fail_listing(std::string text) {
  std::lock_guard lk(st_->m);
  st_->listing_error = std::move(text);
}

}  // namespace zv::testkit
