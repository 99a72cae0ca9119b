/*
 * Stands in for a BLE GATT server in memory, with both ends driven from one process. The server
 * side publishes a service with its handlers, advertises and notifies; the central_* methods play
 * the remote device by calling those handlers. Notifications travel the other way, to the sink set
 * by on_central_notification. The shared state is guarded by m_, and handlers and sink are copied
 * under it but called after it is released, so they may call back into this object.
 */
#include <zv/testkit/ble_fake_gatt_server.hpp>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/core/async.hpp>

namespace zv::testkit {

namespace pb = zv::platform::ble;

asio::awaitable<pb::BackendResult<void>> FakeGattServer::publish(pb::LocalService service, pb::GattServerHandlers h) {
  std::lock_guard lk(m_);
  service_ = std::move(service);
  handlers_ = std::move(h);
  ++publications_;
  co_return pb::BackendResult<void>{};
}

asio::awaitable<pb::BackendResult<void>> FakeGattServer::start_advertising(pb::AdvertisementData data) {
  std::lock_guard lk(m_);
  adv_ = std::move(data);
  co_return pb::BackendResult<void>{};
}

asio::awaitable<pb::BackendResult<void>> FakeGattServer::stop_advertising() {
  std::lock_guard lk(m_);
  adv_.reset();
  co_return pb::BackendResult<void>{};
}

// A refusal comes before the delay, and the subscription is checked after it: a central that
// unsubscribes during the wait gets nothing, yet the caller still sees success.
asio::awaitable<pb::BackendResult<void>> FakeGattServer::notify(core::Uuid ch, core::Bytes v) {
  if (fail_notify) co_return std::unexpected(pb::BleBackendError{"notification refused"});
  if (notify_delay.count() > 0) {
    asio::steady_timer timer(co_await asio::this_coro::executor, notify_delay);
    co_await timer.async_wait(core::use_nothrow);
  }
  std::function<void(const core::Uuid&, const core::Bytes&)> sink;
  {
    std::lock_guard lk(m_);
    if (!subscribed_.contains(ch)) co_return pb::BackendResult<void>{};
    sink = sink_;
  }
  if (sink) sink(ch, v);
  co_return pb::BackendResult<void>{};
}

// Subscriptions, the sink and the publication count outlive a stop, so a later publish meets the
// same subscribers.
asio::awaitable<void> FakeGattServer::stop() {
  std::lock_guard lk(m_);
  service_.reset();
  handlers_ = {};
  adv_.reset();
  co_return;
}

void FakeGattServer::central_subscribe(const core::Uuid& ch, bool subscribed) {
  pb::GattServerHandlers h;
  {
    std::lock_guard lk(m_);
    // Recorded before the handler runs, so a handler that notifies at once already finds the
    // subscription.
    if (subscribed) subscribed_.insert(ch);
    else subscribed_.erase(ch);
    h = handlers_;
  }
  if (h.on_subscription) h.on_subscription(ch, subscribed);
}

void FakeGattServer::central_write(const core::Uuid& ch, core::Bytes value) {
  pb::GattServerHandlers h;
  {
    std::lock_guard lk(m_);
    h = handlers_;
  }
  if (h.on_write) h.on_write(ch, std::move(value));
}

core::Bytes FakeGattServer::central_read(const core::Uuid& ch) {
  pb::GattServerHandlers h;
  {
    std::lock_guard lk(m_);
    h = handlers_;
  }
  return h.on_read ? h.on_read(ch) : core::Bytes{};
}

void FakeGattServer::on_central_notification(std::function<void(const core::Uuid&, const core::Bytes&)> fn) {
  std::lock_guard lk(m_);
  sink_ = std::move(fn);
}

std::optional<pb::AdvertisementData> FakeGattServer::advertising() const {
  std::lock_guard lk(m_);
  return adv_;
}

std::uint64_t FakeGattServer::publications() const {
  std::lock_guard lk(m_);
  return publications_;
}

bool FakeGattServer::published() const {
  std::lock_guard lk(m_);
  return service_.has_value();
}

}  // namespace zv::testkit
