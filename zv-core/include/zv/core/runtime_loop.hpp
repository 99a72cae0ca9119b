#pragma once
// Which loops are a runtime's (see run_runtime in zv/core/async.hpp).

#include <asio/any_io_executor.hpp>

namespace asio {
class io_context;
}  // namespace asio

namespace zv::core {

// The loop of a runtime when `ex` runs on one, else nothing. Such a loop lives as long as the
// process and runs as long as its `main` does: a platform object may wait for its input there,
// as an operation of the loop, instead of on a thread of its own that hands every input over.
asio::io_context* runtime_loop_of(const asio::any_io_executor& ex);

}  // namespace zv::core
