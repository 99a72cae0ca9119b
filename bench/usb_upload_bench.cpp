// Firmware upload of a 256 KiB image over the adapter's USB vendor channel, through the
// in-process USB fake and the virtual USB adapter. Each SMP request goes out in 128-byte SmpData
// frames with a 500 µs pause after each, so the pacing bound is frames × 500 µs; the counters
// report the achieved share of that bound and the CPU time the host spends per frame. What
// stands between the two: the timer's wake-up after each pause (the kernel's timer slack and the
// loop's turn), building and sending each frame, and the wait for each chunk's reply.
// Chunks are 64 bytes (the command's default, one frame per request) and 512 (five frames);
// larger ones exceed the request body the virtual adapter's SMP server reads.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

#include <zv/device_ondrel/dfu.hpp>
#include <zv/testkit/usb_adapter_rig.hpp>

namespace {

namespace uc = zv::device_ondrel::usb_control;

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_UsbUpload256KiB(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  zv::core::Bytes image(256 * 1024);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131);
  double ratio = 0, frames = 0, cpu_per_frame_us = 0, wall = 0;
  for (auto _ : state) {
    zv::testkit::UsbAdapterRig rig;
    bool ok = false;
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    rig.run([&](uc::UsbControlClient& client) -> asio::awaitable<void> {
      zv::device_ondrel::dfu::UsbDfuClient d(client, chunk);
      auto r = co_await d.upload(image, {});
      ok = r.has_value();
    });
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    if (!ok || rig.adapter->smp().secondary_slot() != image) {
      state.SkipWithError("upload failed");
      return;
    }
    frames = static_cast<double>(rig.adapter->requests().size());
    ratio = frames * std::chrono::duration<double>(uc::smp_slice_pause).count() / wall;
    cpu_per_frame_us = cpu / frames * 1e6;
  }
  state.counters["frames"] = frames;
  state.counters["share_of_bound"] = ratio;
  state.counters["cpu_us_per_frame"] = cpu_per_frame_us;
}

}  // namespace

BENCHMARK(BM_UsbUpload256KiB)->Arg(64)->Arg(512)->ArgName("chunk")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
