// How the daemon words the adapter client's failures in its replies, from the data each error
// carries and the request that failed.
#include <zv/ble_daemon/transfer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <zv/ble_daemon/state.hpp>

#include <zv/protocol/ondrel_info.hpp>
#include <zv/testkit/text_cases.hpp>

namespace transfer_words_test {

namespace transfer = zv::ble_daemon::methods::transfer;
namespace c = zv::device_ondrel::client;
namespace oi = zv::protocol::ondrel_info;
using E = zv::device_ondrel::OndrelDeviceError;
using zv::testkit::expect_texts;
using namespace std::chrono_literals;

// The daemon's words of a failed request of `request`'s channel.
auto words_for(c::Request request) {
  // Captures the request by copy, as the lambda is called after this function has returned.
  return [request](const E& e) { return transfer::exchange_text(e, request); };
}

TEST(DaemonExchangeWords, EachChannelNamesItsRequestAndWhatAcknowledgesIt) {
  // Each row is a label, the error and the expected text. The code 0x13 shows up only in the
  // time-out's words; the encoder's and the link's texts follow a prefix that names the channel.
  expect_texts<E>(words_for({.channel = c::Channel::jc2, .code = 0x13}),
                  {
                      {"the encoder's text after the prefix", E::unsendable("JC2 params too long"),
                       "build JC2 packet: JC2 params too long"},
                      {"the link's text after the prefix", E::link("not connected"), "send JC2 info_tx: not connected"},
                      {"sub-command in two hex digits, limit in ms", E::timed_out(30ms),
                       "timeout waiting for JC2 ACK (sub=0x13) after 30ms"},
                      {"the answers ended first", E::closed(), "info_rx channel closed before JC2 ACK"},
                      {"another error keeps its message", E::rejected(zv::protocol::ondrel_usb::NackCode::Busy, "busy"),
                       "device rejected request: Busy - busy"},
                  });
  // The sub-command is printed in hex here too: 0x20 gives "sub=0x20", not 32.
  expect_texts<E>(
      words_for({.channel = c::Channel::macro, .code = 0x20}),
      {
          {"a macro request's encoder", E::unsendable("too long"), "build Ondrel macro packet: too long"},
          {"a macro request's link", E::link("gone"), "send Ondrel macro info_tx: gone"},
          {"a macro request's limit", E::timed_out(40ms), "timeout waiting for Ondrel macro ACK (sub=0x20) after 40ms"},
          {"a macro request's answers ended", E::closed(), "info_rx channel closed before Ondrel macro ACK"},
      });
  // On this channel the time-out and the closed texts give the acknowledgement's name where the
  // other two channels speak of a JC2 or macro ACK, and no sub-command number appears.
  expect_texts<E>(
      words_for({.channel = c::Channel::info, .code = oi::DEVICE_TYPE_WRITE_REQ, .ack = oi::DEVICE_TYPE_WRITE_ACK}),
      {
          {"the mode change's encoder", E::unsendable("too long"), "build packet: too long"},
          {"the mode change's link", E::link("gone"), "send info_tx: gone"},
          {"the mode change's acknowledgement by its name", E::timed_out(50ms),
           "timeout waiting for DEVICE_TYPE_WRITE_ACK after 50ms"},
          {"the mode change's answers ended", E::closed(), "info_rx channel closed before DEVICE_TYPE_WRITE_ACK"},
      });
}

// The daemon's words name the exchange's own failures; every other kind keeps its own message.
TEST(DaemonExchangeWords, EveryKindHasItsWords) {
  // These rows are the kinds whose words differ from the error's own message; the loop below adds
  // a row for each kind not listed here.
  std::vector<zv::testkit::TextCase<E>> cases{
      {"the encoder's text", E::unsendable("x"), "build JC2 packet: x"},
      {"the link's text", E::link("x"), "send JC2 info_tx: x"},
      {"the limit", E::timed_out(30ms), "timeout waiting for JC2 ACK (sub=0x13) after 30ms"},
      {"the answers ended", E::closed(), "info_rx channel closed before JC2 ACK"},
      {"a run's peripheral (never the daemon's) as the link's failure", E::host("x"), "send JC2 info_tx: x"},
  };
  // Taken before the loop appends to the same vector, so that the search below covers the
  // handwritten rows alone.
  const std::size_t named = cases.size();
  // Walks the kinds by number, Host included. This counts on the enumerators being consecutive
  // from 0 with Host the last: one placed after Host would not be visited.
  for (std::size_t k = 0; k <= static_cast<std::size_t>(E::Kind::Host); ++k) {
    // Sets the kind alone and leaves the error's other members at their defaults, which is enough
    // to compare the daemon's words with message().
    const E e{.kind = static_cast<E::Kind>(k)};
    const auto rowed = [&](const zv::testkit::TextCase<E>& c) { return c.value.kind == e.kind; };
    // Host has a handwritten row, so nothing is added for it; the kind made by E::rejected has
    // none and gets a row that expects e.message(). The iterators are taken anew on each turn,
    // because push_back may move the vector's storage.
    if (std::none_of(cases.begin(), cases.begin() + static_cast<std::ptrdiff_t>(named), rowed))
      cases.push_back({"another kind keeps its message", e, e.message()});
  }
  expect_texts<E>(words_for({.channel = c::Channel::jc2, .code = 0x13}), cases);
  zv::testkit::expect_every_kind(cases, E::Kind::Host);
}

// A call that gives up waiting for the exchange lock answers with its method's words; a free
// lock is taken.
TEST(DaemonExchangeLock, AWaitGivenUpIsTheMethodsCancelledError) {
  asio::io_context io;
  const zv::ble_daemon::state::DaemonState st(zv::ble_daemon::state::DaemonOptions{});
  using Locked = std::expected<zv::core::AsyncMutex::Guard, zv::ble_daemon::rpc::RpcError>;
  {
    // The outer optional tells whether the handler ran, the expected inside whether the lock was
    // taken. The guard ends with this block; kept any longer, it would make the try_lock below
    // fail.
    std::optional<Locked> free;
    asio::co_spawn(io, transfer::exchange_lock(st, "JC2 request cancelled"),
                   [&](std::exception_ptr, Locked r) { free = std::move(r); });
    io.run();
    ASSERT_TRUE(free && *free) << "a free lock is taken";
  }
  // Held until the test ends, so the second call cannot get the lock and can finish only by being
  // cancelled.
  auto held = st.exchange_lock().try_lock();
  ASSERT_TRUE(held);
  asio::cancellation_signal cancel;
  std::optional<Locked> given_up;
  // The first run() left the context stopped when its work ran out. Without restart() the next
  // run() would return at once and given_up would stay empty.
  io.restart();
  // The coroutine finds the cancellation slot through its completion handler, so binding the slot
  // there is what lets `cancel` reach the wait.
  asio::co_spawn(
      io, transfer::exchange_lock(st, "set mode cancelled"),
      asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, Locked r) { given_up = std::move(r); }));
  // Posted after the spawn and not emitted directly, so that the coroutine has started by the time
  // the signal comes. A coroutine started by co_spawn reacts by default to terminal cancellation
  // only; a partial or total one would leave it waiting.
  asio::post(io, [&] { cancel.emit(asio::cancellation_type::terminal); });
  io.run();
  ASSERT_TRUE(given_up);
  ASSERT_FALSE(*given_up);
  // The text is the one passed to this call, where the first call passed "JC2 request cancelled":
  // the words come from the caller and not from the lock.
  EXPECT_EQ(given_up->error(), zv::ble_daemon::rpc::RpcError::failed("set mode cancelled"));
}

}  // namespace transfer_words_test
