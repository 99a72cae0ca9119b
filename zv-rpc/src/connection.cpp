#include <zv/rpc/connection.hpp>

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/write.hpp>

#include <zv/platform/process.hpp>

namespace zv::rpc::connection {

std::size_t default_max_connections() {
  constexpr std::size_t most = 256;
  constexpr std::size_t kept = 64;
  constexpr std::size_t least = 4;
  const std::size_t limit = platform::process::descriptor_limit();
  if (limit <= kept + least) return least;
  return std::min(most, limit - kept);
}

bool Places::take() {
  std::size_t now = held_.load();
  do {
    if (now >= limit_) return false;
  } while (!held_.compare_exchange_weak(now, now + 1));
  return true;
}

std::optional<Place> Place::take(std::shared_ptr<Places> places) {
  if (!places->take()) return std::nullopt;
  return Place(std::move(places));
}

std::chrono::milliseconds AcceptPause::next() {
  const auto now = next_;
  next_ = std::min(next_ * 2, most);
  return now;
}

void refuse(Socket client, std::string_view wire) {
  std::error_code ec;
  client.non_blocking(true, ec);
  if (!ec) asio::write(client, asio::buffer(wire), ec);
  client.close(ec);
}

struct Deadline::State {
  State(const asio::any_io_executor& strand, Socket& s, std::chrono::milliseconds shortest)
      : timer(strand), socket(&s), shortest(shortest) {}
  asio::steady_timer timer;
  Socket* socket;  // cleared when the connection lets go
  const std::chrono::milliseconds shortest;
  Clock::time_point due = none;
  bool expired = false;
};

namespace {

// Sleeps until the timer's time, then looks at the deadline as it is now: passed, it ends the
// connection's wait; moved later, it sleeps again until then.
asio::awaitable<void> watch(std::shared_ptr<Deadline::State> s) {
  for (;;) {
    (void)co_await s->timer.async_wait(core::use_nothrow);
    if (!s->socket) co_return;
    const auto now = Deadline::Clock::now();
    if (now >= s->due) {
      s->expired = true;
      std::error_code ignored;
      s->socket->shutdown(Socket::shutdown_both, ignored);
      co_return;
    }
    s->timer.expires_at(s->due == Deadline::none ? now + s->shortest : s->due);
  }
}

// A connection without limits wakes its watcher hourly: now + milliseconds::max() overflows.
constexpr std::chrono::milliseconds least_wake{1};
constexpr std::chrono::milliseconds most_wake = std::chrono::hours(1);

}  // namespace

Deadline::Deadline(const asio::any_io_executor& strand, Socket& socket, std::chrono::milliseconds shortest)
    : state_(std::make_shared<State>(strand, socket, std::clamp(shortest, least_wake, most_wake))) {
  state_->timer.expires_after(state_->shortest);
  asio::co_spawn(strand, watch(state_), asio::detached);
}

Deadline::~Deadline() {
  state_->socket = nullptr;
  state_->timer.cancel();
}

void Deadline::set(Clock::time_point due) {
  state_->due = due;
  // An earlier time than the timer's wakes the watcher to sleep until then.
  if (due < state_->timer.expiry()) state_->timer.expires_at(due);
}

void Deadline::after(std::chrono::milliseconds limit) {
  if (limit == std::chrono::milliseconds::max()) {
    set(none);
    return;
  }
  set(Clock::now() + limit);
}

bool Deadline::expired() const { return state_->expired; }

}  // namespace zv::rpc::connection
