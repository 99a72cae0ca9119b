#include <zv/core/async_stop.hpp>

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/execution.hpp>
#include <asio/io_context.hpp>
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

namespace ex_props = asio::execution;

// The target of `ex` when it is a T (Asio's own target<T>() casts whatever the target is).
template <class T>
const T* target_as(const asio::any_io_executor& ex) noexcept {
  if (!ex || ex.target_type() != typeid(T)) return nullptr;
  return ex.target<T>();
}

// The io_context executor under `ex` (itself, or a strand's), whose work a scope's executors
// count: every loop of this program is an io_context.
asio::io_context::executor_type io_executor_of(const asio::any_io_executor& ex) {
  using Io = asio::io_context::executor_type;
  if (const auto* io = target_as<Io>(ex)) return *io;
  if (const auto* strand = target_as<asio::strand<Io>>(ex)) return strand->get_inner_executor();
  if (const auto* strand = target_as<asio::strand<asio::any_io_executor>>(ex))
    return io_executor_of(asio::prefer(strand->get_inner_executor(), ex_props::outstanding_work.untracked,
                                       ex_props::blocking.possibly, ex_props::relationship.fork));
  throw std::invalid_argument("a command's scope runs on an io_context");
}

// What one scope's executors share: the executor they run on (in the forms a wait asks for:
// never blocking or not, a continuation or not; none keeps work) and the stop. Made once per
// scope and counted by the executors that carry it.
struct ScopeNode {
  ScopeNode(const asio::any_io_executor& ex, std::shared_ptr<Stop> s)
      : stop(std::move(s)), forms(forms_of(ex)), io(io_executor_of(forms[0])) {}

  static std::array<asio::any_io_executor, 4> forms_of(const asio::any_io_executor& ex) {
    const auto base = asio::prefer(ex, ex_props::outstanding_work.untracked);
    std::array<asio::any_io_executor, 4> out;
    for (unsigned v = 0; v < 4; ++v) {
      asio::any_io_executor e = base;
      e = (v & 1) ? asio::require(e, ex_props::blocking.never) : asio::prefer(e, ex_props::blocking.possibly);
      e = (v & 2) ? asio::prefer(e, ex_props::relationship.continuation) : asio::prefer(e, ex_props::relationship.fork);
      out[v] = std::move(e);
    }
    return out;
  }

  std::atomic<long> refs{0};
  std::shared_ptr<Stop> stop;
  std::array<asio::any_io_executor, 4> forms;
  asio::io_context::executor_type io;  // counts the work of the executors that keep it
};

// An executor that runs everything on the scope's executor and carries the scope's stop, so that
// a coroutine finds its stop through `co_await asio::this_coro::executor` and hands it on to
// whatever it spawns there. Every property is the inner executor's. It is as small as a
// pointer and a few bits, so that an any_io_executor holds it in place: the executor is copied,
// required and preferred on every wait, and a copy must cost no allocation.
class ScopeExecutor {
 public:
  enum Bits : unsigned { never = 1, continuation = 2, tracked = 4 };

  ScopeExecutor(ScopeNode* node, unsigned bits) noexcept : node_(node), bits_(bits) { keep(); }
  ScopeExecutor(const ScopeExecutor& o) noexcept : node_(o.node_), bits_(o.bits_) { keep(); }
  ScopeExecutor(ScopeExecutor&& o) noexcept : node_(std::exchange(o.node_, nullptr)), bits_(o.bits_) {}
  ScopeExecutor& operator=(const ScopeExecutor& o) noexcept {
    if (this != &o) {
      ScopeExecutor copy(o);
      swap(copy);
    }
    return *this;
  }
  ScopeExecutor& operator=(ScopeExecutor&& o) noexcept {
    ScopeExecutor moved(std::move(o));
    swap(moved);
    return *this;
  }
  ~ScopeExecutor() { release(); }

  // The answers come from the bits and the scope's context, not from the inner executor: a query
  // through an any_io_executor whose answer is a class allocates it, and every wait asks. A
  // query of one value of a property (blocking.possibly, outstanding_work.tracked, ...) is the
  // query of the property, through the property's conversion from its values.
  asio::execution_context& query(ex_props::context_t) const noexcept { return asio::query(node_->io, ex_props::context); }
  ex_props::blocking_t query(ex_props::blocking_t) const noexcept {
    return (bits_ & never) ? ex_props::blocking_t(ex_props::blocking.never)
                           : ex_props::blocking_t(ex_props::blocking.possibly);
  }
  ex_props::relationship_t query(ex_props::relationship_t) const noexcept {
    return (bits_ & continuation) ? ex_props::relationship_t(ex_props::relationship.continuation)
                                  : ex_props::relationship_t(ex_props::relationship.fork);
  }
  ex_props::outstanding_work_t query(ex_props::outstanding_work_t) const noexcept {
    return (bits_ & tracked) ? ex_props::outstanding_work_t(ex_props::outstanding_work.tracked)
                             : ex_props::outstanding_work_t(ex_props::outstanding_work.untracked);
  }

  ScopeExecutor require(ex_props::blocking_t::never_t) const noexcept { return with(never, true); }
  ScopeExecutor prefer(ex_props::blocking_t::possibly_t) const noexcept { return with(never, false); }
  ScopeExecutor prefer(ex_props::relationship_t::continuation_t) const noexcept { return with(continuation, true); }
  ScopeExecutor prefer(ex_props::relationship_t::fork_t) const noexcept { return with(continuation, false); }
  ScopeExecutor prefer(ex_props::outstanding_work_t::tracked_t) const noexcept { return with(tracked, true); }
  ScopeExecutor prefer(ex_props::outstanding_work_t::untracked_t) const noexcept { return with(tracked, false); }

  template <class F>
  void execute(F&& f) const {
    inner().execute(std::forward<F>(f));
  }

  friend bool operator==(const ScopeExecutor& a, const ScopeExecutor& b) noexcept {
    return a.node_ == b.node_ && a.bits_ == b.bits_;
  }

  // The executor it runs on, with its blocking and relationship, keeping no work.
  const asio::any_io_executor& inner() const noexcept { return node_->forms[bits_ & 3]; }
  bool tracks_work() const noexcept { return (bits_ & tracked) != 0; }
  const ScopeNode* node() const noexcept { return node_; }

 private:
  ScopeExecutor with(unsigned bit, bool on) const noexcept { return {node_, on ? (bits_ | bit) : (bits_ & ~bit)}; }
  void keep() const noexcept {
    if (!node_) return;
    node_->refs.fetch_add(1, std::memory_order_relaxed);
    if (bits_ & tracked) node_->io.on_work_started();
  }
  void release() noexcept {
    if (!node_) return;
    if (bits_ & tracked) node_->io.on_work_finished();
    if (node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
    node_ = nullptr;
  }
  void swap(ScopeExecutor& o) noexcept {
    std::swap(node_, o.node_);
    std::swap(bits_, o.bits_);
  }

  ScopeNode* node_;
  unsigned bits_;
};

// What an any_io_executor holds in place: the size of a shared pointer and a pointer, aligned
// as a pointer; anything larger it allocates, on every copy of the executor a wait makes.
static_assert(sizeof(ScopeExecutor) <= sizeof(std::shared_ptr<void>) + sizeof(void*) &&
                  alignof(ScopeExecutor) <= alignof(std::shared_ptr<void>),
              "an any_io_executor holds a scope's executor in place");

// The scope that `ex` runs in, or null. The node, not the executor: a strand hands out a copy of
// its inner executor, gone with the call, while the node lives on in the strand's own.
const ScopeNode* scope_node_of(const asio::any_io_executor& ex) noexcept {
  if (const auto* scoped = target_as<ScopeExecutor>(ex)) return scoped->node();
  // A strand that a task of the scope made for work of its own (a server's connection).
  if (const auto* strand = target_as<asio::strand<asio::any_io_executor>>(ex)) {
    const auto inner = strand->get_inner_executor();
    const auto* scoped = target_as<ScopeExecutor>(inner);
    return scoped ? scoped->node() : nullptr;
  }
  return nullptr;
}

asio::any_io_executor unscoped(const asio::any_io_executor& ex) {
  const auto* scoped = target_as<ScopeExecutor>(ex);
  if (!scoped) return ex;
  if (scoped->tracks_work()) return asio::prefer(scoped->inner(), ex_props::outstanding_work.tracked);
  return scoped->inner();
}

// The bits of a scope's executor made on `ex`: its blocking, relationship and work as they are.
unsigned bits_of(const asio::any_io_executor& ex) {
  unsigned bits = 0;
  if (asio::query(ex, ex_props::blocking) == ex_props::blocking.never) bits |= ScopeExecutor::never;
  if (asio::query(ex, ex_props::relationship) == ex_props::relationship.continuation) bits |= ScopeExecutor::continuation;
  if (asio::query(ex, ex_props::outstanding_work) == ex_props::outstanding_work.tracked) bits |= ScopeExecutor::tracked;
  return bits;
}

}  // namespace

bool stopped(const asio::any_io_executor& ex) noexcept {
  const auto* stop = stop_of(ex);
  return stop && stop->requested();
}

std::atomic<int> detail::early_stop_signal{detail::no_command};

bool stopping(const asio::any_io_executor& ex) noexcept {
  const auto* stop = stop_of(ex);
  return stop && (stop->requested() || detail::early_stop_signal.load(std::memory_order_acquire) > 0);
}

asio::any_io_executor in_scope(const asio::any_io_executor& ex, std::shared_ptr<Stop> stop) {
  const auto inner = unscoped(ex);
  return ScopeExecutor(new ScopeNode(inner, std::move(stop)), bits_of(inner));
}

asio::any_io_executor out_of_scope(const asio::any_io_executor& ex) { return unscoped(ex); }

Stop* stop_of(const asio::any_io_executor& ex) noexcept {
  const auto* node = scope_node_of(ex);
  return node ? node->stop.get() : nullptr;
}

namespace {

std::shared_ptr<Stop> shared_stop_of(const asio::any_io_executor& ex) {
  const auto* node = scope_node_of(ex);
  return node ? node->stop : nullptr;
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
