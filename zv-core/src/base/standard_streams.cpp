#include <zv/core/standard_streams.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <thread>

#include <zv/core/fatal.hpp>

#ifdef ZV_COVERAGE
// gcov's run-time: writes the counters gathered so far (normally done by an exit handler).
extern "C" void __gcov_dump(void);
#endif

// The declarations <iostream> makes, without the object it adds to each file that builds the
// streams before main (see the header).
namespace std {
extern ostream cout;
extern ostream cerr;
}  // namespace std

namespace zv::core {

namespace {

std::atomic<bool> streams_built{false};
std::atomic<int> mutes{0};

// What std::cout and std::cerr write through: their own buffer, unless the output is muted. The
// program's line writers ask output_muted() themselves; this holds the same for every command
// that prints through the C++ streams it was handed.
class MutedWhileStopped final : public std::streambuf {
 public:
  explicit MutedWhileStopped(std::streambuf* to) noexcept : to_(to) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (mutes.load(std::memory_order_acquire) > 0) return c;
    return to_->sputc(traits_type::to_char_type(c));
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (mutes.load(std::memory_order_acquire) > 0) return n;
    return to_->sputn(s, n);
  }
  int sync() override { return to_->pubsync(); }

 private:
  std::streambuf* to_;
};

void build_streams() {
  static const bool built = [] {
    // Its destructor flushes the streams at a normal exit, as the one of <iostream> would.
    static const std::ios_base::Init init;
    // Never destroyed: the streams flush through them as late as the end of the process.
    std::cout.rdbuf(new MutedWhileStopped(std::cout.rdbuf()));
    std::cerr.rdbuf(new MutedWhileStopped(std::cerr.rdbuf()));
    streams_built.store(true, std::memory_order_release);
    return true;
  }();
  (void)built;
}

}  // namespace

std::ostream& standard_output() {
  build_streams();
  return std::cout;
}

std::ostream& standard_error() {
  build_streams();
  return std::cerr;
}

bool output_muted() noexcept { return mutes.load(std::memory_order_acquire) > 0; }
void mute_output() noexcept { mutes.fetch_add(1, std::memory_order_acq_rel); }
void unmute_output() noexcept { mutes.fetch_sub(1, std::memory_order_acq_rel); }

void flush_standard_streams() {
  if (!streams_built.load(std::memory_order_acquire)) return;
  std::cout.flush();
  std::cerr.flush();
}

namespace {

constexpr std::size_t max_exit_steps = 8;
std::atomic<void (*)()> exit_steps[max_exit_steps];

}  // namespace

void at_exit_at_once(void (*step)()) {
  for (auto& slot : exit_steps) {
    void (*empty)() = nullptr;
    if (slot.compare_exchange_strong(empty, step) || empty == step) return;
  }
  fatal("too many steps registered to run before the process ends");
}

void exit_at_once(int status) {
  // Two threads may get here at once (a session's watchdog and its main task): the second
  // would find the steps taken and end the process while the first still releases what they
  // hold. It waits instead for the first to end the process.
  static std::atomic<bool> leaving{false};
  if (leaving.exchange(true)) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  for (auto& slot : exit_steps)
    if (auto* step = slot.exchange(nullptr)) step();
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef ZV_COVERAGE
  __gcov_dump();
#endif
  std::_Exit(status);
}

}  // namespace zv::core
