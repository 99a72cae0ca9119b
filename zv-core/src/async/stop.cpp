#include <zv/core/async_stop.hpp>

#include <exception>
#include <mutex>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <typeinfo>

#include <asio/co_spawn.hpp>
#include <asio/execution.hpp>
#include <asio/query.hpp>
#include <asio/prefer.hpp>
#include <asio/require.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <zv/core/async.hpp>
#include <zv/core/standard_streams.hpp>

#include "stop_command.hpp"

namespace zv::core {

Stop::Stop() = default;

Stop::Stop(const std::shared_ptr<Stop>& parent) {
  // Registered last: a parent stopped already stops this one at once, with its signal.
  if (parent) from_parent_.emplace(parent->token(), FromParent{this, parent.get()});
}

Stop::~Stop() {
  from_parent_.reset();
  end_muting();
}

void Stop::request(int signal) noexcept {
  int none = 0;
  if (signal != 0) signal_.compare_exchange_strong(none, signal, std::memory_order_acq_rel);
  // The mute comes before the waits end: a line printed by a wait that the stop ends is already
  // one of a stopped command.
  int armed = mute_on_stop;
  if (mute_.compare_exchange_strong(armed, muting, std::memory_order_acq_rel))
    mute_output();
  source_.request_stop();
}

void Stop::mute_output_when_stopped() noexcept {
  int open = no_mute;
  if (!mute_.compare_exchange_strong(open, mute_on_stop, std::memory_order_acq_rel)) return;
  // A stop that came before the mute was asked for mutes too.
  if (requested()) {
    int armed = mute_on_stop;
    if (mute_.compare_exchange_strong(armed, muting, std::memory_order_acq_rel))
      mute_output();
  }
}

void Stop::end_muting() noexcept {
  if (mute_.exchange(ended, std::memory_order_acq_rel) == muting) unmute_output();
}

namespace {

// An executor that runs everything on `inner` and carries the stop of a scope. Every property is
// the inner executor's; only the scope is added, so that a coroutine finds its stop through
// `co_await asio::this_coro::executor` and hands it on to whatever it spawns there.
class ScopeExecutor {
 public:
  ScopeExecutor(asio::any_io_executor inner, std::shared_ptr<Stop> stop) noexcept
      : inner_(std::move(inner)), stop_(std::move(stop)) {}

  template <class Property>
    requires asio::can_query<const asio::any_io_executor&, const Property&>::value
  auto query(const Property& p) const noexcept(asio::is_nothrow_query<const asio::any_io_executor&, const Property&>::value)
      -> decltype(asio::query(std::declval<const asio::any_io_executor&>(), p)) {
    return asio::query(inner_, p);
  }
  template <class Property>
    requires asio::can_require<const asio::any_io_executor&, const Property&>::value
  ScopeExecutor require(const Property& p) const {
    return ScopeExecutor(asio::any_io_executor(asio::require(inner_, p)), stop_);
  }
  template <class Property>
    requires asio::can_prefer<const asio::any_io_executor&, const Property&>::value
  ScopeExecutor prefer(const Property& p) const {
    return ScopeExecutor(asio::any_io_executor(asio::prefer(inner_, p)), stop_);
  }

  template <class F>
  void execute(F&& f) const {
    inner_.execute(std::forward<F>(f));
  }

  friend bool operator==(const ScopeExecutor& a, const ScopeExecutor& b) noexcept {
    return a.stop_ == b.stop_ && a.inner_ == b.inner_;
  }

  const asio::any_io_executor& inner() const noexcept { return inner_; }
  Stop* stop() const noexcept { return stop_.get(); }
  const std::shared_ptr<Stop>& shared() const noexcept { return stop_; }

 private:
  asio::any_io_executor inner_;
  std::shared_ptr<Stop> stop_;
};

// The target of `ex` when it is a T (Asio's own target<T>() casts whatever the target is).
template <class T>
const T* target_as(const asio::any_io_executor& ex) noexcept {
  if (!ex || ex.target_type() != typeid(T)) return nullptr;
  return ex.target<T>();
}

const ScopeExecutor* scope_executor_of(const asio::any_io_executor& ex) noexcept {
  if (const auto* scoped = target_as<ScopeExecutor>(ex)) return scoped;
  // A strand that a task of the scope made for work of its own (a server's connection).
  if (const auto* strand = target_as<asio::strand<asio::any_io_executor>>(ex))
    return target_as<ScopeExecutor>(strand->get_inner_executor());
  return nullptr;
}

const asio::any_io_executor& unscoped(const asio::any_io_executor& ex) {
  if (const auto* scoped = target_as<ScopeExecutor>(ex)) return scoped->inner();
  return ex;
}

}  // namespace

bool stopped(const asio::any_io_executor& ex) noexcept {
  const auto* stop = stop_of(ex);
  return stop && stop->requested();
}

std::atomic<int> detail::early_stop_signal{0};

bool stopping(const asio::any_io_executor& ex) noexcept {
  const auto* stop = stop_of(ex);
  return stop && (stop->requested() || detail::early_stop_signal.load(std::memory_order_acquire) != 0);
}

asio::any_io_executor in_scope(const asio::any_io_executor& ex, std::shared_ptr<Stop> stop) {
  return ScopeExecutor(unscoped(ex), std::move(stop));
}

asio::any_io_executor out_of_scope(const asio::any_io_executor& ex) { return unscoped(ex); }

Stop* stop_of(const asio::any_io_executor& ex) noexcept {
  const auto* scoped = scope_executor_of(ex);
  return scoped ? scoped->stop() : nullptr;
}

namespace {

std::shared_ptr<Stop> shared_stop_of(const asio::any_io_executor& ex) {
  const auto* scoped = scope_executor_of(ex);
  return scoped ? scoped->shared() : nullptr;
}

}  // namespace

asio::awaitable<std::shared_ptr<Stop>> inner_stop() {
  const auto ex = co_await asio::this_coro::executor;
  co_return std::make_shared<Stop>(shared_stop_of(ex));
}

namespace {

// The stop of the command that stop_on_signals runs, for the synchronous waits on its path.
struct CommandStop {
  std::mutex m;
  std::shared_ptr<Stop> stop;
};

CommandStop& command_stop() {
  static auto* c = new CommandStop;  // never destroyed: read by threads still running at the end
  return *c;
}

}  // namespace

std::stop_token command_stop_token() {
  auto& c = command_stop();
  std::lock_guard lk(c.m);
  return c.stop ? c.stop->token() : std::stop_token{};
}

int command_stop_signal() noexcept {
  auto& c = command_stop();
  std::lock_guard lk(c.m);
  return c.stop && c.stop->requested() ? c.stop->signal() : 0;
}

void detail::set_command_stop(std::shared_ptr<Stop> stop) {
  auto& c = command_stop();
  std::lock_guard lk(c.m);
  c.stop = std::move(stop);
}

namespace detail {

asio::awaitable<void> run_in_scope(std::shared_ptr<Stop> stop, asio::awaitable<void> body) {
  const auto ex = co_await asio::this_coro::executor;
  auto scoped = in_scope(ex, stop);
  auto [error] = co_await asio::co_spawn(scoped, std::move(body), use_nothrow);
  stop->end_muting();
  if (error) std::rethrow_exception(error);
}

}  // namespace detail

}  // namespace zv::core
