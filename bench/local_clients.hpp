#pragma once
// What the local-socket benchmarks share: blocking clients (connect, send, read one reply),
// latency figures and the server thread pool.

#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace zv::bench {

// As many server threads as the processors the benchmark may run on, as the program's own
// runtime has: pinned to two, the servers run on two threads beside the clients.
inline int server_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// --- blocking client side -------------------------------------------------------------

inline int connect_blocking(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
  return -1;
}

inline bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::write(fd, data.data() + sent, data.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until `complete(buffer)` reports the length of one whole reply, then drops it.
inline bool read_reply(int fd, std::string& buffer, const std::function<std::size_t(const std::string&)>& complete) {
  char chunk[8192];
  for (;;) {
    if (const std::size_t n = complete(buffer); n > 0) {
      buffer.erase(0, n);
      return true;
    }
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

inline std::size_t line_complete(const std::string& b) {
  const auto lf = b.find('\n');
  return lf == std::string::npos ? 0 : lf + 1;
}

struct Figures {
  double per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
  bool ok = false;
};

// p50 and p99 of `all` (sorted here); false when empty.
inline bool percentiles(std::vector<double>& all, Figures& f) {
  if (all.empty()) return false;
  std::sort(all.begin(), all.end());
  f.p50_us = all[all.size() / 2];
  f.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return true;
}

class Pool {
 public:
  Pool() : work_(asio::make_work_guard(io_)) {
    for (int i = 0, n = server_threads(); i < n; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Pool() { stop(); }
  // Ends every server task where it waits; nothing runs on the pool afterwards.
  void stop() {
    io_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  asio::io_context& io() { return io_; }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace zv::bench
