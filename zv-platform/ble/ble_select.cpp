// Which Bluetooth stack a program talks to: the one ZENTRAVOKE_BLE_BACKEND names, else the
// system stack. There is no process-wide backend: the program's context chooses one and hands
// it to whatever needs it; tests hand in their own.
#include <cstdlib>
#include <string_view>

#include <zv/platform/ble.hpp>
#include <zv/platform/ble_virtual.hpp>

namespace zv::platform::ble {
namespace {

// A stack that cannot be used: every operation fails with the reason, so a mistyped choice is
// reported at the first Bluetooth operation instead of silently reaching the system stack.
class UnusableCentral final : public Central {
 public:
  explicit UnusableCentral(std::string why) : why_(std::move(why)) {}
  asio::awaitable<BackendResult<std::vector<std::shared_ptr<Adapter>>>> adapters() override {
    co_return std::unexpected(BleBackendError{why_});
  }

 private:
  std::string why_;
};

class UnusableGattServer final : public GattServer {
 public:
  explicit UnusableGattServer(std::string why) : why_(std::move(why)) {}
  asio::awaitable<BackendResult<void>> publish(LocalService, GattServerHandlers) override {
    co_return std::unexpected(BleBackendError{why_});
  }
  asio::awaitable<BackendResult<void>> start_advertising(AdvertisementData) override {
    co_return std::unexpected(BleBackendError{why_});
  }
  asio::awaitable<BackendResult<void>> stop_advertising() override { co_return std::unexpected(BleBackendError{why_}); }
  asio::awaitable<BackendResult<void>> notify(core::Uuid, core::Bytes) override {
    co_return std::unexpected(BleBackendError{why_});
  }
  asio::awaitable<void> stop() override { co_return; }

 private:
  std::string why_;
};

class UnusableBackend final : public BleBackend {
 public:
  explicit UnusableBackend(std::string why) : why_(std::move(why)) {}
  std::shared_ptr<Central> central() override { return std::make_shared<UnusableCentral>(why_); }
  std::shared_ptr<GattServer> gatt_server() override { return std::make_shared<UnusableGattServer>(why_); }

 private:
  std::string why_;
};

}  // namespace

std::shared_ptr<BleBackend> default_ble_backend(asio::any_io_executor ex) {
  const char* v = std::getenv("ZENTRAVOKE_BLE_BACKEND");
  const std::string_view choice = v ? v : "";
  if (choice.empty()) return make_linux_ble_backend(std::move(ex));
  constexpr std::string_view virtual_prefix = "virtual:";
  if (choice.starts_with(virtual_prefix) && choice.size() > virtual_prefix.size())
    return make_virtual_ble_backend(std::string(choice.substr(virtual_prefix.size())));
  return std::make_shared<UnusableBackend>("unknown Bluetooth backend in ZENTRAVOKE_BLE_BACKEND: \"" +
                                           std::string(choice) +
                                           "\" (leave it unset for the system stack, or use virtual:<socket path>)");
}

}  // namespace zv::platform::ble
