// `zentravoke ble dfu flash` of a 256 KiB image, run as a process through the `virtual` BLE
// backend against the virtual adapter in firmware-update mode in a process of its own, which
// answers each SMP request 15 ms after it was written. The upload is stop-and-wait: its bound is
// one chunk per 15 ms round trip. The counter share_of_bound is the chunks the adapter served
// times 15 ms over the command's whole wall time (start of the process, finding and connecting
// the adapter, the upload, its end), so everything the program adds counts against it. The
// counter cpu_us_per_chunk is the CPU time of the program's process (user and system, all its
// threads) over the chunks: the adapter's process is not in it. With --release=PATH the program
// users build (the release preset's) uploads too, in a row of its own after the bench build's.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>
#include <zv/testkit/virtual_adapter_process.hpp>

namespace {

namespace fs = std::filesystem;
constexpr int round_trip_ms = 15;
constexpr std::size_t image_size = 256 * 1024;
const auto& home = zv::testkit::test_home();

// CPU seconds of the children waited for so far.
double children_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The virtual adapter in firmware-update mode, answering each request after one round trip.
zv::testkit::VirtualAdapterProcess dfu_adapter(const std::string& socket) {
  return zv::testkit::VirtualAdapterProcess(ZV_BINARY_DIR "/zv-testkit/zv_virtual_adapter", socket, "dfu",
                                            {"--reply-delay", std::to_string(round_trip_ms)});
}

void dfu_flash_process(benchmark::State& state, const std::string& program) {
  // The image: an MCUboot header, its body and the SHA-256 entry, 256 KiB in all.
  const auto image = zv::testkit::make_mcuboot_image(image_size - 32 - 40);
  const fs::path image_path = home.path() / "bench-fw.bin";
  std::ofstream(image_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  double ratio = 0, chunks = 0, wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto socket = (home.path() / "bench-dfu.sock").string();
    std::optional<zv::testkit::VirtualAdapterProcess> adapter;
    try {
      adapter.emplace(dfu_adapter(socket));
    } catch (const std::runtime_error&) {
      state.SkipWithError("the virtual adapter did not start");
      return;
    }
    auto env = zv::testkit::program_env(home.path(), {{"ZENTRAVOKE_BLE_BACKEND", "virtual:" + socket}});
    // ZENTRAVOKE_BLE_LOG=0 in the bench's environment measures the upload without the event log.
    if (const char* log = std::getenv("ZENTRAVOKE_BLE_LOG")) env["ZENTRAVOKE_BLE_LOG"] = log;
    const double cpu0 = children_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = zv::testkit::run_program(program,
                                      {"ble", "dfu", "flash", image_path.string(), "C0:FF:EE:00:00:DF"}, env);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The program has been waited for, the adapter not yet.
    cpu = children_cpu_seconds() - cpu0;
    adapter->stop(SIGTERM);
    if (r.status != 0) {
      state.SkipWithError(("flash failed: " + r.err).c_str());
      return;
    }
    int uploads = 0;
    std::size_t largest = 0;
    const auto summary = adapter->output();
    const auto at = summary.find("dfu uploads=");
    if (at == std::string::npos ||
        std::sscanf(summary.c_str() + at, "dfu uploads=%d largest_write=%zu", &uploads, &largest) != 2) {
      state.SkipWithError("the adapter did not report its uploads");
      return;
    }
    chunks = uploads;
    ratio = chunks * round_trip_ms / 1000.0 / wall;
  }
  state.counters["chunks"] = chunks;
  state.counters["wall_s"] = wall;
  state.counters["KiB_per_s"] = static_cast<double>(image_size) / 1024.0 / wall;
  state.counters["share_of_bound"] = ratio;
  state.counters["cpu_us_per_chunk"] = chunks > 0 ? cpu / chunks * 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string release;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--release=", 10) == 0)
      release = argv[i] + 10;
    else
      rest.push_back(argv[i]);
  }
  const auto row = [](const char* name, std::string program) {
    benchmark::RegisterBenchmark(name, [program](benchmark::State& s) { dfu_flash_process(s, program); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  };
  row("BM_DfuFlashProcess256KiB", ZV_BINARY_DIR "/zv-cli/zentravoke");
  if (!release.empty()) row("BM_DfuFlashProcess256KiB/release", release);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
