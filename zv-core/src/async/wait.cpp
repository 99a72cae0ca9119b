#include <zv/core/async_wait.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/defer.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/prefer.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <zv/core/async_stop.hpp>

namespace zv::core::detail {

void WaitNode::wake(WakeResult result) {
  auto fn = std::move(resume);
  resume = nullptr;
  if (fn) fn(result);
}

WaitNodePtr WaitQueue::pop() {
  if (nodes_.empty()) return nullptr;
  auto node = std::move(nodes_.front());
  nodes_.pop_front();
  return node;
}

bool WaitQueue::remove(const WaitNodePtr& node) {
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if (*it == node) {
      nodes_.erase(it);
      return true;
    }
  }
  return false;
}

void WaitQueue::wake_all(WakeResult result) {
  auto nodes = std::move(nodes_);
  nodes_.clear();
  for (auto& n : nodes) n->wake(result);
}

namespace {

// Ends a parked wait when its scope is stopped, as its cancellation slot would: the wait is
// taken out of the primitive's queue and woken as cancelled (unless a waker took it first).
struct WithdrawOnStop {
  Waitable* owner;
  std::weak_ptr<WaitNode> node;
  void operator()() const noexcept {
    auto n = node.lock();
    if (n && owner->withdraw(n)) n->wake(WakeResult::cancelled);
  }
};

}  // namespace

asio::awaitable<WakeResult> park(Waitable& owner, std::uint32_t tag, std::shared_ptr<void> keep_alive,
                                 std::chrono::steady_clock::time_point deadline) {
  auto state = co_await asio::this_coro::cancellation_state;
  // A cancellation that happened before this wait began is not ours to report: only one that
  // arrives while we wait turns a wake-up into woken_after_cancel.
  const bool cancelled_before = state.cancelled() != asio::cancellation_type::none;
  auto node = std::make_shared<WaitNode>(tag);
  // Lives in this frame; its destruction after the wake-up cancels a wait still pending, whose
  // handler then finds nothing to do.
  std::optional<asio::steady_timer> timer;
  if (deadline != std::chrono::steady_clock::time_point::max()) {
    timer.emplace(co_await asio::this_coro::executor, deadline);
  }
  // Lives in this frame too: destroyed after the wake-up (waiting for a stop that is ending the
  // wait on another thread at that moment), so it never outlives the wait.
  std::optional<std::stop_callback<WithdrawOnStop>> on_stop;

  const auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(WakeResult)>(
      [&owner, &node, &keep_alive, &timer, &on_stop](auto handler) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        const auto ex = asio::get_associated_executor(handler);
        auto* stop = stop_of(ex);
        auto work = asio::prefer(ex, asio::execution::outstanding_work.tracked);
        node->resume = [h = std::move(handler), work, slot](WakeResult r) mutable {
          // Resume through the coroutine's executor: the waker may be a foreign thread or hold
          // a primitive's lock. A waker that is itself a handler of the loop hands the resumption
          // to its own thread, to run once that handler returns, instead of waking another
          // worker out of its wait (which a handoff per message between two workers costs).
          asio::defer(work, [h = std::move(h), slot, r]() mutable {
            slot.clear();
            std::move(h)(r);
          });
        };
        if (slot.is_connected()) {
          slot.assign([owner = &owner, weak = std::weak_ptr<WaitNode>(node), keep_alive](asio::cancellation_type type) {
            if (type == asio::cancellation_type::none) return;
            auto n = weak.lock();
            if (n && owner->withdraw(n)) n->wake(WakeResult::cancelled);
          });
        }
        // Armed before the node is queued: once queued, a waker may resume the coroutine and
        // end this frame, so nothing here may touch the frame after the enqueue.
        if (timer) {
          timer->async_wait(
              [owner = &owner, weak = std::weak_ptr<WaitNode>(node), keep_alive](const std::error_code& ec) {
                if (ec) return;
                auto n = weak.lock();
                if (n && owner->withdraw(n)) n->wake(WakeResult::timed_out);
              });
        }
        if (!stop) {
          if (owner.ready_or_enqueue(node)) node->wake(WakeResult::woken);
          return;
        }
        // A wait that begins in a stopped scope ends at once, queued nowhere.
        std::stop_token stopped = stop->token();
        if (stopped.stop_requested()) {
          node->wake(WakeResult::cancelled);
          return;
        }
        on_stop.emplace(stopped, WithdrawOnStop{&owner, node});
        auto queued = node;  // the frame may be gone once the node is queued
        if (owner.ready_or_enqueue(queued)) {
          queued->wake(WakeResult::woken);
          return;
        }
        // A stop that came between the hook and the enqueue found nothing to withdraw yet.
        if (stopped.stop_requested() && owner.withdraw(queued)) queued->wake(WakeResult::cancelled);
      },
      asio::use_awaitable);

  if (result == WakeResult::woken && !cancelled_before && state.cancelled() != asio::cancellation_type::none) {
    co_return WakeResult::woken_after_cancel;
  }
  co_return result;
}

void park_blocking(Waitable& owner, std::uint32_t tag) {
  struct Signal {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  auto sig = std::make_shared<Signal>();
  auto node = std::make_shared<WaitNode>(tag);
  node->resume = [sig](WakeResult) {
    std::lock_guard lk(sig->m);
    sig->done = true;
    sig->cv.notify_one();
  };
  if (owner.ready_or_enqueue(node)) return;
  std::unique_lock lk(sig->m);
  sig->cv.wait(lk, [&] { return sig->done; });
}

}  // namespace zv::core::detail
