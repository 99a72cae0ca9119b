// `zentravoke ble dfu flash` of a 256 KiB image, run as a process through the `virtual` BLE
// backend against the virtual adapter in firmware-update mode in a process of its own, which
// answers each SMP request 15 ms after it was written. The upload is stop-and-wait: its bound is
// one chunk per 15 ms round trip. The counter share_of_bound is the chunks the adapter served
// times 15 ms over the command's whole wall time (start of the process, finding and connecting
// the adapter, the upload, its end), so everything the program adds counts against it. The
// counter cpu_us_per_chunk is the CPU time of the program's process (user and system, all its
// threads) over the chunks: the adapter's process is not in it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

#include "../zv-cli/tests/spine/run_program.hpp"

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

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The virtual adapter in firmware-update mode; its lines go to a file.
struct Adapter {
  Adapter(const std::string& socket, const fs::path& out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = ZV_BINARY_DIR "/zv-testkit/zv_virtual_adapter";
    std::string s = socket, mode = "--mode", dfu = "dfu", delay = "--reply-delay", ms = std::to_string(round_trip_ms);
    char* argv[] = {program.data(), s.data(), mode.data(), dfu.data(), delay.data(), ms.data(), nullptr};
    if (::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid > 0 && read_file(out).rfind("ready", 0) != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~Adapter() { stop(); }
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
};

void BM_DfuFlashProcess256KiB(benchmark::State& state) {
  // The image: an MCUboot header, its body and the SHA-256 entry, 256 KiB in all.
  const auto image = zv::testkit::make_mcuboot_image(image_size - 32 - 40);
  const fs::path image_path = home.path() / "bench-fw.bin";
  std::ofstream(image_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  double ratio = 0, chunks = 0, wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto socket = (home.path() / "bench-dfu.sock").string();
    const auto out = home.path() / "bench-dfu.out";
    Adapter adapter(socket, out);
    if (adapter.pid <= 0 || read_file(out).rfind("ready", 0) != 0) {
      state.SkipWithError("the virtual adapter did not start");
      return;
    }
    auto env = zv::cli::testing::program_env(home.path(), {{"ZENTRAVOKE_BLE_BACKEND", "virtual:" + socket}});
    // ZENTRAVOKE_BLE_LOG=0 in the bench's environment measures the upload without the event log.
    if (const char* log = std::getenv("ZENTRAVOKE_BLE_LOG")) env["ZENTRAVOKE_BLE_LOG"] = log;
    const double cpu0 = children_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    auto r = zv::cli::testing::run_program(ZV_BINARY_DIR "/zv-cli/zentravoke",
                                           {"ble", "dfu", "flash", image_path.string(), "C0:FF:EE:00:00:DF"}, env);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The program has been waited for, the adapter not yet.
    cpu = children_cpu_seconds() - cpu0;
    adapter.stop();
    if (r.status != 0) {
      state.SkipWithError(("flash failed: " + r.err).c_str());
      return;
    }
    int uploads = 0;
    std::size_t largest = 0;
    const auto summary = read_file(out);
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

BENCHMARK(BM_DfuFlashProcess256KiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
