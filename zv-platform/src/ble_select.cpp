// Which Bluetooth stack this process talks to: one installed by a test or program, else the
// system stack.
#include <mutex>

#include <zv/platform/ble.hpp>

namespace zv::platform::ble {
namespace {

std::mutex installed_mutex;
std::shared_ptr<BleBackend> installed;

}  // namespace

void install_ble_backend(std::shared_ptr<BleBackend> backend) {
  std::lock_guard lk(installed_mutex);
  installed = std::move(backend);
}

std::shared_ptr<BleBackend> default_ble_backend(asio::any_io_executor ex) {
  {
    std::lock_guard lk(installed_mutex);
    if (installed) return installed;
  }
  return make_linux_ble_backend(std::move(ex));
}

}  // namespace zv::platform::ble
