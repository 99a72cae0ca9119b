/*
 * Gives coroutines a mutex, a reader/writer lock and two kinds of notification, built on one way
 * of waiting. A call that can't go ahead parks through detail::park, which works on the object's
 * ready_or_enqueue and withdraw. The first takes what is wanted or queues a node, in one step
 * under m_; the second takes a node back out. A releasing call updates the lock state for the next
 * waiter before waking it, so a woken lock call only wraps in a guard what it already owns. With
 * woken_after_cancel, a grant and a cancellation met: the lock calls and Notify::wait pass the
 * grant on and report operation_aborted.
 */
#include <zv/core/async_sync.hpp>

#include <asio/error.hpp>

namespace zv::core {

using detail::WakeResult;
using detail::WaitNodePtr;

namespace {
std::error_code aborted() { return asio::error::operation_aborted; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// AsyncMutex

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The lock held so far is released before the other's is taken over. Without the self check, a
    // self-move would drop the lock.
    unlock();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

void AsyncMutex::Guard::unlock() {
  // Clearing mutex_ first makes a second unlock, or one on a moved-from guard, do nothing.
  if (auto* m = std::exchange(mutex_, nullptr)) m->unlock_();
}

asio::awaitable<std::expected<AsyncMutex::Guard, std::error_code>> AsyncMutex::lock() {
  if (auto g = try_lock()) co_return std::move(*g);
  const auto woke = co_await detail::park(*this, 0);
  if (woke == WakeResult::cancelled) co_return std::unexpected(aborted());
  Guard g(this);  // the lock was handed to us
  if (woke == WakeResult::woken_after_cancel) co_return std::unexpected(aborted());  // g passes it on
  co_return g;
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lk(m_);
  if (locked_ || !waiters_.empty()) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

AsyncMutex::Guard AsyncMutex::blocking_lock() {
  // The lock is already this caller's when the wait returns, so the guard adopts it and must not
  // lock again.
  detail::park_blocking(*this, 0);
  return Guard(this);
}

// Test and queueing share one critical section, so an unlock_ can't slip between them and leave
// the node asleep beside a free lock.
bool AsyncMutex::ready_or_enqueue(const WaitNodePtr& node) {
  std::lock_guard lk(m_);
  if (!locked_ && waiters_.empty()) {
    locked_ = true;
    return true;
  }
  waiters_.push(node);
  return false;
}

// No new grant is needed here: nodes queue only while locked_ is set, and the holder's unlock_
// serves whoever is left.
bool AsyncMutex::withdraw(const WaitNodePtr& node) {
  std::lock_guard lk(m_);
  return waiters_.remove(node);
}

void AsyncMutex::unlock_() {
  std::lock_guard lk(m_);
  // Hand over directly: the lock stays taken, now on behalf of the first waiter.
  if (auto next = waiters_.pop()) {
    next->wake(WakeResult::woken);
  } else {
    locked_ = false;
  }
}

// ---------------------------------------------------------------------------------------------
// AsyncRwLock

AsyncRwLock::ReadGuard& AsyncRwLock::ReadGuard::operator=(ReadGuard&& o) noexcept {
  if (this != &o) {
    unlock();
    lock_ = std::exchange(o.lock_, nullptr);
  }
  return *this;
}
void AsyncRwLock::ReadGuard::unlock() {
  if (auto* l = std::exchange(lock_, nullptr)) l->unlock_read_();
}
AsyncRwLock::WriteGuard& AsyncRwLock::WriteGuard::operator=(WriteGuard&& o) noexcept {
  if (this != &o) {
    unlock();
    lock_ = std::exchange(o.lock_, nullptr);
  }
  return *this;
}
void AsyncRwLock::WriteGuard::unlock() {
  if (auto* l = std::exchange(lock_, nullptr)) l->unlock_write_();
}

asio::awaitable<std::expected<AsyncRwLock::ReadGuard, std::error_code>> AsyncRwLock::read() {
  if (auto g = try_read()) co_return std::move(*g);
  const auto woke = co_await detail::park(*this, reader);
  if (woke == WakeResult::cancelled) co_return std::unexpected(aborted());
  // The read was counted in readers_ before the wake. Returning without a guard would leave that
  // count up and block writers for good.
  ReadGuard g(this);
  if (woke == WakeResult::woken_after_cancel) co_return std::unexpected(aborted());
  co_return g;
}

asio::awaitable<std::expected<AsyncRwLock::WriteGuard, std::error_code>> AsyncRwLock::write() {
  if (auto g = try_write()) co_return std::move(*g);
  const auto woke = co_await detail::park(*this, writer);
  if (woke == WakeResult::cancelled) co_return std::unexpected(aborted());
  WriteGuard g(this);
  if (woke == WakeResult::woken_after_cancel) co_return std::unexpected(aborted());
  co_return g;
}

std::optional<AsyncRwLock::ReadGuard> AsyncRwLock::try_read() {
  std::lock_guard lk(m_);
  // A new reader also gives way to queued waiters, so a stream of readers can't starve a waiting
  // writer.
  if (writer_ || !waiters_.empty()) return std::nullopt;
  ++readers_;
  return ReadGuard(this);
}

std::optional<AsyncRwLock::WriteGuard> AsyncRwLock::try_write() {
  std::lock_guard lk(m_);
  if (writer_ || readers_ > 0 || !waiters_.empty()) return std::nullopt;
  writer_ = true;
  return WriteGuard(this);
}

bool AsyncRwLock::ready_or_enqueue(const WaitNodePtr& node) {
  std::lock_guard lk(m_);
  if (waiters_.empty() && !writer_) {
    if (node->tag == reader) {
      ++readers_;
      return true;
    }
    if (readers_ == 0) {
      writer_ = true;
      return true;
    }
  }
  waiters_.push(node);
  return false;
}

bool AsyncRwLock::withdraw(const WaitNodePtr& node) {
  std::lock_guard lk(m_);
  // With one reader inside and a writer then a reader queued, removing the writer lets the grant
  // below raise readers_ from 1 to 2.
  if (!waiters_.remove(node)) return false;
  // A writer that leaves the head of the queue may have been holding back readers.
  grant_locked_();
  return true;
}

void AsyncRwLock::unlock_read_() {
  std::lock_guard lk(m_);
  --readers_;
  grant_locked_();
}

void AsyncRwLock::unlock_write_() {
  std::lock_guard lk(m_);
  writer_ = false;
  grant_locked_();
}

// Needs m_ held. Grants from the front in queue order: readers until a writer comes up, or one
// writer once readers_ is 0. With reader, reader, writer, reader queued on a free lock, the first
// two enter and readers_ is 2; the writer enters when both have left, and the last reader after
// it.
void AsyncRwLock::grant_locked_() {
  while (!waiters_.empty() && !writer_) {
    if (waiters_.front()->tag == writer) {
      if (readers_ > 0) return;
      writer_ = true;
      waiters_.pop()->wake(WakeResult::woken);
      return;
    }
    ++readers_;
    waiters_.pop()->wake(WakeResult::woken);
  }
}

// ---------------------------------------------------------------------------------------------
// Notify

void Notify::notify_one() {
  std::lock_guard lk(m_);
  if (auto next = waiters_.pop()) {
    next->wake(WakeResult::woken);
  } else {
    // The permit is a flag, not a count: three calls with no waiter let only one later wait()
    // through at once.
    permit_ = true;
  }
}

void Notify::notify_waiters() {
  std::lock_guard lk(m_);
  // Leaves permit_ alone, so with an empty queue the call has no effect on later waits.
  waiters_.wake_all(WakeResult::woken);
}

asio::awaitable<std::expected<void, std::error_code>> Notify::wait() {
  {
    // The block releases m_ before the coroutine suspends; ready_or_enqueue locks it again.
    std::lock_guard lk(m_);
    if (std::exchange(permit_, false)) co_return std::expected<void, std::error_code>{};
  }
  const auto woke = co_await detail::park(*this, 0);
  if (woke == WakeResult::woken) co_return std::expected<void, std::error_code>{};
  // A notification that reached us as we were being cancelled goes to the next waiter (or
  // becomes the permit) instead of being lost with our dropped result. A notify_waiters() wake
  // is passed on the same way; at worst that leaves one spare permit.
  if (woke == WakeResult::woken_after_cancel) notify_one();
  co_return std::unexpected(aborted());
}

bool Notify::ready_or_enqueue(const WaitNodePtr& node) {
  std::lock_guard lk(m_);
  // Checked again because notify_one may have stored a permit after wait() looked; queueing
  // regardless would sleep through it.
  if (std::exchange(permit_, false)) return true;
  waiters_.push(node);
  return false;
}

bool Notify::withdraw(const WaitNodePtr& node) {
  std::lock_guard lk(m_);
  return waiters_.remove(node);
}

// ---------------------------------------------------------------------------------------------
// NotifyAll

void NotifyAll::notify_waiters() {
  std::lock_guard lk(m_);
  waiters_.wake_all(WakeResult::woken);
}

asio::awaitable<std::expected<void, std::error_code>> NotifyAll::wait() {
  const auto woke = co_await detail::park(*this, 0);
  // A wake that met a cancellation counts as success here: it went to the whole queue, so there is
  // nothing to pass on.
  if (woke == WakeResult::cancelled) co_return std::unexpected(aborted());
  co_return std::expected<void, std::error_code>{};
}

std::size_t NotifyAll::waiter_count() {
  std::lock_guard lk(m_);
  return waiters_.size();
}

bool NotifyAll::ready_or_enqueue(const WaitNodePtr& node) {
  std::lock_guard lk(m_);
  // Queues without a test, as no permit is kept: a notify_waiters() call made before this point is
  // not seen by this wait.
  waiters_.push(node);
  return false;
}

bool NotifyAll::withdraw(const WaitNodePtr& node) {
  std::lock_guard lk(m_);
  return waiters_.remove(node);
}

}  // namespace zv::core
