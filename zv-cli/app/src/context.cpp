#include <zv/cli/app/context.hpp>

#include <utility>

#include <zv/api/client.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/platform/ble.hpp>
#include <zv/platform/hid.hpp>
#include <zv/platform/usb.hpp>

namespace zv::cli::app {

Context::Context(asio::any_io_executor executor, bool json, std::string command_path)
    : executor_(std::move(executor)), out_(json), command_path_(std::move(command_path)) {}

Context::~Context() = default;

config::ConfigStore& Context::config() {
  return *lazy(config_, [] { return std::make_unique<config::ConfigStore>(config::ConfigStore::load()); });
}

zv::api::client::ApiClient* Context::cloud() {
  return lazy(cloud_,
              [&]() -> std::unique_ptr<zv::api::client::ApiClient> {
                auto client = zv::cli::app::cloud_errors::api_client_for_current(config().config);
                if (!client) return nullptr;
                return std::make_unique<zv::api::client::ApiClient>(std::move(*client));
              })
      ->get();
}

std::shared_ptr<zv::platform::ble::BleBackend> Context::ble() {
  return lazy(ble_, [&] { return zv::platform::ble::default_ble_backend(executor_); });
}

std::shared_ptr<zv::platform::hid::HidBackend> Context::hid() {
  return lazy(hid_, [] { return zv::platform::hid::make_hidraw_backend(); });
}

std::shared_ptr<zv::platform::usb::Backend> Context::usb() {
  return lazy(usb_, [] { return zv::platform::usb::default_usb_backend(); });
}

int Context::not_available() const {
  zv::cli::app::output::write_line_stderr("zentravoke: '" + command_path_ + "' is not available in this build");
  return 1;
}

void Context::set_config(std::unique_ptr<config::ConfigStore> store) { config_ = std::move(store); }

void Context::set_ble(std::shared_ptr<zv::platform::ble::BleBackend> backend) { ble_ = std::move(backend); }
void Context::set_voice(VoiceMaker maker) { voice_maker_ = std::move(maker); }
void Context::set_hid(std::shared_ptr<zv::platform::hid::HidBackend> backend) { hid_ = std::move(backend); }
void Context::set_usb(std::shared_ptr<zv::platform::usb::Backend> backend) { usb_ = std::move(backend); }

}  // namespace zv::cli::app
