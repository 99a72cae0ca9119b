// `ble log`: following ends on every Ctrl+C, and a long log costs only the end that is shown.

#include <chrono>
#include <filesystem>
#include <optional>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/cli/ble/log.hpp>
#include <zv/core/async.hpp>

#include "ble_fixture.hpp"

namespace zv::cli::commands::ble {
namespace log_test {

using namespace std::chrono_literals;
using testing::BleCommandTest;

// Ctrl+C cancels the wait that is pending when it comes. Under load it can come between two
// polls: the timer has fired and the next pass is still queued, so no wait is there to take it
// and it is only recorded. The follow loop must end at its next poll all the same; a loop that
// armed its timer again would poll forever.
TEST_F(BleCommandTest, FollowEndsOnACancellationBetweenPolls) {
  const auto path = home / "follow-between-polls.log";
  testing::write_text(path, "{\"summary\":\"old\"}\n");
  std::optional<link::CmdResult<void>> result;
  auto body = [&]() -> asio::awaitable<void> {
    // As cancel_on_ctrl_c runs a command: the clean-up after a cancellation may still await.
    co_await asio::this_coro::throw_if_cancelled(false);
    // A wait the cancellation cannot reach, standing in for the queued pass.
    asio::steady_timer queued(co_await asio::this_coro::executor, 1ms);
    co_await queued.async_wait(asio::bind_cancellation_slot(asio::cancellation_slot(), core::use_nothrow));
    result = co_await log::follow(path, std::filesystem::file_size(path), 20ms);
  };
  asio::cancellation_signal ctrl_c;
  io.restart();
  asio::co_spawn(io, body(), asio::bind_cancellation_slot(ctrl_c.slot(), asio::detached));
  io.poll();  // the body is now in its queued pass
  ctrl_c.emit(asio::cancellation_type::terminal);
  // Bounded: a loop that never ends fails here instead of holding the test.
  io.run_for(20s);
  ASSERT_TRUE(result) << "following went on after the cancellation";
  EXPECT_TRUE(*result) << result->error().message;
}

// A log far longer than the reader's bound: its last lines are shown, read from the end.
TEST_F(BleCommandTest, TheTailOfAHugeLogIsReadFromItsEnd) {
  const auto path = home / "huge.log";
  testing::write_text(path, "");
  std::filesystem::resize_file(path, std::uint64_t{300} << 20);  // a hole: no disk taken
  {
    std::ofstream f(path, std::ios::app | std::ios::binary);
    f << "\n{\"summary\":\"before\"}\n\n{\"summary\":\"last\"}\n";
  }
  auto shown = run([&] { return log::tail(path, 2, false); });
  EXPECT_TRUE(shown.ok) << shown.error;
  EXPECT_EQ(shown.out, " [info ] [?] before\n [info ] [?] last\n");
  EXPECT_EQ(daemon::read_log_tail(path, 2), "\n{\"summary\":\"last\"}") << "the daemon's tail counts blank lines";
  std::filesystem::remove(path);
}

}  // namespace log_test
}  // namespace zv::cli::commands::ble
