// Firmware upload of a 256 KiB image through the in-process BLE fake, the adapter answering
// each request 15 ms after it was written. The upload is stop-and-wait, so its bound is one
// chunk per 15 ms round trip; the counters report the achieved share of that bound and the
// CPU time the host spends per chunk. What stands between the two is that CPU time (the bounded
// write and reply waits with their timers, building and parsing each frame, and with the log on
// two file appends per chunk) and the wake-up after each reply.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

namespace {

namespace c = zv::ble::central;
namespace dfu = zv::ble::dfu;
constexpr auto round_trip = std::chrono::milliseconds(15);
// The run with the event log on writes it here, not into the real home folder.
const auto& home = zv::testkit::test_home();

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

asio::awaitable<zv::ble::BleResult<dfu::UploadEnd>> upload(std::shared_ptr<zv::platform::ble::Central> central,
                                                           std::string id, zv::core::Bytes image,
                                                           std::uint64_t* replies) {
  auto a = co_await c::first_adapter(central);
  if (!a) co_return std::unexpected(a.error());
  auto p = co_await (*a)->peripheral(id);
  if (!p) co_return std::unexpected(zv::ble::BleError::platform(p.error().text));
  auto conn = co_await c::connect(*p);
  if (!conn) co_return std::unexpected(conn.error());
  auto d = co_await c::discover_services(*p);
  if (!d) co_return std::unexpected(d.error());
  auto client = dfu::DfuClient::create(*p);
  auto o = co_await dfu::open_smp(client);
  if (!o) co_return std::unexpected(o.error());
  dfu::UploadProgress progress = [replies](std::uint64_t, std::uint64_t) { ++*replies; };
  co_return co_await dfu::upload_image(client, std::move(image), progress);
}

void BM_BleUpload256KiB(benchmark::State& state) {
  ::setenv("ZENTRAVOKE_BLE_LOG", state.range(0) ? "1" : "0", 1);
  zv::core::Bytes image(256 * 1024);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131);
  double ratio = 0, cpu_per_chunk_us = 0, chunks = 0;
  for (auto _ : state) {
    asio::io_context io;
    auto ble = std::make_shared<zv::testkit::FakeBle>(io.get_executor());
    zv::testkit::VirtualDfuFaults f;
    f.reply_delay = round_trip;
    auto adapter = std::make_shared<zv::testkit::VirtualDfuAdapter>("C0:FF:EE:00:00:DF", f);
    ble->add_device(adapter);
    std::uint64_t replies = 0;
    bool ok = false;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    asio::co_spawn(io, upload(ble->central(), adapter->id(), image, &replies),
                   [&](std::exception_ptr, zv::ble::BleResult<dfu::UploadEnd> r) { ok = r.has_value(); });
    io.run();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    if (!ok || adapter->secondary_slot() != image) {
      state.SkipWithError("upload failed");
      return;
    }
    // Progress is reported once before the first chunk, once per reply, and once at the end.
    chunks = static_cast<double>(replies - 2);
    ratio = chunks * std::chrono::duration<double>(round_trip).count() / wall;
    cpu_per_chunk_us = cpu / chunks * 1e6;
  }
  state.counters["chunks"] = chunks;
  state.counters["share_of_bound"] = ratio;
  state.counters["cpu_us_per_chunk"] = cpu_per_chunk_us;
}

}  // namespace

BENCHMARK(BM_BleUpload256KiB)->Arg(0)->Arg(1)->ArgName("ble_log")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
