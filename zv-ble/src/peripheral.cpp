#include <zv/ble/peripheral.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include <zv/ble/constants.hpp>
#include <zv/ble/storage/ble_log.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/core/fatal.hpp>
#include <zv/platform/ble.hpp>

namespace zv::ble::peripheral {

core::Uuid derive_service_uuid(const std::array<std::uint8_t, 8>& k) {
  const auto text = fmt::format("AC7FA82C-ACC0-4DC1-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", k[0], k[1],
                                k[2], k[3], k[4], k[5], k[6], k[7]);
  auto u = core::Uuid::parse(text);
  if (!u) core::fatal("dynamic uuid must parse");
  return *u;
}

core::Uuid advertised_uuid(const PeripheralConfig& c) {
  return c.explicit_uuid ? *c.explicit_uuid : derive_service_uuid(c.session_key);
}

std::array<std::uint8_t, 15> manufacturer_data_frame(const PeripheralConfig& c) {
  std::array<std::uint8_t, 15> f{0x59, 0x00, device_mode_wire(c.device_mode), static_cast<std::uint8_t>(c.bonded ? 1 : 0),
                                 c.firmware_version[0], c.firmware_version[1], c.firmware_version[2]};
  std::copy(c.device_id.begin(), c.device_id.end(), f.begin() + 7);
  return f;
}

}  // namespace zv::ble::peripheral

namespace zv::ble::peripheral_host {

namespace pb = zv::platform::ble;
namespace log = zv::ble::storage::ble_log;
namespace k = zv::ble::constants;

struct PeripheralState {
  PeripheralConfig config;
  std::shared_ptr<pb::GattServer> server;
  asio::any_io_executor ex;
  core::AsyncMutex notify_lock;
  core::Broadcast<core::Bytes> info_rx{64};
  core::Broadcast<PeripheralEvent> events{256};
  mutable std::mutex subscribed_mutex;
  std::set<core::Uuid> subscribed;
};

const PeripheralConfig& PeripheralHandle::config() const { return state->config; }

bool PeripheralHandle::is_subscribed(const core::Uuid& c) const {
  std::lock_guard lk(state->subscribed_mutex);
  return state->subscribed.contains(c);
}

core::BroadcastReceiver<core::Bytes> PeripheralHandle::subscribe_info_rx() const { return state->info_rx.subscribe(); }
core::BroadcastReceiver<PeripheralEvent> PeripheralHandle::subscribe_events() const { return state->events.subscribe(); }

namespace {

asio::awaitable<void> reboot_ack(std::shared_ptr<PeripheralState> st) {
  const core::Bytes frame{0x85, 0x01, 0x00};
  log::log_tx_frame(log::BleLogCategory::Info, frame, "reboot_ack (winrt)");
  auto r = co_await st->server->notify(k::info_tx_char_uuid(), frame);
  if (!r) {
    log::log_reboot_ack(log::BleLogCategory::Info, log::BleLogLevel::Warn, "reboot_ack notify failed: " + r.error().text);
    co_return;
  }
  st->events.send(PeripheralEvent{PeripheralEvent::RebootAckSent{}});
}

pb::GattServerHandlers handlers(const std::weak_ptr<PeripheralState>& weak) {
  pb::GattServerHandlers h;
  h.on_write = [weak](const core::Uuid& ch, core::Bytes value) {
    auto st = weak.lock();
    if (!st || ch != k::info_rx_char_uuid()) return;
    log::log_rx_frame(log::BleLogCategory::Info, value, "info_rx write (winrt)");
    st->info_rx.send(value);
    const bool reboot = !value.empty() && value[0] == 0x05;
    st->events.send(PeripheralEvent{PeripheralEvent::InfoRx{std::move(value)}});
    if (reboot) asio::co_spawn(st->ex, reboot_ack(st), asio::detached);
  };
  h.on_read = [](const core::Uuid&) { return core::Bytes{}; };
  h.on_subscription = [weak](const core::Uuid& ch, bool subscribed) {
    auto st = weak.lock();
    if (!st) return;
    log::write_entry(log::BleLogCategory::State, log::BleLogLevel::Info,
                     ch.to_string() + " subscription update: subscribed=" + (subscribed ? "true" : "false") + " (winrt)",
                     std::nullopt, std::nullopt, std::nullopt);
    if (ch != k::info_tx_char_uuid() && ch != k::kbm_report_char_uuid() && ch != k::nspro_report_char_uuid() &&
        ch != k::xbox_report_char_uuid())
      return;
    {
      std::lock_guard lk(st->subscribed_mutex);
      if (subscribed) st->subscribed.insert(ch);
      else st->subscribed.erase(ch);
    }
    st->events.send(PeripheralEvent{PeripheralEvent::Subscription{ch, subscribed}});
  };
  return h;
}

core::Uuid report_char(DeviceMode m) {
  switch (m) {
    case DeviceMode::Kbm: return k::kbm_report_char_uuid();
    case DeviceMode::NsPro: return k::nspro_report_char_uuid();
    case DeviceMode::Xbox360: return k::xbox_report_char_uuid();
  }
  return k::kbm_report_char_uuid();
}

asio::awaitable<BleResult<void>> notify_locked(std::shared_ptr<PeripheralState> st, core::Uuid ch, core::Bytes v,
                                               const char* what) {
  auto guard = co_await st->notify_lock.lock();
  if (!guard) co_return std::unexpected(BleError::other(std::string(what) + " notify: " + guard.error().message()));
  auto r = co_await st->server->notify(ch, v);
  if (!r) co_return std::unexpected(BleError::other(std::string(what) + " NotifyValueAsync: " + r.error().text));
  co_return BleResult<void>{};
}

}  // namespace

asio::awaitable<BleResult<PeripheralHandle>> start_peripheral(PeripheralConfig config,
                                                              std::shared_ptr<pb::GattServer> server,
                                                              asio::any_io_executor ex) {
  const auto adv = peripheral::advertised_uuid(config);
  auto st = std::make_shared<PeripheralState>();
  st->config = config;
  st->server = server;
  st->ex = ex;
  pb::LocalService service{k::peripheral_service_uuid(),
                           {{k::info_rx_char_uuid(), pb::prop_write | pb::prop_write_without_response},
                            {k::info_tx_char_uuid(), pb::prop_notify},
                            {k::kbm_report_char_uuid(), pb::prop_notify},
                            {k::nspro_report_char_uuid(), pb::prop_notify},
                            {k::xbox_report_char_uuid(), pb::prop_notify}}};
  auto pub = co_await server->publish(std::move(service), handlers(st));
  if (!pub) co_return std::unexpected(BleError::other("CreateAsync(static): " + pub.error().text));
  log::log_event(log::BleLogCategory::Advertising, "GATT service registered (winrt)");
  pb::AdvertisementData data{adv, config.local_name, {}};
  auto a = co_await server->start_advertising(std::move(data));
  if (!a) {
    co_await server->stop();
    co_return std::unexpected(BleError::other("StartAdvertising(advert): " + a.error().text));
  }
  log::log_event(log::BleLogCategory::Advertising,
                 "advertising started (winrt): adv_uuid=" + adv.to_upper_string() + " localName=" + config.local_name +
                     " (gatt_uuid=" + k::peripheral_service_uuid().to_upper_string() + " published, not advertised)");
  co_return PeripheralHandle{st};
}

asio::awaitable<BleResult<void>> stop_peripheral(PeripheralHandle handle) {
  auto st = std::move(handle.state);
  auto r = co_await st->server->stop_advertising();
  co_await st->server->stop();
  if (!r) co_return std::unexpected(BleError::other("StopAdvertising: " + r.error().text));
  log::log_event(log::BleLogCategory::Advertising, "peripheral stopped (winrt)");
  co_return BleResult<void>{};
}

asio::awaitable<BleResult<void>> notify_info_tx(const PeripheralHandle& handle, core::Bytes frame) {
  log::log_tx_frame(log::BleLogCategory::Info, frame, "info_tx notify (winrt)");
  co_return co_await notify_locked(handle.state, k::info_tx_char_uuid(), std::move(frame), "info_tx");
}

asio::awaitable<BleResult<void>> notify_hid_report(const PeripheralHandle& handle, core::Bytes report, DeviceMode mode) {
  log::log_tx_frame(log::BleLogCategory::Hid, report, device_mode_name(mode));
  co_return co_await notify_locked(handle.state, report_char(mode), std::move(report), "hid");
}

asio::awaitable<bool> wait_subscribed(const PeripheralHandle& handle, core::Uuid characteristic,
                                      std::chrono::milliseconds limit) {
  auto events = handle.subscribe_events();
  if (handle.is_subscribed(characteristic)) co_return true;
  auto watch = [&]() -> asio::awaitable<bool> {
    for (;;) {
      auto e = co_await events.recv();
      if (!e) {
        if (e.error().kind == core::BroadcastError::Kind::lagged) continue;
        co_return e.error().kind == core::BroadcastError::Kind::closed;
      }
      if (auto* s = std::get_if<PeripheralEvent::Subscription>(&e->event))
        if (s->uuid == characteristic && s->subscribed) co_return true;
    }
  };
  auto op = watch();
  auto seen = co_await core::timeout_or_none(std::move(op), limit);
  co_return seen && *seen;
}

}  // namespace zv::ble::peripheral_host
