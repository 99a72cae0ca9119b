// The system's USB host through libusb-1.0, loaded with dlopen on the first USB operation so
// that commands without USB neither load it nor need it installed. The library's header gives
// the types only; every call goes through the table of function pointers below.
#include <dlfcn.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <zv/core/async.hpp>
#include <zv/platform/usb.hpp>

namespace zv::platform::usb {
namespace {

// How long one blocking IN transfer waits before it looks at the cancel flag again, and how
// long an OUT transfer may take before it counts as failed (a device that stopped reading).
constexpr unsigned in_poll_ms = 100;
constexpr unsigned out_limit_ms = 5000;

struct Api {
  void* so = nullptr;
  libusb_context* ctx = nullptr;
  int (*init)(libusb_context**) = nullptr;
  ssize_t (*get_device_list)(libusb_context*, libusb_device***) = nullptr;
  void (*free_device_list)(libusb_device**, int) = nullptr;
  int (*get_device_descriptor)(libusb_device*, libusb_device_descriptor*) = nullptr;
  std::uint8_t (*get_bus_number)(libusb_device*) = nullptr;
  int (*get_port_numbers)(libusb_device*, std::uint8_t*, int) = nullptr;
  int (*open)(libusb_device*, libusb_device_handle**) = nullptr;
  void (*close)(libusb_device_handle*) = nullptr;
  int (*get_string_descriptor_ascii)(libusb_device_handle*, std::uint8_t, unsigned char*, int) = nullptr;
  int (*get_active_config_descriptor)(libusb_device*, libusb_config_descriptor**) = nullptr;
  void (*free_config_descriptor)(libusb_config_descriptor*) = nullptr;
  int (*claim_interface)(libusb_device_handle*, int) = nullptr;
  int (*release_interface)(libusb_device_handle*, int) = nullptr;
  int (*bulk_transfer)(libusb_device_handle*, unsigned char, unsigned char*, int, int*, unsigned) = nullptr;
  int (*clear_halt)(libusb_device_handle*, unsigned char) = nullptr;
  const char* (*strerror)(int) = nullptr;
  libusb_device* (*ref_device)(libusb_device*) = nullptr;
  void (*unref_device)(libusb_device*) = nullptr;
};

template <class F>
bool bind(void* so, F& slot, const char* name) {
  slot = reinterpret_cast<F>(::dlsym(so, name));
  return slot != nullptr;
}

// The loaded library, or why it could not be loaded; tried once per process.
const std::expected<Api*, std::string>& api() {
  static const std::expected<Api*, std::string> loaded = []() -> std::expected<Api*, std::string> {
    void* so = ::dlopen("libusb-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!so) {
      const char* e = ::dlerror();
      return std::unexpected("cannot load libusb-1.0: " + std::string(e ? e : "unknown error"));
    }
    static Api a;
    a.so = so;
    const bool ok = bind(so, a.init, "libusb_init") && bind(so, a.get_device_list, "libusb_get_device_list") &&
                    bind(so, a.free_device_list, "libusb_free_device_list") &&
                    bind(so, a.get_device_descriptor, "libusb_get_device_descriptor") &&
                    bind(so, a.get_bus_number, "libusb_get_bus_number") &&
                    bind(so, a.get_port_numbers, "libusb_get_port_numbers") && bind(so, a.open, "libusb_open") &&
                    bind(so, a.close, "libusb_close") &&
                    bind(so, a.get_string_descriptor_ascii, "libusb_get_string_descriptor_ascii") &&
                    bind(so, a.get_active_config_descriptor, "libusb_get_active_config_descriptor") &&
                    bind(so, a.free_config_descriptor, "libusb_free_config_descriptor") &&
                    bind(so, a.claim_interface, "libusb_claim_interface") &&
                    bind(so, a.release_interface, "libusb_release_interface") &&
                    bind(so, a.bulk_transfer, "libusb_bulk_transfer") && bind(so, a.clear_halt, "libusb_clear_halt") &&
                    bind(so, a.strerror, "libusb_strerror") &&
                    bind(so, a.ref_device, "libusb_ref_device") && bind(so, a.unref_device, "libusb_unref_device");
    if (!ok) return std::unexpected("libusb-1.0 lacks a function this program needs: " + std::string(::dlerror()));
    const int rc = a.init(&a.ctx);
    if (rc != 0) return std::unexpected("libusb initialisation failed: " + std::string(a.strerror(rc)));
    return &a;
  }();
  return loaded;
}

std::string error_text(const Api& a, int rc) { return a.strerror(rc); }

UsbError usb_error(const Api& a, int rc) {
  using K = UsbError::Kind;
  const auto kind = [rc] {
    switch (rc) {
      case LIBUSB_ERROR_ACCESS: return K::access;
      case LIBUSB_ERROR_BUSY: return K::busy;
      case LIBUSB_ERROR_NOT_FOUND: return K::not_found;
      case LIBUSB_ERROR_NO_DEVICE: return K::no_device;
      default: return K::other;
    }
  }();
  return UsbError{error_text(a, rc), kind};
}

TransferError transfer_error(int rc) {
  using K = TransferError::Kind;
  switch (rc) {
    case LIBUSB_ERROR_INTERRUPTED: return {K::Cancelled, rc};
    case LIBUSB_ERROR_PIPE: return {K::Stall, rc};
    case LIBUSB_ERROR_NO_DEVICE: return {K::Disconnected, rc};
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_OVERFLOW: return {K::Fault, rc};
    case LIBUSB_ERROR_INVALID_PARAM:
    case LIBUSB_ERROR_NOT_SUPPORTED: return {K::InvalidArgument, rc};
    default: return {K::Other, rc};
  }
}

std::string bus_id(const Api& a, libusb_device* d) {
  std::uint8_t ports[8];
  const int n = a.get_port_numbers(d, ports, 8);
  std::string id = std::to_string(a.get_bus_number(d));
  for (int i = 0; i < n; ++i) id += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
  return id;
}

std::optional<std::string> string_descriptor(const Api& a, libusb_device_handle* h, std::uint8_t index) {
  if (!h || index == 0) return std::nullopt;
  unsigned char buf[256];
  const int n = a.get_string_descriptor_ascii(h, index, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// The descriptors of one device; its strings only when the device can be opened.
DeviceEntry describe(const Api& a, libusb_device* d) {
  DeviceEntry e;
  e.bus_id = bus_id(a, d);
  libusb_device_descriptor dd{};
  if (a.get_device_descriptor(d, &dd) == 0) {
    e.vendor_id = dd.idVendor;
    e.product_id = dd.idProduct;
    e.device_release = dd.bcdDevice;
    libusb_device_handle* h = nullptr;
    if (a.open(d, &h) == 0) {
      e.manufacturer = string_descriptor(a, h, dd.iManufacturer);
      e.product = string_descriptor(a, h, dd.iProduct);
      e.serial_number = string_descriptor(a, h, dd.iSerialNumber);
      a.close(h);
    }
  }
  libusb_config_descriptor* c = nullptr;
  if (a.get_active_config_descriptor(d, &c) == 0) {
    for (int i = 0; i < c->bNumInterfaces; ++i) {
      const auto& itf = c->interface[i];
      if (itf.num_altsetting < 1) continue;
      const auto& s = itf.altsetting[0];
      e.interfaces.push_back({s.bInterfaceNumber, s.bInterfaceClass, s.bInterfaceSubClass, s.bInterfaceProtocol});
    }
    a.free_config_descriptor(c);
  }
  return e;
}

class LibusbDevice final : public Device, public std::enable_shared_from_this<LibusbDevice> {
 public:
  LibusbDevice(Api& a, libusb_device* d, libusb_device_handle* h) : a_(a), dev_(d), h_(h) {}
  ~LibusbDevice() override {
    for (int n : claimed_) a_.release_interface(h_, n);
    a_.close(h_);
    a_.unref_device(dev_);
  }

  asio::awaitable<UsbResult<void>> claim_interface(std::uint8_t number) override {
    auto self = shared_from_this();
    auto job = [self, number] { return self->a_.claim_interface(self->h_, number); };
    auto rc = co_await core::run_blocking(std::move(job));
    if (!rc) co_return std::unexpected(UsbError{rc.error().message()});
    if (*rc != 0) co_return std::unexpected(usb_error(a_, *rc));
    claimed_.push_back(number);
    co_return UsbResult<void>{};
  }

  asio::awaitable<UsbResult<std::vector<AltSetting>>> active_configuration() override {
    libusb_config_descriptor* c = nullptr;
    const int rc = a_.get_active_config_descriptor(dev_, &c);
    if (rc == LIBUSB_ERROR_NOT_FOUND) co_return std::unexpected(UsbError{"device is not configured"});
    if (rc != 0) co_return std::unexpected(UsbError{error_text(a_, rc)});
    std::vector<AltSetting> out;
    for (int i = 0; i < c->bNumInterfaces; ++i) {
      const auto& itf = c->interface[i];
      for (int k = 0; k < itf.num_altsetting; ++k) {
        const auto& s = itf.altsetting[k];
        AltSetting alt{s.bInterfaceNumber, s.bAlternateSetting, {}};
        for (int j = 0; j < s.bNumEndpoints; ++j)
          alt.endpoints.push_back({s.endpoint[j].bEndpointAddress,
                                   static_cast<TransferType>(s.endpoint[j].bmAttributes & 0x03)});
        out.push_back(std::move(alt));
      }
    }
    a_.free_config_descriptor(c);
    co_return out;
  }

  asio::awaitable<TransferResult<void>> bulk_out(std::uint8_t endpoint, core::Bytes data) override {
    auto self = shared_from_this();
    auto job = [self, endpoint, data = std::move(data)]() mutable { return self->write_all(endpoint, data); };
    auto r = co_await core::run_blocking(std::move(job));
    if (!r) co_return std::unexpected(TransferError{TransferError::Kind::Cancelled});
    co_return std::move(*r);
  }

  asio::awaitable<TransferResult<core::Bytes>> bulk_in(std::uint8_t endpoint, std::size_t length) override {
    auto self = shared_from_this();
    auto job = [self, endpoint, length]() -> TransferResult<core::Bytes> {
      core::Bytes buf(length);
      bool stall_cleared = false;
      for (;;) {
        if (self->cancelled_.load()) return std::unexpected(TransferError{TransferError::Kind::Cancelled});
        int moved = 0;
        int rc = self->a_.bulk_transfer(self->h_, endpoint, buf.data(), static_cast<int>(buf.size()), &moved,
                                        in_poll_ms);
        // What the transfer moved before a halt is the read's (libusb counts it with the stall):
        // a retry into the same buffer would write over it. The endpoint is cleared for the next
        // read all the same, whichever stall of this read it is.
        if (rc == LIBUSB_ERROR_PIPE && moved > 0) {
          (void)self->clear_stall(endpoint);
          rc = 0;
        } else if (rc == LIBUSB_ERROR_PIPE && !stall_cleared) {
          stall_cleared = true;
          rc = self->clear_stall(endpoint);
          if (rc == 0) continue;
        }
        if (rc == LIBUSB_ERROR_TIMEOUT && moved == 0) continue;
        if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT) return std::unexpected(transfer_error(rc));
        buf.resize(static_cast<std::size_t>(moved));
        return buf;
      }
    };
    auto r = co_await core::run_blocking(std::move(job));
    if (!r) co_return std::unexpected(TransferError{TransferError::Kind::Cancelled});
    co_return std::move(*r);
  }

  void cancel_in() override { cancelled_ = true; }

 private:
  // A halted endpoint is cleared once per transfer before the stall counts as its failure: the
  // device may have halted it over one bad packet. Returns the stall, or why the clear failed,
  // or 0 when the endpoint runs again.
  int clear_stall(std::uint8_t endpoint) {
    const int rc = a_.clear_halt(h_, endpoint);
    if (rc == 0) return 0;
    return rc == LIBUSB_ERROR_NO_DEVICE ? rc : LIBUSB_ERROR_PIPE;
  }

  // libusb may move less than asked in one transfer ("not all of the data may have been
  // written"): the rest goes in further transfers until all of it is out, the device stops taking
  // it within the limit, or a transfer fails.
  TransferResult<void> write_all(std::uint8_t endpoint, core::Bytes& data) {
    std::size_t sent = 0;
    bool stall_cleared = false;
    while (sent < data.size()) {
      int moved = 0;
      int rc = a_.bulk_transfer(h_, endpoint, data.data() + sent, static_cast<int>(data.size() - sent), &moved,
                                out_limit_ms);
      sent += static_cast<std::size_t>(std::max(moved, 0));
      if (rc == LIBUSB_ERROR_PIPE && !stall_cleared) {
        stall_cleared = true;
        rc = clear_stall(endpoint);
        if (rc == 0) continue;
      }
      if (rc != 0) return std::unexpected(transfer_error(rc));
      // A transfer that succeeded without moving a byte would repeat forever.
      if (moved <= 0 && sent < data.size()) return std::unexpected(TransferError{TransferError::Kind::Fault});
    }
    return {};
  }

  Api& a_;
  libusb_device* dev_;
  libusb_device_handle* h_;
  std::vector<int> claimed_;
  std::atomic<bool> cancelled_{false};
};

class LibusbBackend final : public Backend {
 public:
  asio::awaitable<UsbResult<std::vector<DeviceEntry>>> devices() override {
    auto job = []() -> UsbResult<std::vector<DeviceEntry>> {
      const auto& a = api();
      if (!a) return std::unexpected(UsbError{a.error()});
      libusb_device** list = nullptr;
      const ssize_t n = (*a)->get_device_list((*a)->ctx, &list);
      if (n < 0) return std::unexpected(UsbError{error_text(**a, static_cast<int>(n))});
      std::vector<DeviceEntry> out;
      for (ssize_t i = 0; i < n; ++i) out.push_back(describe(**a, list[i]));
      (*a)->free_device_list(list, 1);
      return out;
    };
    auto r = co_await core::run_blocking(std::move(job));
    if (!r) co_return std::unexpected(UsbError{r.error().message()});
    co_return std::move(*r);
  }

  asio::awaitable<UsbResult<std::shared_ptr<Device>>> open(const DeviceEntry& entry) override {
    auto job = [id = entry.bus_id]() -> UsbResult<std::shared_ptr<Device>> {
      const auto& a = api();
      if (!a) return std::unexpected(UsbError{a.error()});
      Api& api = **a;
      libusb_device** list = nullptr;
      const ssize_t n = api.get_device_list(api.ctx, &list);
      if (n < 0) return std::unexpected(UsbError{error_text(api, static_cast<int>(n))});
      libusb_device* found = nullptr;
      for (ssize_t i = 0; i < n && !found; ++i)
        if (bus_id(api, list[i]) == id) found = api.ref_device(list[i]);
      api.free_device_list(list, 1);
      if (!found) return std::unexpected(UsbError{"no device at " + id, UsbError::Kind::no_device});
      libusb_device_handle* h = nullptr;
      const int rc = api.open(found, &h);
      if (rc != 0) {
        api.unref_device(found);
        return std::unexpected(usb_error(api, rc));
      }
      return std::make_shared<LibusbDevice>(api, found, h);
    };
    auto r = co_await core::run_blocking(std::move(job));
    if (!r) co_return std::unexpected(UsbError{r.error().message()});
    co_return std::move(*r);
  }
};

}  // namespace

std::shared_ptr<Backend> make_libusb_backend() { return std::make_shared<LibusbBackend>(); }

}  // namespace zv::platform::usb
