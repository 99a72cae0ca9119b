// Firmware upload of a 256 KiB image over the adapter's USB vendor channel, through the
// in-process USB fake and the virtual USB adapter. Each SMP request goes out in 128-byte SmpData
// frames with a 500 µs pause after each, so the pacing bound is frames × 500 µs; the counters
// report the achieved share of that bound and the CPU time the host spends per frame. What
// stands between the two: the timer's wake-up after each pause (the kernel's timer slack and the
// loop's turn), building and sending each frame, and the wait for each chunk's reply.
// Chunks are 64 bytes (the command's default, one frame per request) and 512 (five frames);
// larger ones exceed the request body the virtual adapter's SMP server reads.
// The process's CPU counts the virtual adapter's work too. BM_UsbUpload256KiBAdapterTimed runs the
// same upload with the adapter's work timed on the thread's CPU clock, and also report the
// adapter's share per frame and the rest (the host's); the timing itself costs a little CPU, so
// their process figure sits above the plain rows'.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

#include <zv/device_ondrel/dfu.hpp>
#include <zv/testkit/usb_adapter_rig.hpp>

namespace {

namespace uc = zv::device_ondrel::usb_control;

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The virtual adapter with its work timed: what it does inside the host's transfer and what it
// does later on the host's executor.
class TimedAdapter final : public zv::testkit::FakeUsbDevice {
 public:
  explicit TimedAdapter(std::shared_ptr<zv::testkit::VirtualUsbAdapter> adapter) : adapter_(std::move(adapter)) {}

  zv::platform::usb::DeviceEntry entry() const override { return adapter_->entry(); }
  std::vector<zv::platform::usb::AltSetting> configuration() const override { return adapter_->configuration(); }
  void on_open(std::shared_ptr<zv::testkit::FakeUsbPort> port) override {
    adapter_->on_open(std::make_shared<Port>(std::move(port), seconds_));
  }
  void on_close() override { adapter_->on_close(); }
  void on_out(std::uint8_t endpoint, zv::core::Bytes data) override {
    timed(*seconds_, [&] { adapter_->on_out(endpoint, std::move(data)); });
  }
  double seconds() const { return *seconds_; }

 private:
  static void timed(double& total, const std::function<void()>& work) {
    const double t0 = thread_cpu_seconds();
    work();
    total += thread_cpu_seconds() - t0;
  }
  struct Port final : zv::testkit::FakeUsbPort {
    Port(std::shared_ptr<zv::testkit::FakeUsbPort> inner, std::shared_ptr<double> total)
        : inner(std::move(inner)), total(std::move(total)) {}
    void to_host(zv::core::Bytes transfer) override { inner->to_host(std::move(transfer)); }
    void later(std::function<void()> work) override {
      inner->later([total = total, work = std::move(work)] { timed(*total, work); });
    }
    std::shared_ptr<zv::testkit::FakeUsbPort> inner;
    std::shared_ptr<double> total;
  };
  std::shared_ptr<zv::testkit::VirtualUsbAdapter> adapter_;
  std::shared_ptr<double> seconds_ = std::make_shared<double>(0);
};

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void upload_rows(benchmark::State& state, bool adapter_timed) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  zv::core::Bytes image(256 * 1024);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131);
  double ratio = 0, frames = 0, cpu_per_frame_us = 0, wall = 0, adapter_per_frame_us = 0;
  for (auto _ : state) {
    zv::testkit::UsbAdapterRig rig;
    std::shared_ptr<TimedAdapter> timed;
    if (adapter_timed) {
      timed = std::make_shared<TimedAdapter>(rig.adapter);
      rig.host = std::make_shared<zv::testkit::FakeUsb>();
      rig.host->add_device(timed);
    }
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
    if (timed) adapter_per_frame_us = timed->seconds() / frames * 1e6;
  }
  state.counters["frames"] = frames;
  state.counters["share_of_bound"] = ratio;
  state.counters["cpu_us_per_frame"] = cpu_per_frame_us;
  if (adapter_timed) {
    state.counters["adapter_cpu_us_per_frame"] = adapter_per_frame_us;
    state.counters["host_cpu_us_per_frame"] = cpu_per_frame_us - adapter_per_frame_us;
  }
}

void BM_UsbUpload256KiB(benchmark::State& state) { upload_rows(state, false); }
void BM_UsbUpload256KiBAdapterTimed(benchmark::State& state) { upload_rows(state, true); }

// One run of each chunk size, measured on the wall clock.
void chunk_rows(benchmark::internal::Benchmark* b) {
  b->Arg(64)->Arg(512)->ArgName("chunk")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_UsbUpload256KiB)->Apply(chunk_rows);
BENCHMARK(BM_UsbUpload256KiBAdapterTimed)->Apply(chunk_rows);
BENCHMARK_MAIN();
