// End-to-end: `ondrel dfu` stopped by a signal at moments of its upload, against the virtual USB
// adapter in a process of its own. A stopped update ends as the signal ends a program (130,
// 143), within the clean-up bound, says nothing more, and neither marks the image nor resets
// the adapter.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

#include "../../tests/spine/temp_dir.hpp"
#include "firmware_package.hpp"
#include "usb_program.hpp"

namespace zv::cli::testing {
namespace ondrel_signal_e2e_test {

using namespace std::chrono_literals;

// The share of the upload the progress line shows last, or a negative number before the first.
double progress_of(const std::string& err) {
  const auto at = err.rfind("Progress: ");
  if (at == std::string::npos) return -1;
  return std::strtod(err.c_str() + at + 10, nullptr);
}

// The bytes the progress line shows sent last.
long bytes_sent(const std::string& err) {
  const auto at = err.rfind("Progress: ");
  if (at == std::string::npos) return 0;
  const auto open = err.find('(', at);
  return open == std::string::npos ? 0 : std::strtol(err.c_str() + open + 1, nullptr, 10);
}

// The end of stderr, where the progress line ends and anything said after it stands.
std::string last_lines(const std::string& err) {
  const auto at = err.rfind("Progress: ");
  return at == std::string::npos ? err : err.substr(at);
}

// The clean-up bound (1 s), after which the process would be ended for the command: a stopped
// upload ends by itself well before it.
constexpr auto ended_within = 1000ms;
// What the upload may still send after the signal while the stop reaches it: a few chunks of 64
// bytes (the upload sends one every millisecond or two here).
constexpr long sent_after_the_signal = 2048;

TEST(OndrelProgram, ASignalDuringTheUploadStopsItThereAndLeavesTheImageUnmarked) {
  UsbProgram p;
  TempDir d;
  const auto zip = d.path() / "fw.zip";
  write_package(zip, zv::testkit::make_mcuboot_image(400 * 1024));
  const std::vector<std::string> update{"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"};
  const std::vector<std::string> list{"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--list-only"};
  struct Moment {
    const char* why;
    int signal;
    double at_least;  // percent of the upload shown before the signal
  };
  const Moment moments[] = {
      {"SIGINT as the upload begins", SIGINT, 0},
      {"SIGTERM as the upload begins", SIGTERM, 0},
      {"SIGINT a third in", SIGINT, 33},
      {"SIGTERM in its last part", SIGTERM, 90},
  };
  for (const auto& m : moments) {
    const int sig = m.signal;
    SCOPED_TRACE(m.why);
    auto run = p.start(update);
    // Standard output is a pipe here, held back until the end: the progress on stderr tells.
    ASSERT_TRUE(run.wait_until([&] { return progress_of(run.err()) >= m.at_least; }));
    const long sent_before = bytes_sent(run.err());
    ASSERT_TRUE(run.signal(sig));
    const auto signalled = std::chrono::steady_clock::now();
    const auto status = run.wait_exit();
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + sig) << run.out() << last_lines(run.err());
    EXPECT_LT(took, ended_within) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    std::cout << "stop row | ondrel dfu, " << m.why << " | status " << *status << " | ended "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after the signal | "
              << bytes_sent(run.err()) - sent_before << " bytes sent after it" << std::endl;
    const auto err = run.err();
    EXPECT_LT(bytes_sent(err) - sent_before, sent_after_the_signal) << last_lines(err);
    EXPECT_EQ(err.find("internal error"), std::string::npos) << last_lines(err);
    EXPECT_EQ(err.find("failed"), std::string::npos) << last_lines(err);
    EXPECT_EQ(err.find("timeout"), std::string::npos) << last_lines(err);
    EXPECT_EQ(run.out().find("Upload complete"), std::string::npos) << run.out();
    EXPECT_EQ(run.out().find("DFU complete"), std::string::npos) << run.out();
    // Nothing was marked after the signal: the adapter holds no image pending a test boot.
    auto slots = p.run(list);
    EXPECT_EQ(slots.status, 0) << slots.err;
    EXPECT_EQ(slots.out.find("pending=true"), std::string::npos) << slots.out;
  }
}

}  // namespace ondrel_signal_e2e_test
}  // namespace zv::cli::testing
