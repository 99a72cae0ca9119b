#include <gtest/gtest.h>

#include <csignal>

#include <zv/testkit/update_stop.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

namespace update_stop_test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zv::testkit::TracedRequest;

// The moment the test sent the signal.
const Clock::time_point sent = Clock::time_point(10s);

TracedRequest request(std::string kind, Clock::duration began, Clock::duration taken,
                      std::optional<std::uint64_t> off = std::nullopt, std::size_t len = 0) {
  return {.kind = std::move(kind), .off = off, .len = len, .began = sent + began, .at = sent + taken};
}

TracedRequest upload(std::uint64_t off, Clock::duration began, Clock::duration taken) {
  return request("upload", began, taken, off, 64);
}

const zv::testkit::StoppedWords words{"", "left behind\n", "\n", "marked\n", "erase unanswered\n"};

// A run of an image of 1024 bytes stopped by SIGINT, the program having taken the signal `reach`
// after it was sent.
zv::testkit::StoppedUpdate stopped(std::vector<TracedRequest> taken, Clock::duration reach, std::string said,
                                   std::optional<zv::testkit::NextCommand> next = zv::testkit::NextCommand{
                                       .answered = true}) {
  return {.signal = SIGINT,
          .status = 130,
          .took = 20ms,
          .signalled = sent,
          .taken_at = sent + reach,
          .taken = std::move(taken),
          .total = 1024,
          .said = std::move(said),
          .said_before = "",
          .next = std::move(next)};
}

// The judge of a stopped update passes what the program may do (the request on its way when the
// signal came, and what it began before it took the signal, however late that was) and nothing
// it may not: a request begun after it took the signal, whatever its kind and however soon,
// words that do not say what the adapter holds, an adapter that no longer answers.
TEST(StoppedUpdateJudge, PassesTheRequestOnItsWayAndNothingBegunAfterTheSignalWasTaken) {
  struct Case {
    const char* why;
    zv::testkit::StoppedUpdate run;
    std::vector<std::string> faults;
  };
  const Case cases[] = {
      {"the upload's request on its way, taken after the signal",
       stopped({upload(0, -3ms, -2ms), upload(64, -100us, 300us)}, 200us, "left behind\n"),
       {}},
      {"a signal that took long to reach the program: what it began before that is its own",
       stopped({upload(0, -1ms, 20ms), upload(64, 21ms, 60ms), upload(128, 61ms, 120ms), upload(192, 121ms, 155ms)},
               150ms, "left behind\n"),
       {}},
      {"the upload went on after the program took the signal",
       stopped({upload(0, -1ms, 1ms), upload(64, 1100us, 2ms), upload(128, 2100us, 3ms)}, 200us, "left behind\n"),
       {"begun after the program took the signal: upload@64, its first byte 900 us after it, the request before it "
        "(upload@0) taken 800 us after it",
        "begun after the program took the signal: upload@128, its first byte 1900 us after it, the request before it "
        "(upload@64) taken 1800 us after it"}},
      {"the test mark after the last chunk's answer, which left the adapter after the program took the signal",
       stopped({upload(0, -2ms, -1ms), upload(960, -50us, 500us), request("test", 700us, 800us)}, 200us, "marked\n"),
       {"begun after the program took the signal: test, its first byte 500 us after it, the request before it "
        "(upload@960) taken 300 us after it"}},
      {"the mark the adapter took and no reset after it, not said",
       stopped({upload(0, -2ms, -1ms), upload(960, -900us, -800us), request("test", -100us, 100us)}, 200us, "\n"),
       {"said \"\n\" (the adapter took the mark and no reset)"}},
      {"the mark and the reset the adapter took, said or not",
       stopped({upload(960, -3ms, -2ms), request("test", -2ms, -1ms), request("reset", -100us, 150us)}, 200us,
               "marked\n"),
       {}},
      {"a slot the next command finds pending, not said",
       stopped({upload(960, -3ms, -2ms)}, 200us, "\n", zv::testkit::NextCommand{.answered = true, .pending = true}),
       {"said \"\n\" (the whole image went out, and the next command found the slot pending)"}},
      {"the erase after a mismatch, its answer not come",
       stopped({upload(960, -3ms, -2ms), request("erase", -1ms, 100us)}, 200us, "erase unanswered\n"),
       {}},
      {"the reset taken and answered, the slot still pending: the adapter's affair",
       stopped({upload(960, -3ms, -2ms), request("test", -2ms, -1ms), request("reset", -1ms, -900us)}, 200us, "\n",
               zv::testkit::NextCommand{.answered = true, .pending = true}),
       {}},
      {"an adapter that no longer answers",
       stopped({upload(0, -3ms, -2ms), upload(64, -100us, 300us)}, 200us, "left behind\n",
               zv::testkit::NextCommand{.answered = false, .why = "response timeout after 10s"}),
       {"the adapter did not answer the next command: response timeout after 10s"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(zv::testkit::judge_stopped_update(c.run, words).faults, c.faults);
  }
}

// What a run had said before the signal came counts as its own end only when it said more than
// the end of its progress line (which USB's update prints before it marks the image).
TEST(StoppedUpdateJudge, AProgressLinesEndBeforeTheSignalIsNoWordOfHowTheRunEnded) {
  const zv::testkit::StoppedWords usb_words{"", "\nleft behind\n", "\n", "\nmarked\n", "\nerase unanswered\n"};
  struct Case {
    const char* why;
    std::string before, said;
    std::vector<std::string> faults;
  };
  const Case cases[] = {
      {"the progress line ended, then stopped at the mark", "\n", "\nmarked\n", {}},
      {"the progress line ended, the mark not said", "\n", "\n",
       {"said \"\n\" (the adapter took the mark and no reset)"}},
      {"an error said before the signal, nothing after it", "\nError: refused\n", "\nError: refused\n", {}},
      {"an error said before the signal, and more after it", "\nError: refused\n", "\nError: refused\nmarked\n",
       {"said \"\nError: refused\nmarked\n\" (it had said how it ended)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto run = stopped({upload(960, -900us, -800us), request("test", -100us, 100us)}, 200us, c.said);
    run.said_before = c.before;
    EXPECT_EQ(zv::testkit::judge_stopped_update(run, usb_words).faults, c.faults);
  }
}

// The adapter programs' trace lines carry when a request's first byte arrived and when it was
// taken whole; the judge reads both.
TEST(StoppedUpdateJudge, TraceLinesCarryTheArrivalOfTheFirstByteAndTheTakingOfTheWhole) {
  const auto began = Clock::time_point(1234567us);
  const zv::testkit::SmpRequestSeen seen{
      .step = zv::testkit::SmpRefusal::Step::upload, .off = 4096, .len = 1024, .began = began};
  const auto line = zv::testkit::smp_trace_line(seen, began + 3ms);
  EXPECT_EQ(line, "smp upload off=4096 len=1024 from=1234567000 t=1237567000");
  const auto taken = zv::testkit::traced_requests("ready\n" + line + "\nsmp test from=5 t=9\nsmp reset t=");
  ASSERT_EQ(taken.size(), 2u) << "a line not ended yet is not read";
  EXPECT_EQ(taken[0].kind, "upload");
  EXPECT_EQ(taken[0].off, 4096u);
  EXPECT_EQ(taken[0].len, 1024u);
  EXPECT_EQ(taken[0].began, began);
  EXPECT_EQ(taken[0].at, began + 3ms);
  EXPECT_EQ(taken[1].kind, "test");
  EXPECT_EQ(taken[1].began, Clock::time_point(5ns));
  EXPECT_EQ(taken[1].at, Clock::time_point(9ns));
}

}  // namespace

}  // namespace update_stop_test
