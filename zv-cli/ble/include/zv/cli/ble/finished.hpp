#pragma once
// How a row runs a `ble` command that answers with a result: the command's exit status.

#include <utility>

#include <asio/awaitable.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_link/common.hpp>
#include <zv/core/terminal_text.hpp>

namespace zv::cli::app {
class Context;
}

namespace zv::cli::commands::ble {

// 0, or 1 after "Error: <message>" on stderr, and the cause on the next line where the error
// shows it (in the words of the Bluetooth stack, which reach the terminal escaped); a command
// that was stopped says nothing.
inline int finish(const link::CmdResult<void>& r) {
  if (r) return 0;
  if (r.error().cancelled) return 1;
  zv::cli::app::output::write_line_stderr("Error: " + r.error().message);
  if (r.error().shows_cause && !r.error().cause.empty())
    zv::cli::app::output::write_line_stderr("Caused by: " + zv::core::escape_controls(r.error().cause));
  return 1;
}

// The Runner of a command that answers with a result, `Command(ctx, record)`.
template <auto Command, class Record>
asio::awaitable<int> finished(Record a, app::Context& ctx) {
  co_return finish(co_await Command(ctx, std::move(a)));
}

}  // namespace zv::cli::commands::ble
