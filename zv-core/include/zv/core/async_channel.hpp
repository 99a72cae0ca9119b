#pragma once
// A queue that any thread feeds and one coroutine drains: platform callbacks and blocking jobs
// hand their results to the event loop through it without ever waiting. Values arrive in send
// order. The channel closes when close() is called on either side or the last sender is
// destroyed; the receiver then gets what is still queued, then `closed`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include <zv/core/async_wait.hpp>

namespace zv::core {

enum class ChannelError : std::uint8_t {
  empty,      // try_recv only: nothing queued
  full,       // send only: the queue holds its limit; the value was dropped
  closed,     // send: the channel is closed; receive: closed and drained
  cancelled,  // recv() was cancelled while it waited; nothing was consumed
};
// "channel empty", "channel full", "channel closed", "operation cancelled".
std::string_view message(ChannelError e);

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t lim) : limit(lim) {}
  std::mutex m;
  const std::size_t limit;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool closed = false;
  WaitQueue waiters;  // at most the one receiver

  void close_locked() {
    closed = true;
    waiters.wake_all(WakeResult::woken);
  }
};

}  // namespace detail

template <class T>
class ChannelReceiver;

// The sending side; copies are further senders. Safe to use from any thread.
template <class T>
class ChannelSender {
 public:
  ChannelSender(const ChannelSender& o) : st_(o.st_) {
    if (st_) {
      std::lock_guard lk(st_->m);
      ++st_->senders;
    }
  }
  ChannelSender(ChannelSender&&) noexcept = default;
  ChannelSender& operator=(ChannelSender o) noexcept {
    std::swap(st_, o.st_);
    return *this;
  }
  ~ChannelSender() {
    if (!st_) return;
    std::lock_guard lk(st_->m);
    if (--st_->senders == 0) st_->close_locked();
  }

  // Queues `value`; never waits. Errors: `closed`, or `full` when the queue holds its limit
  // (the value is dropped, so a flooding peer cannot grow memory without bound).
  std::expected<void, ChannelError> send(T value) const {
    if (!st_) return std::unexpected(ChannelError::closed);
    std::lock_guard lk(st_->m);
    if (st_->closed) return std::unexpected(ChannelError::closed);
    if (st_->queue.size() >= st_->limit) return std::unexpected(ChannelError::full);
    st_->queue.push_back(std::move(value));
    st_->waiters.wake_all(detail::WakeResult::woken);
    return {};
  }
  void close() const {
    if (!st_) return;
    std::lock_guard lk(st_->m);
    st_->close_locked();
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(std::size_t);
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}
  std::shared_ptr<detail::ChannelState<T>> st_;
};

// The single receiving side. Move-only; not to be moved or destroyed while recv() is pending.
template <class T>
class ChannelReceiver : private detail::Waitable {
 public:
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& o) noexcept {
    if (this != &o) {
      close();  // the channel we leave gets no reader any more: refuse its sends
      st_ = std::move(o.st_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { close(); }

  // The next value, or `closed` once closed and drained, or `cancelled`.
  asio::awaitable<std::expected<T, ChannelError>> recv() {
    auto r = co_await recv_until(std::chrono::steady_clock::time_point::max());
    co_return std::move(*r);  // no deadline, so always a result
  }
  // As recv(), bounded by `deadline`: nothing when it passed before a value (or the close) came.
  // One timer on the caller's executor bounds the wait, where a race of two coroutines would
  // cost a hand-off between the loop's threads per value.
  asio::awaitable<std::optional<std::expected<T, ChannelError>>> recv_until(
      std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      auto r = try_recv();
      if (r || r.error() != ChannelError::empty) co_return r;
      auto woke = co_await detail::park(*this, 0, st_, deadline);
      if (woke == detail::WakeResult::timed_out) co_return std::nullopt;
      if (woke != detail::WakeResult::woken) co_return std::unexpected(ChannelError::cancelled);
    }
  }
  // Without waiting: the next value, `empty`, or `closed` once closed and drained.
  std::expected<T, ChannelError> try_recv() {
    if (!st_) return std::unexpected(ChannelError::closed);
    std::lock_guard lk(st_->m);
    if (!st_->queue.empty()) {
      T v = std::move(st_->queue.front());
      st_->queue.pop_front();
      return v;
    }
    return std::unexpected(st_->closed ? ChannelError::closed : ChannelError::empty);
  }
  // Refuses further sends; values already queued can still be received.
  void close() {
    if (!st_) return;
    std::lock_guard lk(st_->m);
    st_->close_locked();
  }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(std::size_t);
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> st) : st_(std::move(st)) {}
  bool ready_or_enqueue(const detail::WaitNodePtr& node) override {
    std::lock_guard lk(st_->m);
    if (!st_->queue.empty() || st_->closed) return true;
    st_->waiters.push(node);
    return false;
  }
  bool withdraw(const detail::WaitNodePtr& node) override {
    std::lock_guard lk(st_->m);
    return st_->waiters.remove(node);
  }

  std::shared_ptr<detail::ChannelState<T>> st_;
};

// A channel holding at most `limit` queued values (default: no limit).
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(
    std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  auto st = std::make_shared<detail::ChannelState<T>>(limit);
  return {ChannelSender<T>(st), ChannelReceiver<T>(st)};
}

}  // namespace zv::core
