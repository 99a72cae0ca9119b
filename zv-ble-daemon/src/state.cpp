/*
 * Holds what the daemon's requests and background tasks share: the peripheral handle, the device
 * mode, the link status and the count of running requests, plus an async lock that puts HID
 * reports in one line. Getters hand out copies made under a mutex. For a shutdown, stop_requests
 * refuses new tokens, requests_finished waits until those given out are gone, and
 * send_last_hid_report closes the report path behind its own report.
 */
#include <zv/ble_daemon/state.hpp>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <zv/ble/peripheral.hpp>
#include <zv/core/async.hpp>

namespace zv::ble_daemon::state {

DaemonState::DaemonState(DaemonOptions options)
    : options_(std::move(options)), started_(std::chrono::steady_clock::now()) {}

std::uint64_t DaemonState::uptime_ms() const {
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::shared_ptr<const PeripheralHandle> DaemonState::peripheral() const {
  std::lock_guard lk(peripheral_m_);
  return peripheral_;
}
void DaemonState::set_peripheral(std::shared_ptr<const PeripheralHandle> p) {
  std::lock_guard lk(peripheral_m_);
  peripheral_ = std::move(p);
}
DeviceMode DaemonState::device_mode() const {
  std::lock_guard lk(mode_m_);
  return mode_;
}
void DaemonState::set_device_mode(DeviceMode m) {
  std::lock_guard lk(mode_m_);
  mode_ = m;
}

// Gives nullopt while no peripheral is set. Without a device id the summary carries an empty
// string, with false as its last member to tell that apart. The two mutexes are taken one after
// the other, never nested.
std::optional<PeripheralSummary> DaemonState::advertised_uuid_text() const {
  auto p = peripheral();
  if (!p) return std::nullopt;
  const auto mode = device_mode();
  return PeripheralSummary{ble::peripheral::advertised_uuid(p->config()).to_string(),
                           options_.device_id.value_or(""), std::string(ble::device_mode_name(mode)),
                           options_.local_name, options_.device_id.has_value()};
}

LinkSnapshot DaemonState::subscribed_chars() const {
  std::lock_guard lk(link_m_);
  // std::set keeps byte order, so a text that prefixes another comes first.
  return LinkSnapshot{{link_.subscribed.begin(), link_.subscribed.end()}, link_.last_info_rx_at,
                      link_.last_subscription_change_at, !link_.subscribed.empty(), link_.adapter_powered};
}

// A second subscribe, or an unsubscribe of an absent text, leaves the set as it is, yet the change
// time still moves.
void DaemonState::record_subscription(const std::string& characteristic, bool subscribed) {
  std::lock_guard lk(link_m_);
  if (subscribed) link_.subscribed.insert(characteristic);
  else link_.subscribed.erase(characteristic);
  link_.last_subscription_change_at = core::utc_now();
}

void DaemonState::record_info_rx() {
  std::lock_guard lk(link_m_);
  link_.last_info_rx_at = core::utc_now();
}

void DaemonState::set_adapter_powered(bool powered) {
  std::lock_guard lk(link_m_);
  link_.adapter_powered = powered;
}

DaemonState::RequestToken::~RequestToken() {
  if (!state_) return;
  std::lock_guard lk(state_->requests_m_);
  // Only the last token wakes the waiter: going from 2 to 1 is silent, going from 1 to 0 notifies.
  if (--state_->in_flight_ == 0) state_->requests_done_.notify_one();
}

std::optional<DaemonState::RequestToken> DaemonState::begin_request() const {
  std::lock_guard lk(requests_m_);
  // The check and the count share one lock with stop_requests, so a request is either counted
  // before the stop or refused.
  if (stopping_) return std::nullopt;
  ++in_flight_;
  return RequestToken(this);
}

void DaemonState::stop_requests() {
  std::lock_guard lk(requests_m_);
  stopping_ = true;
}

bool DaemonState::stopping() const {
  std::lock_guard lk(requests_m_);
  return stopping_;
}

asio::awaitable<bool> DaemonState::requests_finished(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      // The block ends before the co_await below: a token's destructor needs this mutex, so
      // holding it while suspended would keep the count from falling.
      std::lock_guard lk(requests_m_);
      if (in_flight_ == 0) co_return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.9 ms left counts as none. The count is looked at first, so a
    // limit of zero still gives true when nothing runs.
    if (left <= std::chrono::milliseconds::zero()) co_return false;
    // A permit stored by an earlier end only makes this loop look again.
    const std::error_code timed_out = asio::error::timed_out;
    auto woke = co_await core::with_timeout(requests_done_.wait(), left, timed_out);
    (void)woke;
  }
}

asio::awaitable<ble::BleResult<void>> DaemonState::send_hid_report(const PeripheralHandle& p, core::Bytes report,
                                                                   DeviceMode mode) const {
  // A report goes out whole or not at all, whatever cancels the request sending it (its client
  // leaving): a press cut short after it reached the adapter would look failed, and its release
  // would never follow. The send is not bound to the caller's cancellation, and the caller waits
  // for it, so what it refers to stays.
  auto send = [](const DaemonState* st, const PeripheralHandle* p, core::Bytes report,
                 DeviceMode mode) -> asio::awaitable<ble::BleResult<void>> {
    auto guard = co_await st->hid_.lock();
    if (!guard) co_return std::unexpected(ble::BleError::other("cancelled"));
    // Looked at only once the lock is held: a sender that queued behind the last report must find
    // the path closed.
    if (st->hid_closed_) co_return std::unexpected(ble::BleError::other("daemon is shutting down"));
    co_return co_await ble::peripheral_host::notify_hid_report(*p, std::move(report), mode);
  };
  auto ex = co_await asio::this_coro::executor;
  // The empty slot replaces the one the new coroutine would take over from its caller, so a
  // cancellation stops there.
  auto uncancellable = asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
  co_return co_await asio::co_spawn(ex, send(this, &p, std::move(report), mode), std::move(uncancellable));
}

asio::awaitable<ble::BleResult<void>> DaemonState::send_last_hid_report(const PeripheralHandle& p, core::Bytes report,
                                                                        DeviceMode mode) const {
  auto guard = co_await hid_.lock();
  if (!guard) co_return std::unexpected(ble::BleError::other("cancelled"));
  // Set under the lock and before the send, so the path stays closed even if this report fails. A
  // wait cancelled above returns with the path still open.
  hid_closed_ = true;
  co_return co_await ble::peripheral_host::notify_hid_report(p, std::move(report), mode);
}

}  // namespace zv::ble_daemon::state
