#pragma once
// Which loops are a runtime's (see run_runtime in zv/core/async.hpp), and keeping one to a
// single thread for a while.

#include <asio/any_io_executor.hpp>

namespace asio {
class io_context;
}  // namespace asio

namespace zv::core {

namespace detail {
struct KeptLoop;
}  // namespace detail

// The loop of a runtime when `ex` runs on one, else nothing. Such a loop lives as long as the
// process and runs as long as its `main` does: a platform object may wait for its input there,
// as an operation of the loop, instead of on a thread of its own that hands every input over.
asio::io_context* runtime_loop_of(const asio::any_io_executor& ex);

// While one lives, the runtime's loop runs on one of its threads: the others stand aside (each
// at the end of the handler it is running) until the last such scope ends or the runtime does.
class [[nodiscard]] OneLoopThread {
 public:
  OneLoopThread(OneLoopThread&& other) noexcept;
  OneLoopThread& operator=(OneLoopThread&&) = delete;
  ~OneLoopThread();

 private:
  friend OneLoopThread keep_loop_to_one_thread(const asio::any_io_executor& ex);
  explicit OneLoopThread(detail::KeptLoop* loop);
  detail::KeptLoop* loop_;
};

// For a task whose work is one chain of steps, each waiting for the one before, where every
// step is latency on the critical path (a firmware upload waits for each chunk's reply before
// it sends the next): the loop's other threads cannot run any of it in parallel, and each event
// that finds another thread waiting hands the loop's reactor to it and wakes it, a cost paid on
// every step. Nothing on a loop that is not a runtime's, or has one thread.
OneLoopThread keep_loop_to_one_thread(const asio::any_io_executor& ex);

}  // namespace zv::core
