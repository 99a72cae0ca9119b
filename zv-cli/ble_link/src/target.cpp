#include <zv/cli/ble_link/target.hpp>

#include <exception>

#include <asio/this_coro.hpp>

#include <zv/ble/central.hpp>
#include <zv/platform/ble.hpp>

namespace zv::cli::commands::ble::link {
namespace central = zv::ble::central;

asio::awaitable<CmdResult<AdapterPtr>> acquire_adapter(BackendPtr backend) {
  auto stack = backend ? backend->central() : nullptr;
  auto adapter = co_await central::first_adapter(std::move(stack));
  // No bus, no BlueZ, no adapter or a BlueZ that hangs: each is mended another way.
  if (!adapter)
    co_return std::unexpected(CmdError{
        .message = "failed to acquire BLE adapter", .cause = adapter.error().message(), .shows_cause = true});
  co_return std::move(*adapter);
}

asio::awaitable<CmdResult<PeripheralPtr>> find_target_peripheral(BackendPtr backend, std::string target,
                                                                 std::uint64_t seconds) {
  auto adapter = co_await acquire_adapter(std::move(backend));
  if (!adapter) co_return std::unexpected(adapter.error());
  const std::chrono::nanoseconds limit = std::chrono::seconds(seconds);
  if (is_session_key_hex(target)) {
    auto found = co_await central::find_peripheral(*adapter, target, limit);
    if (!found) co_return std::unexpected(from_ble(found.error()));
    if (*found) co_return std::move((*found)->first);
  }
  auto seen = co_await central::wait_for_peripheral(*adapter, target, limit);
  if (!seen) co_return std::unexpected(from_ble(seen.error()));
  co_return std::move(*seen);
}

asio::awaitable<CmdResult<PeripheralPtr>> locate_target(BackendPtr backend, app::config::ConfigStore& store,
                                                        OptText target, std::uint64_t seconds) {
  auto id = resolve_device_id(store, target);
  if (!id) co_return std::unexpected(id.error());
  co_return co_await find_target_peripheral(std::move(backend), std::move(*id), seconds);
}

zv::ble::peripheral::PeripheralConfig peripheral_config(const BleTarget& target) {
  zv::ble::peripheral::PeripheralConfig config;
  config.local_name = target.local_name;
  config.session_key = target.session_key;
  if (target.device_id) config.device_id = *target.device_id;
  config.bonded = target.from_bond;
  config.device_mode = target.device_mode;
  config.firmware_version = {target.firmware_version.major, target.firmware_version.minor,
                             target.firmware_version.patch};
  return config;
}

asio::awaitable<CmdResult<zv::ble::peripheral_host::PeripheralHandle>> start_host(
    BackendPtr backend, const zv::ble::peripheral::PeripheralConfig& config) {
  auto server = backend ? backend->gatt_server() : nullptr;
  if (!server) co_return std::unexpected(CmdError{"failed to acquire BLE adapter", {}});
  auto handle = co_await zv::ble::peripheral_host::start_peripheral(config, std::move(server),
                                                                    co_await asio::this_coro::executor);
  if (!handle) co_return std::unexpected(from_ble(handle.error()));
  co_return std::move(*handle);
}

namespace {

enum class AfterSuccess : std::uint8_t { stop, keep };

asio::awaitable<CmdResult<void>> held(zv::ble::peripheral_host::PeripheralHandle handle, const HostBody& body,
                                      FailedStop failed_stop, AfterSuccess after_success) {
  CmdResult<void> result;
  std::exception_ptr thrown;
  try {
    result = co_await body(handle);
  } catch (...) {
    thrown = std::current_exception();
  }
  if (!thrown && result && after_success == AfterSuccess::keep) co_return result;
  // A cancelled command still stops what it started: its awaits here must not throw.
  const bool throwing = co_await asio::this_coro::throw_if_cancelled();
  co_await asio::this_coro::throw_if_cancelled(false);
  auto stopped = co_await zv::ble::peripheral_host::stop_peripheral(std::move(handle));
  co_await asio::this_coro::throw_if_cancelled(throwing);
  if (thrown) std::rethrow_exception(thrown);
  if (!result) co_return result;
  if (!stopped && failed_stop == FailedStop::fails) co_return std::unexpected(from_ble(stopped.error()));
  co_return CmdResult<void>{};
}

}  // namespace

asio::awaitable<CmdResult<void>> hold_host(zv::ble::peripheral_host::PeripheralHandle handle, const HostBody& body,
                                           FailedStop failed_stop) {
  co_return co_await held(std::move(handle), body, failed_stop, AfterSuccess::stop);
}

asio::awaitable<CmdResult<void>> stop_host_on_failure(zv::ble::peripheral_host::PeripheralHandle handle,
                                                      const HostBody& body) {
  co_return co_await held(std::move(handle), body, FailedStop::ignored, AfterSuccess::keep);
}

asio::awaitable<CmdResult<void>> with_host(BackendPtr backend, const zv::ble::peripheral::PeripheralConfig& config,
                                           const HostBody& body) {
  auto handle = co_await start_host(std::move(backend), config);
  if (!handle) co_return std::unexpected(handle.error());
  co_return co_await hold_host(std::move(*handle), body);
}

}  // namespace zv::cli::commands::ble::link
