#pragma once
// Runs one coroutine on a test's io_context to its end and returns its value; an exception
// of the coroutine is rethrown. The io_context is ready for the next call afterwards.

#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace zv::testkit {

template <class T>
T run_awaitable(asio::io_context& io, asio::awaitable<T> op) {
  // The value goes through a slot: co_spawn wants results it can default-construct.
  std::optional<T> out;
  auto body = [](asio::awaitable<T> o, std::optional<T>* slot) -> asio::awaitable<void> {
    slot->emplace(co_await std::move(o));
  };
  std::exception_ptr err;
  asio::co_spawn(io, body(std::move(op), &out), [&](std::exception_ptr e) { err = e; });
  io.run();
  io.restart();
  if (err) std::rethrow_exception(err);
  return std::move(*out);
}

inline void run_awaitable(asio::io_context& io, asio::awaitable<void> op) {
  std::exception_ptr err;
  asio::co_spawn(io, std::move(op), [&](std::exception_ptr e) { err = e; });
  io.run();
  io.restart();
  if (err) std::rethrow_exception(err);
}

}  // namespace zv::testkit
