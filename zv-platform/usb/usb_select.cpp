// Which USB host this process talks to: the one ZENTRAVOKE_USB_BACKEND names, else the system's.
#include <cstdlib>
#include <string_view>

#include <zv/platform/usb.hpp>

namespace zv::platform::usb {
namespace {

// A host that cannot be used: every operation fails with the reason, so a mistyped choice is
// reported at the first USB operation instead of silently reaching the system's devices.
class UnusableBackend final : public Backend {
 public:
  explicit UnusableBackend(std::string why) : why_(std::move(why)) {}
  asio::awaitable<UsbResult<std::vector<DeviceEntry>>> devices() override {
    co_return std::unexpected(UsbError{why_});
  }
  asio::awaitable<UsbResult<std::shared_ptr<Device>>> open(const DeviceEntry&) override {
    co_return std::unexpected(UsbError{why_});
  }

 private:
  std::string why_;
};

}  // namespace

std::string TransferError::message() const {
  switch (kind) {
    case Kind::Cancelled: return "transfer was cancelled";
    case Kind::Stall: return "endpoint stalled";
    case Kind::Disconnected: return "device disconnected";
    case Kind::Fault: return "hardware fault or protocol violation";
    case Kind::InvalidArgument: return "invalid or unsupported argument";
    case Kind::Other: break;
  }
  return "unknown (" + std::to_string(code) + ")";
}

std::shared_ptr<Backend> default_usb_backend() {
  const char* v = std::getenv("ZENTRAVOKE_USB_BACKEND");
  const std::string_view choice = v ? v : "";
  if (choice.empty()) return make_libusb_backend();
  constexpr std::string_view virtual_prefix = "virtual:";
  if (choice.starts_with(virtual_prefix) && choice.size() > virtual_prefix.size())
    return make_virtual_usb_backend(std::string(choice.substr(virtual_prefix.size())));
  return std::make_shared<UnusableBackend>("unknown USB backend in ZENTRAVOKE_USB_BACKEND: \"" + std::string(choice) +
                                           "\" (leave it unset for the system's USB, or use virtual:<socket path>)");
}

}  // namespace zv::platform::usb
