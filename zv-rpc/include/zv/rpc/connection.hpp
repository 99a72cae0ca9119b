#pragma once
// What the daemons' servers share in holding their connections: places counted against a cap,
// the pause after a failed accept, the refusal of a client past the cap, and the one deadline
// that bounds whichever wait a connection is in.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <zv/core/async.hpp>

namespace zv::rpc::connection {

using Socket = asio::local::stream_protocol::socket;

// How many connections a server serves at once unless told otherwise: each holds a descriptor,
// and 64 of those this process may hold stay for the daemon's own files, its adapter link and
// the files clients name (16 at a time); at most 256, far beyond the few clients one user runs.
std::size_t default_max_connections();

// How long a connection may take to send its next request whole unless told otherwise.
// Clients write theirs as soon as they connect and hang up after the reply, so this only ends
// connections that were left open or are held on purpose.
inline constexpr std::chrono::milliseconds default_idle_limit{10'000};

// Places counted against a limit (connections served, event subscriptions). Safe from any thread.
class Places {
 public:
  explicit Places(std::size_t limit) : limit_(limit) {}
  // False, taking nothing, when every place is held.
  bool take();
  void give_back() { held_.fetch_sub(1); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

// One place, given back when this is dropped.
class Place {
 public:
  // None when every place is held.
  static std::optional<Place> take(std::shared_ptr<Places> places);
  Place(Place&& o) noexcept : places_(std::move(o.places_)) {}
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  Place& operator=(Place&&) = delete;
  ~Place() {
    if (places_) places_->give_back();
  }

 private:
  explicit Place(std::shared_ptr<Places> p) : places_(std::move(p)) {}
  std::shared_ptr<Places> places_;
};

// The pause after a failed accept: it doubles from 50 ms up to a second while the failures go
// on (a process out of descriptors fails at once every time) and starts again after an accept.
class AcceptPause {
 public:
  std::chrono::milliseconds next();
  void reset() { next_ = first; }

  static constexpr std::chrono::milliseconds first{50};
  static constexpr std::chrono::milliseconds most{1000};

 private:
  std::chrono::milliseconds next_ = first;
};

// Waits out the next pause of `pause`, or until `stop` is signalled (any signal type whose
// wait() is awaitable); true when it was signalled.
template <class Signal>
asio::awaitable<bool> pause_unless(AcceptPause& pause, Signal& stop) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, pause.next());
  auto waited = co_await (timer.async_wait(core::use_nothrow) || stop.wait());
  co_return waited.index() == 1;
}

// Tells a client that is not served why, in `wire` (a new connection's buffer has room for a
// short reply, so this does not wait), and closes it.
void refuse(Socket client, std::string_view wire);

// The one deadline of a connection. Whatever the connection waits for (its next request, the
// rest of a frame, the peer taking a reply) is bounded by it, and each step moves it: moving it
// later costs a store, only an earlier time re-arms its timer. When it passes, the socket is
// shut both ways so that the wait ends at once (a read sees the end of the stream, a write
// fails), and expired() says why. Made and used on the connection's strand; it must not
// outlive the socket.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point none = Clock::time_point::max();

  // Starts with no deadline. `shortest` is the shortest limit the connection sets: while there
  // is none the timer only wakes that often, so that setting one never needs to re-arm it.
  Deadline(const asio::any_io_executor& strand, Socket& socket, std::chrono::milliseconds shortest);
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  ~Deadline();

  void set(Clock::time_point due);
  // `limit` from now; milliseconds::max() is none.
  void after(std::chrono::milliseconds limit);
  void clear() { set(none); }
  bool expired() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zv::rpc::connection
