#pragma once
// Awaitable synchronisation: a FIFO mutex, a FIFO read-write lock and the two notify kinds.
// All are thread-safe. A wait that is cancelled (with_timeout, Ctrl+C) completes with
// asio::error::operation_aborted and leaves the primitive as if it had never waited; callers map
// that to their own cancelled error. A primitive must outlive every wait on it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>

#include <zv/core/async_wait.hpp>

namespace zv::core {

// Mutual exclusion for coroutines that may hold it across co_await. Waiters are served in
// arrival order; unlocking hands the lock straight to the first waiter, so no late comer
// overtakes it.
class AsyncMutex : private detail::Waitable {
 public:
  // Owns the lock until destroyed or unlock()ed. Move-only.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }
    void unlock();
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* m) : mutex_(m) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // Waits as long as it takes. Error: operation_aborted when cancelled while waiting.
  asio::awaitable<std::expected<Guard, std::error_code>> lock();
  std::optional<Guard> try_lock();
  // For a thread that runs no event loop (a blocking-pool job): blocks until the lock is held.
  Guard blocking_lock();

 private:
  bool ready_or_enqueue(const detail::WaitNodePtr& node) override;
  bool withdraw(const detail::WaitNodePtr& node) override;
  void unlock_();

  std::mutex m_;
  bool locked_ = false;
  detail::WaitQueue waiters_;
};

// Many readers at once or one writer. Waiters are served in arrival order: a waiting writer
// holds back readers that come after it; when the writer is done, the readers queued behind it
// (up to the next writer) enter together.
class AsyncRwLock : private detail::Waitable {
 public:
  class ReadGuard {
   public:
    ReadGuard() = default;
    ReadGuard(ReadGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
    ReadGuard& operator=(ReadGuard&& o) noexcept;
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ~ReadGuard() { unlock(); }
    void unlock();
    bool owns_lock() const { return lock_ != nullptr; }

   private:
    friend class AsyncRwLock;
    explicit ReadGuard(AsyncRwLock* l) : lock_(l) {}
    AsyncRwLock* lock_ = nullptr;
  };
  class WriteGuard {
   public:
    WriteGuard() = default;
    WriteGuard(WriteGuard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
    WriteGuard& operator=(WriteGuard&& o) noexcept;
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    ~WriteGuard() { unlock(); }
    void unlock();
    bool owns_lock() const { return lock_ != nullptr; }

   private:
    friend class AsyncRwLock;
    explicit WriteGuard(AsyncRwLock* l) : lock_(l) {}
    AsyncRwLock* lock_ = nullptr;
  };

  AsyncRwLock() = default;
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  // Error of both: operation_aborted when cancelled while waiting.
  asio::awaitable<std::expected<ReadGuard, std::error_code>> read();
  asio::awaitable<std::expected<WriteGuard, std::error_code>> write();
  std::optional<ReadGuard> try_read();
  std::optional<WriteGuard> try_write();

 private:
  enum : std::uint32_t { reader = 0, writer = 1 };
  bool ready_or_enqueue(const detail::WaitNodePtr& node) override;
  bool withdraw(const detail::WaitNodePtr& node) override;
  void unlock_read_();
  void unlock_write_();
  void grant_locked_();  // m_ held: admit queued waiters that can enter now

  std::mutex m_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  detail::WaitQueue waiters_;
};

// Wake-up with one stored permit. notify_one() wakes the first waiter, or, when nobody waits,
// stores a permit (at most one) that the next wait() consumes at once. notify_waiters() wakes
// every current waiter and stores nothing.
class Notify : private detail::Waitable {
 public:
  Notify() = default;
  Notify(const Notify&) = delete;
  Notify& operator=(const Notify&) = delete;

  void notify_one();
  void notify_waiters();
  // Error: operation_aborted when cancelled while waiting (a notification that reached a waiter
  // cancelled at the same moment is passed on, not lost).
  asio::awaitable<std::expected<void, std::error_code>> wait();

 private:
  bool ready_or_enqueue(const detail::WaitNodePtr& node) override;
  bool withdraw(const detail::WaitNodePtr& node) override;

  std::mutex m_;
  bool permit_ = false;
  detail::WaitQueue waiters_;
};

// Wake-up of current waiters only: notify_waiters() wakes every task waiting at that moment and
// stores nothing, so a wait that starts afterwards is not woken by it (a shutdown signal).
class NotifyAll : private detail::Waitable {
 public:
  NotifyAll() = default;
  NotifyAll(const NotifyAll&) = delete;
  NotifyAll& operator=(const NotifyAll&) = delete;

  void notify_waiters();
  // Error: operation_aborted when cancelled while waiting.
  asio::awaitable<std::expected<void, std::error_code>> wait();
  std::size_t waiter_count();

 private:
  bool ready_or_enqueue(const detail::WaitNodePtr& node) override;
  bool withdraw(const detail::WaitNodePtr& node) override;

  std::mutex m_;
  detail::WaitQueue waiters_;
};

}  // namespace zv::core
