#pragma once
// Multi-receiver broadcast with a bounded history, lag reporting and close.
//
// Each receiver has its own cursor and sees, in order, every value sent after it was created. The
// channel keeps the last `capacity` values; a receiver that falls further behind gets one
// `lagged` result telling how many values it missed and then continues with the oldest value
// still held. A value sent while no receiver exists is dropped. Sending never waits and is safe
// from any thread (platform callbacks included). The channel closes when close() is called or the
// last Broadcast (sending side) is destroyed; receivers then get the values still held for them,
// then `closed`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/core/async_wait.hpp>

namespace zv::core {

struct BroadcastError {
  enum class Kind : std::uint8_t {
    empty,      // try_recv only: nothing new yet
    lagged,     // `skipped` values were overwritten before this receiver read them
    closed,     // the channel is closed and this receiver has read everything it holds
    cancelled,  // recv() was cancelled while it waited; nothing was consumed
  };
  Kind kind;
  std::uint64_t skipped = 0;

  // "channel empty", "channel lagged by N", "channel closed", "operation cancelled".
  std::string message() const;
  friend bool operator==(const BroadcastError&, const BroadcastError&) = default;
};

template <class T>
using BroadcastResult = std::expected<T, BroadcastError>;

namespace detail {

template <class T>
struct BroadcastState {
  explicit BroadcastState(std::size_t cap) : capacity(cap), ring(cap) {}
  std::mutex m;
  const std::size_t capacity;
  std::vector<std::optional<T>> ring;  // value with sequence s lives at s % capacity
  std::uint64_t next_seq = 0;          // sequence of the next value sent
  std::size_t senders = 1;
  std::size_t receivers = 0;
  bool closed = false;
  WaitQueue waiters;  // receivers waiting for a value or the close

  std::uint64_t oldest_held() const { return next_seq > capacity ? next_seq - capacity : 0; }
  void close_locked() {
    closed = true;
    waiters.wake_all(WakeResult::woken);
  }
};

[[noreturn]] void broadcast_zero_capacity();

}  // namespace detail

template <class T>
class BroadcastReceiver;

// The sending side, and the handle that makes receivers. Copies are further sending sides of the
// same channel. T is copied once per receiver that reads it.
template <class T>
class Broadcast {
 public:
  // `capacity` > 0: the number of values held for slow receivers.
  explicit Broadcast(std::size_t capacity) {
    if (capacity == 0) detail::broadcast_zero_capacity();
    st_ = std::make_shared<detail::BroadcastState<T>>(capacity);
  }
  Broadcast(const Broadcast& o) : st_(o.st_) {
    if (st_) {
      std::lock_guard lk(st_->m);
      ++st_->senders;
    }
  }
  Broadcast(Broadcast&& o) noexcept = default;
  Broadcast& operator=(Broadcast o) noexcept {
    std::swap(st_, o.st_);
    return *this;
  }
  ~Broadcast() {
    if (!st_) return;
    std::lock_guard lk(st_->m);
    if (--st_->senders == 0) st_->close_locked();
  }

  // Returns how many receivers will see `value`; 0 means it was dropped (no receiver, or the
  // channel is closed). Never waits.
  std::size_t send(T value) const {
    if (!st_) return 0;
    std::lock_guard lk(st_->m);
    if (st_->closed || st_->receivers == 0) return 0;
    st_->ring[st_->next_seq % st_->capacity] = std::move(value);
    ++st_->next_seq;
    st_->waiters.wake_all(detail::WakeResult::woken);
    return st_->receivers;
  }

  // A receiver that sees only values sent after this call.
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(st_); }

  // Closes the channel for every sending side; pending and later receives end with `closed`
  // once the receiver has read what is held for it.
  void close() const {
    if (!st_) return;
    std::lock_guard lk(st_->m);
    st_->close_locked();
  }

  std::size_t receiver_count() const {
    if (!st_) return 0;
    std::lock_guard lk(st_->m);
    return st_->receivers;
  }
  std::size_t capacity() const { return st_ ? st_->capacity : 0; }

 private:
  std::shared_ptr<detail::BroadcastState<T>> st_;
};

// One reader of a Broadcast. Move-only; it must not be moved or destroyed while a recv() on it
// is pending. One recv() at a time.
template <class T>
class BroadcastReceiver : private detail::Waitable {
 public:
  BroadcastReceiver() = default;
  BroadcastReceiver(BroadcastReceiver&& o) noexcept : st_(std::move(o.st_)), pos_(o.pos_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
    if (this != &o) {
      release();
      st_ = std::move(o.st_);
      pos_ = o.pos_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { release(); }

  // The next value, or `lagged`, `closed` or (when cancelled while waiting) `cancelled`.
  // A value already held is taken at once, before any cancellation can reach the receive: raced
  // with `||` against another operation that also completes at once (a second receiver of a
  // channel sent to at the same moment), the loser's value is taken and dropped. Wait on one
  // receiver (bounded by recv_until), or take what is held with try_recv before racing.
  asio::awaitable<BroadcastResult<T>> recv() {
    auto r = co_await recv_until(std::chrono::steady_clock::time_point::max());
    co_return std::move(*r);  // no deadline, so always a result
  }

  // As recv(), bounded by `deadline`: nothing when it passed before a value (or the close)
  // came. One timer on the caller's executor bounds the wait, which a hot exchange (a reply per
  // frame) can afford where a race of two coroutines costs more than the frame.
  asio::awaitable<std::optional<BroadcastResult<T>>> recv_until(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      auto r = try_recv();
      if (r || r.error().kind != BroadcastError::Kind::empty) co_return r;
      auto woke = co_await detail::park(*this, 0, st_, deadline);
      if (woke == detail::WakeResult::timed_out) co_return std::nullopt;
      if (woke != detail::WakeResult::woken) {
        co_return std::unexpected(BroadcastError{BroadcastError::Kind::cancelled});
      }
    }
  }

  // Without waiting: the next value, `lagged`, `closed`, or `empty` when nothing new was sent.
  BroadcastResult<T> try_recv() {
    if (!st_) return std::unexpected(BroadcastError{BroadcastError::Kind::closed});
    std::lock_guard lk(st_->m);
    const auto oldest = st_->oldest_held();
    if (pos_ < oldest) {
      const auto skipped = oldest - pos_;
      pos_ = oldest;
      return std::unexpected(BroadcastError{BroadcastError::Kind::lagged, skipped});
    }
    if (pos_ < st_->next_seq) return *st_->ring[pos_++ % st_->capacity];
    if (st_->closed) return std::unexpected(BroadcastError{BroadcastError::Kind::closed});
    return std::unexpected(BroadcastError{BroadcastError::Kind::empty});
  }

  // A new receiver of the same channel that sees only values sent after this call.
  BroadcastReceiver resubscribe() const { return BroadcastReceiver(st_); }

 private:
  friend class Broadcast<T>;
  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> st) : st_(std::move(st)) {
    if (!st_) return;
    std::lock_guard lk(st_->m);
    ++st_->receivers;
    pos_ = st_->next_seq;
  }
  void release() {
    if (!st_) return;
    std::lock_guard lk(st_->m);
    --st_->receivers;
    st_.reset();
  }
  bool ready_or_enqueue(const detail::WaitNodePtr& node) override {
    std::lock_guard lk(st_->m);
    if (pos_ < st_->next_seq || st_->closed) return true;
    st_->waiters.push(node);
    return false;
  }
  bool withdraw(const detail::WaitNodePtr& node) override {
    std::lock_guard lk(st_->m);
    return st_->waiters.remove(node);
  }

  std::shared_ptr<detail::BroadcastState<T>> st_;
  std::uint64_t pos_ = 0;  // sequence of the next value this receiver reads
};

}  // namespace zv::core
