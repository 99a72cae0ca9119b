// The system Bluetooth stack. BlueZ is not reached yet: the central reports no adapter and the
// GATT server refuses to publish, so every command fails with the link layer's "no adapter"
// error instead of hanging.
#include <zv/platform/ble.hpp>

namespace zv::platform::ble {
namespace {

constexpr const char* no_adapter = "no Bluetooth adapter";

class LinuxCentral final : public Central {
 public:
  asio::awaitable<BackendResult<std::vector<std::shared_ptr<Adapter>>>> adapters() override {
    co_return std::vector<std::shared_ptr<Adapter>>{};
  }
};

class LinuxGattServer final : public GattServer {
 public:
  asio::awaitable<BackendResult<void>> publish(LocalService, GattServerHandlers) override {
    co_return std::unexpected(BleBackendError{no_adapter});
  }
  asio::awaitable<BackendResult<void>> start_advertising(AdvertisementData) override {
    co_return std::unexpected(BleBackendError{no_adapter});
  }
  asio::awaitable<BackendResult<void>> stop_advertising() override { co_return BackendResult<void>{}; }
  asio::awaitable<BackendResult<void>> notify(const core::Uuid&, std::span<const std::uint8_t>) override {
    co_return std::unexpected(BleBackendError{no_adapter});
  }
  asio::awaitable<void> stop() override { co_return; }
};

class LinuxBackend final : public BleBackend {
 public:
  std::shared_ptr<Central> central() override { return std::make_shared<LinuxCentral>(); }
  std::shared_ptr<GattServer> gatt_server() override { return std::make_shared<LinuxGattServer>(); }
};

}  // namespace

std::shared_ptr<BleBackend> make_linux_ble_backend(asio::any_io_executor) {
  return std::make_shared<LinuxBackend>();
}

}  // namespace zv::platform::ble
