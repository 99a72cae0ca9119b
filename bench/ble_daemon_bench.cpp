// The BLE daemon's report path: from a client's `hid.raw` request on the daemon's socket to the
// report's notification at the adapter, beside `ping` round trips in the same run. The whole
// daemon runs in this process (its foreground run on the in-process GATT server, the pipe
// server, the methods); the adapter is the central of that server and stamps each report as it
// arrives. Clients are blocking threads, 1 and 16 at once; each waits for its report and its
// reply before the next request. The table gives p50 and p99 in microseconds.
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble_daemon/files.hpp>
#include <zv/ble_daemon/run.hpp>
#include <zv/core/hex.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/ble_fake_gatt_server.hpp>

#include "local_clients.hpp"

namespace {

using namespace zv::bench;
using Clock = std::chrono::steady_clock;
namespace k = zv::ble::constants;

constexpr int max_clients = 16;
constexpr int requests_one = 5000;
constexpr int requests_many = 1000;
constexpr int warmup = 200;

// Where each client's last report arrived: its sequence number and the time.
struct Arrivals {
  std::atomic<std::uint32_t> seq[max_clients];
  std::atomic<std::int64_t> at_ns[max_clients];
  Arrivals() {
    for (int i = 0; i < max_clients; ++i) seq[i] = 0, at_ns[i] = 0;
  }
};

std::string raw_request(int client, std::uint32_t seq) {
  std::uint8_t report[12] = {static_cast<std::uint8_t>(client), static_cast<std::uint8_t>(seq & 0xFF),
                             static_cast<std::uint8_t>((seq >> 8) & 0xFF), static_cast<std::uint8_t>(seq >> 16)};
  return R"({"jsonrpc":"2.0","method":"hid.raw","params":{"mode":"kbm","report_hex":")" +
         zv::core::hex::encode(report) + "\"},\"id\":1}\n";
}

Figures measure(const std::filesystem::path& path, bool raw, int clients, int per_client, Arrivals& arrivals) {
  std::vector<std::vector<double>> latencies(clients);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"method\":\"ping\",\"id\":1}\n";
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const int fd = connect_blocking(path);
      std::string buffer;
      bool good = fd >= 0;
      std::uint32_t seq = arrivals.seq[c].load();
      auto one = [&](bool timed) {
        const auto t0 = Clock::now();
        if (!raw) {
          good = send_all(fd, ping) && read_reply(fd, buffer, line_complete);
          if (timed) latencies[c].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
          return;
        }
        ++seq;
        good = send_all(fd, raw_request(c, seq));
        while (good && arrivals.seq[c].load(std::memory_order_acquire) != (seq & 0xFFFFFF)) std::this_thread::yield();
        const auto arrived = Clock::time_point(std::chrono::nanoseconds(arrivals.at_ns[c].load()));
        if (timed) latencies[c].push_back(std::chrono::duration<double, std::micro>(arrived - t0).count());
        good = good && read_reply(fd, buffer, line_complete);
      };
      for (int i = 0; good && i < warmup; ++i) one(false);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; good && i < per_client; ++i) one(true);
      if (!good) ++failures;
      if (fd >= 0) ::close(fd);
    });
  }
  while (ready.load() < clients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto started = Clock::now();
  go = true;
  for (auto& t : threads) t.join();
  Figures f;
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  if (failures.load() > 0) return f;
  f.per_second = static_cast<double>(all.size()) / std::chrono::duration<double>(Clock::now() - started).count();
  f.ok = percentiles(all, f);
  return f;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/zv-bled-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::filesystem::path dir = tmpl;
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

  Pool pool;
  auto ex = pool.io().get_executor();
  auto ble = std::make_shared<zv::testkit::FakeBle>(ex);
  auto gatt = std::static_pointer_cast<zv::testkit::FakeGattServer>(ble->gatt_server());
  Arrivals arrivals;
  gatt->on_central_notification([&arrivals](const zv::core::Uuid&, const zv::core::Bytes& v) {
    if (v.size() < 4 || v[0] >= max_clients) return;
    const auto now = Clock::now().time_since_epoch();
    arrivals.at_ns[v[0]].store(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    arrivals.seq[v[0]].store(static_cast<std::uint32_t>(v[1] | (v[2] << 8) | (v[3] << 16)), std::memory_order_release);
  });

  zv::ble_daemon::state::DaemonOptions options;
  options.local_name = "bench";
  options.session_key = "0102030405060708";
  zv::ble_daemon::server::RunEnvironment env;
  env.gatt_server = [gatt] { return gatt; };
  env.watch_ctrl_c = false;
  asio::co_spawn(asio::make_strand(ex), zv::ble_daemon::server::run(options, env), asio::detached);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!gatt->advertising() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!gatt->advertising()) {
    std::fprintf(stderr, "the daemon did not start\n");
    return 1;
  }
  gatt->central_subscribe(k::kbm_report_char_uuid(), true);
  const auto path = *zv::ble_daemon::paths::socket_path();

  struct Row {
    const char* name;
    int clients;
    Figures f;
  };
  std::vector<Row> rows;
  for (int clients : {1, 16}) {
    const int n = clients == 1 ? requests_one : requests_many;
    rows.push_back({"ping round trip", clients, measure(path, false, clients, n, arrivals)});
    rows.push_back({"hid.raw to notification", clients, measure(path, true, clients, n, arrivals)});
  }
  std::printf("%-26s %7s %12s %9s %9s\n", "path", "clients", "requests/s", "p50 us", "p99 us");
  int status = 0;
  for (const auto& r : rows) {
    if (!r.f.ok) {
      std::printf("%-26s %7d %12s\n", r.name, r.clients, "failed");
      status = 1;
      continue;
    }
    std::printf("%-26s %7d %12.0f %9.1f %9.1f\n", r.name, r.clients, r.f.per_second, r.f.p50_us, r.f.p99_us);
  }
  pool.stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
