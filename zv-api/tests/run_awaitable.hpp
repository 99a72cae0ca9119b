#pragma once
// Runs one awaitable to its end on a private io_context, for tests.

#include <exception>
#include <optional>
#include <utility>

#include <asio/io_context.hpp>
#include <zv/testkit/run_awaitable.hpp>

namespace zv::api::test {

template <class T>
T run(asio::awaitable<T> op) {
  asio::io_context io;
  return zv::testkit::run_awaitable(io, std::move(op));
}

}  // namespace zv::api::test
