// End-to-end: `ondrel dfu` stopped by a signal at moments of its update, against the virtual USB
// adapter in a process of its own. A stopped update ends as the signal ends a program (130,
// 143), within the clean-up bound, sends the adapter nothing more (neither marks the image nor
// resets the adapter), and says nothing but, once data went out, that the adapter's secondary
// slot may hold part of the image.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zv/protocol/smp.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/update_stop.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

#include "../../tests/spine/temp_dir.hpp"
#include "firmware_package.hpp"
#include "usb_program.hpp"

namespace zv::cli::testing {
namespace ondrel_signal_e2e_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zv::testkit::TracedRequest;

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
// update ends by itself well before it.
constexpr auto ended_within = 1000ms;
// What the upload may still send after the signal while the stop reaches it: a few chunks of 64
// bytes (the upload sends one every millisecond or two here).
constexpr long sent_after_the_signal = 2048;

// The one line a stopped update says once data went out (after the progress line's end).
const std::string left_behind =
    "\n! the update was stopped, so the secondary slot may still hold the unverified image, or part of it: run the "
    "update again to replace it\n";

// A package of an image (400 KB, as a user's firmware is), and the command lines of its update
// and of the slot list.
struct Package {
  explicit Package(std::size_t bytes = 400 * 1024) : image(zv::testkit::make_mcuboot_image(bytes)) {
    write_package(zip, image);
  }
  TempDir d;
  std::filesystem::path zip = d.path() / "fw.zip";
  std::vector<std::uint8_t> image;
  std::vector<std::string> update{"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--yes"};
  std::vector<std::string> list{"ondrel", "dfu", "ZV0001", "--firmware", zip.string(), "--list-only"};
};

// One update stopped by a signal.
struct Stopped {
  std::optional<int> status;
  Clock::duration took{};  // from the signal to the end
  Clock::time_point signalled;
  std::string out, err;
  // Every request the adapter took during the run.
  std::vector<TracedRequest> taken;
  std::string slots;  // the slot list after the run
};

// Runs the update against `p` (an adapter that traces its requests) and sends `sig` once `ready`
// holds for the adapter's lines and the program's stderr; then lists the slots (unless the
// adapter does not answer that) and stops the adapter.
Stopped stop_update(UsbProgram& p, const Package& pkg, int sig,
                    const std::function<bool(const std::string& adapter, const std::string& err)>& ready,
                    bool list_slots = true) {
  Stopped s;
  auto run = p.start(pkg.update);
  EXPECT_TRUE(run.wait_until([&] { return ready(p.adapter().output(), run.err()); })) << run.err();
  s.signalled = Clock::now();
  EXPECT_TRUE(run.signal(sig));
  s.status = run.wait_exit();
  s.took = Clock::now() - s.signalled;
  s.out = run.out();
  s.err = run.err();
  const auto listed_from = Clock::now();
  if (list_slots) {
    auto slots = p.run(pkg.list);
    EXPECT_EQ(slots.status, 0) << slots.err;
    s.slots = slots.out;
  }
  p.adapter().stop(SIGTERM);
  for (auto& r : zv::testkit::traced_requests(p.adapter().output()))
    if (r.at < listed_from) s.taken.push_back(std::move(r));
  return s;
}

// What every stopped update shows: the signal's status within the bound, nothing on stdout after
// the step it was in (`last_out`, the last line, escapes removed; empty: no line at all), no test
// mark or reset after the signal, and an image marked only when the adapter took the mark
// (`pending`).
void expect_stopped(const Stopped& s, int sig, const std::string& last_out, std::optional<bool> pending = false) {
  ASSERT_TRUE(s.status.has_value());
  EXPECT_EQ(*s.status, 128 + sig) << s.out << last_lines(s.err);
  EXPECT_LT(s.took, ended_within) << std::chrono::duration_cast<std::chrono::milliseconds>(s.took).count() << " ms";
  const auto out = zv::testkit::said_besides_progress(s.out);
  if (last_out.empty())
    EXPECT_EQ(out, "");
  else
    EXPECT_TRUE(out.ends_with("\n" + last_out + "\n")) << out;
  const auto after = zv::testkit::taken_after(s.taken, s.signalled);
  EXPECT_EQ(after.find("test"), std::string::npos) << after;
  EXPECT_EQ(after.find("reset"), std::string::npos) << after;
  if (pending) {
    EXPECT_EQ(s.slots.find("pending=true") != std::string::npos, *pending) << s.slots;
  }
}

// One line of the stop table: the run's status, its time from the signal to the end, what the
// adapter took after the signal, the secondary slot as the slot list shows it after the run, and
// what the run said besides its progress.
void exit_row(const std::string& why, const Stopped& s, const std::string& taken_after) {
  const auto slots = zv::testkit::said_besides_progress(s.slots);
  const auto at = slots.find("Slot 1:");
  const auto slot = slots.empty()              ? std::string("slots not listed")
                    : at == std::string::npos ? std::string("no image in slot 1")
                                              : slots.substr(at, slots.find('\n', at) - at);
  std::string said = zv::testkit::said_besides_progress(s.err);
  std::erase(said, '\n');
  std::cout << "exit row | ondrel dfu, " << why << " | status " << s.status.value_or(-1) << " | ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(s.took).count()
            << " ms after the signal | taken after it: " << (taken_after.empty() ? "nothing" : taken_after) << " | "
            << slot << " | said: " << (said.empty() ? "nothing" : said) << std::endl;
}

TEST(OndrelProgram, ASignalDuringTheUploadStopsItThereAndLeavesTheImageUnmarked) {
  Package pkg;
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
    UsbProgram p({"--trace-requests"});
    long sent_before = 0;
    // Standard output is a pipe here, held back until the end: the progress on stderr tells.
    auto s = stop_update(p, pkg, sig, [&](const std::string&, const std::string& err) {
      sent_before = bytes_sent(err);
      return progress_of(err) >= m.at_least;
    });
    expect_stopped(s, sig, "Uploading firmware...");
    EXPECT_LT(bytes_sent(s.err) - sent_before, sent_after_the_signal) << last_lines(s.err);
    // The loop ran when the signal came: what was on its way may still reach the adapter (on a
    // busy machine the signal reaches the program a moment after the test sends it, and the
    // chunks sent before it meanwhile come after it: the bound above holds them), and it is
    // chunks of the upload alone, never a mark or a reset.
    const auto after = zv::testkit::taken_after(s.taken, s.signalled);
    for (const auto& r : s.taken) {
      if (r.at > s.signalled) {
        EXPECT_EQ(r.kind, "upload") << after;
      }
    }
    EXPECT_EQ(zv::testkit::said_besides_progress(s.err), left_behind) << last_lines(s.err);
    exit_row(m.why, s, after);
  }
}

// The signal while the command waits for one answer of the adapter (which the adapter holds
// back, the request served or not): nothing the adapter receives after that request was sent
// after the signal, so it must receive nothing at all. What the command says: nothing before any
// data went out, and nothing once the upload completed cleanly; else the one line of what the
// adapter may hold: the upload's data, the erase after a mismatch that may or may not have been
// done (the mismatch named, no erase asked for), or the test mark that the next reset boots.
TEST(OndrelProgram, ASignalWhileAnAnswerIsAwaitedSendsNothingMoreAndSaysOnlyWhatIsLeftBehind) {
  // The moments are requests the adapter holds back, wherever they lie: a small image serves.
  Package pkg(64 * 1024);
  const std::uint64_t last_chunk = (pkg.image.size() - 1) / 64 * 64;
  const std::string uploading = "Uploading firmware...";
  const std::string marking = "Marking image for test boot...";
  const std::string erase_unanswered =
      "\n! the adapter found that the uploaded image does not match; the update was stopped before the adapter "
      "answered the erase of the secondary slot, so the slot may still hold the unverified image: run the update "
      "again to replace it\n";
  const std::string marked = "\n! the image is marked for test boot: it boots at the next reset\n";
  struct Moment {
    const char* why;
    std::vector<std::string> adapter;  // what the adapter holds back, and its faults
    std::string kind;                   // the request it holds back
    std::optional<std::uint64_t> off;
    int signal;
    std::string last_out;  // the last line on stdout
    std::string said;      // on stderr besides the progress
    // The slot list shows the image marked afterwards (unknown: the reset the adapter took
    // decides).
    std::optional<bool> pending = false;
  };
  const Moment moments[] = {
      {"the image list before any data, SIGINT", {"--smp-silent", "state"}, "state", {}, SIGINT, "", ""},
      {"the image list before any data, SIGTERM", {"--smp-silent", "state"}, "state", {}, SIGTERM, "", ""},
      {"the first chunk, SIGTERM", {"--smp-silent", "upload:0"}, "upload", 0, SIGTERM, uploading, left_behind},
      {"a chunk half way, SIGINT", {"--smp-silent", "upload:32768"}, "upload", 32768, SIGINT, uploading,
       left_behind},
      {"the last chunk, SIGTERM", {"--smp-silent", "upload:last"}, "upload", last_chunk, SIGTERM, uploading,
       left_behind},
      {"the erase after a mismatch, SIGINT", {"--mismatch", "--smp-silent", "erase"}, "erase", {}, SIGINT,
       uploading, erase_unanswered},
      {"the erase after a mismatch, done and its answer lost, SIGTERM", {"--mismatch", "--smp-unanswered", "erase"},
       "erase", {}, SIGTERM, uploading, erase_unanswered},
      // The whole image is in the slot and its upload accepted; the mark went out without an
      // answer: the adapter may hold it, and boots the image at the next reset if it does.
      {"the test mark after a clean upload, SIGINT", {"--smp-silent", "test"}, "test", {}, SIGINT, marking, marked},
      {"the test mark taken and its answer lost, SIGTERM", {"--smp-unanswered", "test"}, "test", {}, SIGTERM,
       marking, marked, true},
      {"the reset after the mark, its answer lost, SIGINT", {"--smp-unanswered", "reset"}, "reset", {}, SIGINT,
       "Resetting device...", marked, std::nullopt},
  };
  for (const auto& m : moments) {
    SCOPED_TRACE(m.why);
    auto args = m.adapter;
    args.push_back("--trace-requests");
    UsbProgram p(args);
    const auto held = [&](const TracedRequest& r) { return r.kind == m.kind && r.off == m.off; };
    const auto line = "\nsmp " + m.kind + (m.off ? " off=" + std::to_string(*m.off) : "") + " ";
    auto s = stop_update(
        p, pkg, m.signal,
        [&](const std::string& adapter, const std::string&) { return adapter.find(line) != std::string::npos; },
        m.kind != "state");
    expect_stopped(s, m.signal, m.last_out, m.pending);
    const auto after = zv::testkit::after_first(s.taken, held);
    EXPECT_EQ(zv::testkit::kinds(after), "") << "taken after the signal";
    EXPECT_EQ(zv::testkit::said_besides_progress(s.err), m.said) << last_lines(s.err);
    exit_row(m.why, s, zv::testkit::kinds(after));
  }
}

// The slot list of `pkg` on the adapter of `p`, as the command after a stopped update finds it:
// answered, and the secondary slot pending a boot or not.
zv::testkit::NextCommand list_after(const UsbProgram& p, const Package& pkg) {
  auto slots = p.run(pkg.list);
  const auto listed = zv::testkit::said_besides_progress(slots.out);
  zv::testkit::NextCommand next;
  next.answered = slots.status == 0 && listed.find("Slot 0: ") != std::string::npos;
  next.why = "status " + std::to_string(slots.status) + ": " + zv::testkit::said_besides_progress(slots.err) + listed;
  next.pending = listed.find("pending=true") != std::string::npos;
  return next;
}

// SIGINT and SIGTERM at random moments of updates, plain and with a mismatch at the end (whose
// erase may be under way when the signal comes), in the default chunks (a request in one frame)
// and in chunks of 1024 bytes (a request in nine frames, which the signal may meet half sent):
// every run ends as stopped, within the bound, begins no request after the program took the
// signal, says only what it left behind, and leaves the adapter answering the slot list at once.
// How many runs of each row, the seed and the build whose programs run come from the environment
// (SignalCampaign: ZV_SIGNAL_CAMPAIGN=400 ZV_SIGNAL_CAMPAIGN_SEED=… ZV_SIGNAL_CAMPAIGN_BUILD=build/release);
// the suite runs a handful.
TEST(OndrelProgram, SignalsAtRandomMomentsOfUpdates) {
  const auto campaign = zv::testkit::SignalCampaign::from_environment(8);
  std::cout << "campaign seed " << campaign.seed << ", " << campaign.runs << " signal(s)" << std::endl;
  std::mt19937_64 rng(campaign.seed);
  const auto program = campaign.program("zv-cli/zentravoke", exe);
  const auto adapter = campaign.program("zv-testkit/zv_virtual_usb_adapter", ZV_VIRTUAL_USB_ADAPTER_PROGRAM);
  // The suite's handful of runs upload a small image; a campaign run by hand the user's size.
  Package pkg(campaign.by_hand ? 400 * 1024 : 64 * 1024);
  const std::string marked = "\n! the image is marked for test boot: it boots at the next reset\n";
  const std::string erase_unanswered =
      "\n! " + std::string(zv::protocol::smp::image_mismatch_text) +
      "; the update was stopped before the adapter answered the erase of the secondary slot, so the slot may still "
      "hold the unverified image: run the update again to replace it\n";
  const zv::testkit::StoppedWords words{"", left_behind, "\n", marked, erase_unanswered};
  zv::testkit::CampaignTally tally;
  for (int i = 0; i < campaign.runs; ++i) {
    const bool mismatch = i % 4 >= 2;
    const int sig = i % 2 == 0 ? SIGINT : SIGTERM;
    const bool large = i % 8 >= 4;
    const auto moment = zv::testkit::random_moment(rng);
    std::vector<std::string> args{"--trace-requests"};
    if (mismatch) args.push_back("--mismatch");
    UsbProgram p(args, adapter, program);
    auto update = pkg.update;
    if (large) update.insert(update.end(), {"--chunk-size", "1024"});
    auto run = p.start(update);
    const auto stopped = zv::testkit::signal_at(
        run, moment, sig, pkg.image.size(), [&] { return p.adapter().output(); }, [&] { return list_after(p, pkg); },
        [&] { p.adapter().stop(SIGTERM); });
    ASSERT_TRUE(stopped) << run.err();
    const std::string row = std::string("ondrel dfu") + (large ? " --chunk-size 1024" : "") +
                            (mismatch ? " --mismatch" : "") + (sig == SIGINT ? ", SIGINT" : ", SIGTERM");
    const auto faults = tally.judge(row, *stopped, words);
    EXPECT_TRUE(faults.empty()) << row << " at " << moment.share << " of the image (+" << moment.jitter.count()
                                << " us): " << ::testing::PrintToString(faults) << "\n"
                                << run.out() << last_lines(run.err());
    // A step the output names done was taken before the signal.
    if (run.out().find("DFU complete") != std::string::npos) {
      EXPECT_TRUE(zv::testkit::taken_after(stopped->taken, stopped->signalled).empty());
    }
  }
  tally.print(std::cout);
}

}  // namespace ondrel_signal_e2e_test
}  // namespace zv::cli::testing
