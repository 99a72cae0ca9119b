#pragma once
// The parking machinery shared by the awaitable primitives (locks, notifies, broadcast, channel).
// Not for direct use outside zv::core.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include <asio/awaitable.hpp>

namespace zv::core::detail {

// How a parked wait ended.
enum class WakeResult : std::uint8_t {
  woken,               // the primitive handed the waiter what it waited for
  cancelled,           // the coroutine's cancellation slot fired while the wait was queued
  woken_after_cancel,  // woken, but the coroutine was cancelled during the wait: the primitive
                       // gives back what it handed over, so a discarded result loses nothing
  timed_out,           // the deadline passed while the wait was queued; nothing was handed over
};

// One parked wait. The primitive that queued it calls wake() exactly once, after taking the node
// out of its queue under its own lock; wake() only schedules the resumption, so holding a lock
// while calling it is fine.
class WaitNode {
 public:
  explicit WaitNode(std::uint32_t tag) : tag(tag) {}
  WaitNode(const WaitNode&) = delete;
  WaitNode& operator=(const WaitNode&) = delete;

  void wake(WakeResult result);

  const std::uint32_t tag;  // what the waiter wants, in the primitive's terms (e.g. read or write)
  std::move_only_function<void(WakeResult)> resume;  // set by park() before the node is queued
};
using WaitNodePtr = std::shared_ptr<WaitNode>;

// FIFO of parked waits. Not synchronised: the owning primitive guards it with its own mutex.
class WaitQueue {
 public:
  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  const WaitNodePtr& front() const { return nodes_.front(); }
  void push(WaitNodePtr node) { nodes_.push_back(std::move(node)); }
  WaitNodePtr pop();
  // Takes `node` out; false when it was no longer queued.
  bool remove(const WaitNodePtr& node);
  // Wakes every queued node with `result` and empties the queue.
  void wake_all(WakeResult result);

 private:
  std::list<WaitNodePtr> nodes_;
};

// What a primitive offers to park(). Both functions take the primitive's own lock.
class Waitable {
 public:
  // Hands the waiter what it wants now and returns true, or queues `node` and returns false.
  virtual bool ready_or_enqueue(const WaitNodePtr& node) = 0;
  // Takes `node` out of the queue if it is still there; false once a waker has taken it.
  virtual bool withdraw(const WaitNodePtr& node) = 0;

 protected:
  virtual ~Waitable() = default;
};

// Suspends the calling coroutine until `owner` wakes it or its cancellation slot fires (any
// cancellation type). Resumption always happens through the coroutine's executor, never inline
// on the waking thread. While parked the wait counts as outstanding work of that executor.
// `keep_alive` keeps the owner alive as long as a cancellation handler may still reach it.
// A `deadline` other than time_point::max() bounds the wait with one timer on the coroutine's
// executor: when it passes first the wait is withdrawn and ends with `timed_out`. This is the
// cheap bounded wait of a hot path (a reply per frame): no second coroutine, no parallel group.
asio::awaitable<WakeResult> park(
    Waitable& owner, std::uint32_t tag, std::shared_ptr<void> keep_alive = {},
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// Blocks the calling thread until `owner` wakes it. For threads that run no event loop (the
// blocking pool, platform threads); never call it on a loop thread.
void park_blocking(Waitable& owner, std::uint32_t tag);

}  // namespace zv::core::detail
