#include <zv/cli/ble_session/dfu_tools.hpp>

#include <zv/ble/dfu.hpp>
#include <zv/cli/ble_link/dfu.hpp>
#include <zv/cli/ble_link/ondrel/dfu_control.hpp>
#include <zv/cli/ble_link/target.hpp>
#include <zv/core/json_cbor.hpp>
#include <zv/platform/ble.hpp>

#include <nlohmann/json.hpp>

namespace zv::cli::commands::ble::session {

namespace {

std::string text_of(const link::CmdError& e) { return e.cause.empty() ? e.message : e.message + ": " + e.cause; }

class BleDfuTools final : public LocalDfuTools {
 public:
  BleDfuTools(std::shared_ptr<zv::platform::ble::BleBackend> backend, app::config::ConfigStore& store)
      : backend_(std::move(backend)), store_(store) {}

  std::expected<void, std::string> image_info(const std::string& file) override {
    return outcome(link::image_info(file, zv::cli::app::output::Sink(false)));
  }
  asio::awaitable<std::expected<void, std::string>> state(std::string target) override {
    OptText named = std::move(target);
    auto r = co_await link::state(backend_, store_, std::move(named));
    co_return outcome(r);
  }
  asio::awaitable<std::expected<void, std::string>> reset(std::string target) override {
    OptText named = std::move(target);
    auto r = co_await link::reset(backend_, store_, std::move(named));
    co_return outcome(r);
  }
  asio::awaitable<std::expected<bool, std::string>> dfu_peripheral_visible(std::string target,
                                                                           std::chrono::milliseconds bound) override {
    auto adapter = co_await link::acquire_adapter(backend_);
    if (!adapter) co_return std::unexpected(text_of(adapter.error()));
    const auto secs = static_cast<std::uint64_t>(std::max<std::int64_t>(1, bound.count() / 1000));
    // The lookup ends its own discovery, found or not.
    auto found = co_await link::find_target_peripheral(backend_, std::move(target), secs);
    co_return found.has_value();
  }

 private:
  static std::expected<void, std::string> outcome(const link::CmdResult<void>& r) {
    if (!r) return std::unexpected(text_of(r.error()));
    return {};
  }

  std::shared_ptr<zv::platform::ble::BleBackend> backend_;
  app::config::ConfigStore& store_;
};

// The adapter in DFU Peripheral mode as the DFU line executor reaches it.
class CentralDfuPeripheral final : public DfuPeripheral {
 public:
  explicit CentralDfuPeripheral(link::PeripheralPtr p) : peripheral_(std::move(p)) {}
  asio::awaitable<std::expected<core::Bytes, link::CmdError>> exchange_control(std::chrono::milliseconds bound,
                                                                                 std::uint8_t command,
                                                                                 core::Bytes payload) override {
    co_return co_await link::exchange_dfu_control(peripheral_, command, std::move(payload), bound);
  }
  asio::awaitable<std::expected<nlohmann::json, std::string>> read_image_state() override {
    auto client = zv::ble::dfu::DfuClient::create(peripheral_);
    auto opened = co_await zv::ble::dfu::open_smp(client);
    if (!opened) co_return std::unexpected(opened.error().message());
    auto body = co_await zv::ble::dfu::read_image_state(client);
    if (!body) co_return std::unexpected(body.error().message());
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : *body) out[k] = core::json::cbor_value_to_json(v);
    co_return out;
  }

 private:
  link::PeripheralPtr peripheral_;
};

}  // namespace

std::shared_ptr<LocalDfuTools> make_ble_dfu_tools(std::shared_ptr<zv::platform::ble::BleBackend> backend,
                                                  app::config::ConfigStore& store) {
  return std::make_shared<BleDfuTools>(std::move(backend), store);
}

std::unique_ptr<DfuPeripheral> central_dfu_peripheral(std::shared_ptr<zv::platform::ble::Peripheral> connected) {
  return std::make_unique<CentralDfuPeripheral>(std::move(connected));
}

}  // namespace zv::cli::commands::ble::session
