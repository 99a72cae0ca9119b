// Request round trips on the two local RPC servers, side by side with a plain Unix-socket echo
// server in the same run:
//   - framed RPC (Content-Length frames, the general daemon's server) answering a status call;
//   - the BLE daemon's line RPC answering `ping`;
//   - echo: an Asio server that writes back what it reads, the floor any server on this socket
//     and runtime can reach;
//   - raw echo: the same echo on one thread of its own with epoll and no Asio, the floor of the
//     socket alone (a read and a write per request, where the pool hands each request between
//     its threads).
// The first three run on the same Asio thread pool; clients are blocking threads that send one
// request, wait for the whole reply and send the next, with 1 and 16 clients at once. The servers
// take turns in 40 short rounds. The table gives requests per second, p50 and p99 latency, and the
// median over the rounds of the throughput as a share of the echo's and of the raw echo's in the
// same round.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble_daemon/server.hpp>
#include <zv/ble_daemon/state.hpp>
#include <zv/core/async.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/server.hpp>

#include "local_clients.hpp"
#include "stats.hpp"

namespace {

namespace ls = zv::platform::local_socket;
using namespace zv::bench;
using Clock = std::chrono::steady_clock;

constexpr int requests_per_client_one = 40000;
constexpr int requests_per_client_many = 8000;
constexpr int warmup_requests = 500;
constexpr int rounds = 40;

std::size_t frame_complete(const std::string& b) {
  const auto end = b.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  const auto at = b.find("Content-Length: ");
  if (at == std::string::npos || at > end) return 0;
  const std::size_t body = std::stoul(b.substr(at + 16, end - at - 16));
  return b.size() >= end + 4 + body ? end + 4 + body : 0;
}

struct Protocol {
  std::string request;
  std::function<std::size_t(const std::string&)> complete;
};

// Clients connected to one server, kept across rounds so that each round measures requests only.
struct Clients {
  std::vector<int> fds;
  ~Clients() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

bool connect_clients(const std::filesystem::path& path, const Protocol& protocol, int clients, Clients& out) {
  std::string buffer;
  for (int c = 0; c < clients; ++c) {
    const int fd = connect_blocking(path);
    out.fds.push_back(fd);
    if (fd < 0) return false;
    for (int i = 0; i < warmup_requests; ++i)
      if (!send_all(fd, protocol.request) || !read_reply(fd, buffer, protocol.complete)) return false;
  }
  return true;
}

// One round: every client sends `per_client` requests, each after the reply to the last. Adds the
// latencies to `latencies` and returns the round's requests per second (0 on a failure).
double round_trips(const Clients& clients, const Protocol& protocol, int per_client, std::vector<double>& latencies) {
  const int n = static_cast<int>(clients.fds.size());
  std::vector<std::vector<double>> lat(n);
  std::vector<int> failures(n, 0);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  for (int c = 0; c < n; ++c) {
    threads.emplace_back([&, c] {
      const int fd = clients.fds[c];
      std::string buffer;
      auto& l = lat[c];
      l.reserve(per_client);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      bool good = true;
      for (int i = 0; good && i < per_client; ++i) {
        const auto t0 = Clock::now();
        good = send_all(fd, protocol.request) && read_reply(fd, buffer, protocol.complete);
        l.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      }
      if (!good) failures[c] = 1;
    });
  }
  while (ready.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto started = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  const auto ended = Clock::now();
  if (std::count(failures.begin(), failures.end(), 1) > 0) return 0;
  std::size_t done = 0;
  for (auto& l : lat) {
    done += l.size();
    latencies.insert(latencies.end(), l.begin(), l.end());
  }
  return static_cast<double>(done) / std::chrono::duration<double>(ended - started).count();
}

// --- servers ---------------------------------------------------------------------------

asio::awaitable<void> echo_connection(ls::Socket socket) {
  char data[8192];
  for (;;) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(data), zv::core::use_nothrow);
    if (ec) co_return;
    auto [wec, w] = co_await asio::async_write(socket, asio::buffer(data, n), zv::core::use_nothrow);
    (void)w;
    if (wec) co_return;
  }
}

asio::awaitable<void> echo_server(ls::Listener& listener) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto s = co_await ls::accept(listener);
    if (!s) co_return;
    asio::co_spawn(asio::make_strand(ex), echo_connection(std::move(*s)), asio::detached);
  }
}

// The raw echo: one thread, non-blocking sockets under epoll, each readable connection read once
// and what came written back whole.
class RawEcho {
 public:
  explicit RawEcho(const std::filesystem::path& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0)
      return;
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    stop_ = stop_pipe();
    if (epoll_ < 0 || stop_[0] < 0) return;
    watch(listener_);
    watch(stop_[0]);
    thread_ = std::thread([this] { run(); });
  }
  ~RawEcho() {
    if (thread_.joinable()) {
      const char b = 0;
      (void)!::write(stop_[1], &b, 1);
      thread_.join();
    }
    for (int fd : {listener_, epoll_, stop_[0], stop_[1]})
      if (fd >= 0) ::close(fd);
  }
  bool serving() const { return thread_.joinable(); }

 private:
  static std::array<int, 2> stop_pipe() {
    std::array<int, 2> p{-1, -1};
    if (::pipe2(p.data(), O_CLOEXEC) != 0) return {-1, -1};
    return p;
  }
  void watch(int fd) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }
  void run() {
    epoll_event events[64];
    char data[8192];
    std::vector<int> connections;
    for (;;) {
      const int n = ::epoll_wait(epoll_, events, 64, -1);
      for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == stop_[0]) {
          for (int c : connections) ::close(c);
          return;
        }
        if (fd == listener_) {
          const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          if (c < 0) continue;
          connections.push_back(c);
          watch(c);
          continue;
        }
        const ssize_t got = ::read(fd, data, sizeof data);
        bool good = got > 0;
        for (ssize_t sent = 0; good && sent < got;) {
          const ssize_t w = ::write(fd, data + sent, static_cast<std::size_t>(got - sent));
          good = w > 0;
          sent += good ? w : 0;
        }
        if (!good) {
          ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
          ::close(fd);
          std::erase(connections, fd);
        }
      }
    }
  }

  int listener_ = -1, epoll_ = -1;
  std::array<int, 2> stop_{-1, -1};
  std::thread thread_;
};

struct Row {
  std::string name;
  int clients;
  Figures f;
  double of_echo = 0;  // the median over the rounds of this server's rate over the echo's
  double of_raw = 0;   // the same over the raw echo's
};

}  // namespace

int main() {
  char tmpl[] = "/tmp/zv-rpc-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;
  const auto echo_path = dir / "echo.sock", framed_path = dir / "framed.sock", line_path = dir / "line.sock",
             raw_path = dir / "raw.sock";

  Pool pool;
  auto ex = pool.io().get_executor();

  auto echo_listener = ls::listen(ex, echo_path);
  if (!echo_listener) {
    std::fprintf(stderr, "echo: %s\n", echo_listener.error().message().c_str());
    return 1;
  }
  asio::co_spawn(asio::make_strand(ex), echo_server(*echo_listener), asio::detached);
  RawEcho raw(raw_path);
  if (!raw.serving()) {
    std::fprintf(stderr, "raw echo: %s\n", std::strerror(errno));
    return 1;
  }

  auto framed = std::make_shared<zv::rpc::server::RpcServer>(framed_path);
  framed->register_method("daemon.status", zv::rpc::server::handler([](const std::optional<nlohmann::json>&) {
    nlohmann::json r = nlohmann::json::object();
    r["state"] = "running";
    return std::expected<nlohmann::json, zv::rpc::codec::RpcError>(std::move(r));
  }));
  asio::co_spawn(asio::make_strand(ex), [framed]() -> asio::awaitable<void> { (void)co_await framed->run(); },
                 asio::detached);

  auto line_listener = ls::listen(ex, line_path);
  if (!line_listener) {
    std::fprintf(stderr, "line: %s\n", line_listener.error().message().c_str());
    return 1;
  }
  auto state = std::make_shared<zv::ble_daemon::state::DaemonState>(zv::ble_daemon::state::DaemonOptions{});
  auto shutdown = std::make_shared<zv::ble_daemon::server::ShutdownSignal>();
  asio::co_spawn(asio::make_strand(ex),
                 zv::ble_daemon::server::accept_loop(*line_listener, state, shutdown, nullptr, nullptr),
                 asio::detached);

  const std::string framed_body = R"({"jsonrpc":"2.0","method":"daemon.status","id":1})";
  const Protocol framed_protocol{"Content-Length: " + std::to_string(framed_body.size()) + "\r\n\r\n" + framed_body,
                                 frame_complete};
  const Protocol line_protocol{"{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":1}\n", line_complete};
  // The echo's request is as long as the framed request, and complete when all of it is back.
  const std::string echo_request = framed_protocol.request;
  const Protocol echo_protocol{echo_request, [n = echo_request.size()](const std::string& b) {
                                 return b.size() >= n ? n : std::size_t{0};
                               }};

  // The servers take turns in short rounds (the order rotating), so that a burst of load on a
  // shared machine weighs on a server and its anchors alike; each round's rate is compared with
  // both echoes' in the same round.
  constexpr int n_servers = 4, echo = 0, raw_echo = 3;
  const std::pair<std::string, const Protocol*> servers[n_servers] = {
      {"echo (baseline)", &echo_protocol},
      {"framed RPC daemon.status", &framed_protocol},
      {"BLE line RPC ping", &line_protocol},
      {"raw echo, one thread", &echo_protocol},
  };
  const std::filesystem::path paths[n_servers] = {echo_path, framed_path, line_path, raw_path};
  std::vector<Row> rows;
  int status = 0;
  for (int clients : {1, 16}) {
    const int per_client = clients == 1 ? requests_per_client_one : requests_per_client_many;
    Clients connected[n_servers];
    bool good = true;
    for (int k = 0; k < n_servers; ++k)
      good = good && connect_clients(paths[k], *servers[k].second, clients, connected[k]);
    std::vector<double> latencies[n_servers], ratios[n_servers], raw_ratios[n_servers];
    double seconds[n_servers] = {};
    for (int r = 0; good && r < rounds; ++r) {
      double rate[n_servers];
      for (int turn = 0; good && turn < n_servers; ++turn) {
        const int k = (r + turn) % n_servers;
        rate[k] = round_trips(connected[k], *servers[k].second, per_client / rounds, latencies[k]);
        good = rate[k] > 0;
        seconds[k] += good ? clients * (per_client / rounds) / rate[k] : 0;
      }
      for (int k = 0; good && k < n_servers; ++k) {
        ratios[k].push_back(rate[k] / rate[echo]);
        raw_ratios[k].push_back(rate[k] / rate[raw_echo]);
      }
    }
    for (int k = 0; k < n_servers; ++k) {
      Row row{servers[k].first, clients, {}, median(ratios[k]), median(raw_ratios[k])};
      if (good && percentiles(latencies[k], row.f)) {
        row.f.ok = true;
        row.f.per_second = static_cast<double>(latencies[k].size()) / seconds[k];
      }
      rows.push_back(std::move(row));
    }
  }

  std::printf("%-26s %7s %12s %9s %9s %9s %9s\n", "server", "clients", "requests/s", "p50 us", "p99 us", "of echo",
              "of raw");
  for (const auto& r : rows) {
    if (!r.f.ok) {
      std::printf("%-26s %7d %12s\n", r.name.c_str(), r.clients, "failed");
      status = 1;
      continue;
    }
    std::printf("%-26s %7d %12.0f %9.1f %9.1f %8.0f%% %8.0f%%\n", r.name.c_str(), r.clients, r.f.per_second,
                r.f.p50_us, r.f.p99_us, 100.0 * r.of_echo, 100.0 * r.of_raw);
  }

  pool.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
