#pragma once
// Runs one awaitable to its end on a private io_context, for tests.

#include <utility>

#include <asio/io_context.hpp>

#include <zv/core/async.hpp>

namespace zv::api::test {

template <class T>
T run(asio::awaitable<T> op) {
  asio::io_context io;
  return zv::core::run_to_end(io, std::move(op));
}

}  // namespace zv::api::test
