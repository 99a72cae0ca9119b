#pragma once
// A firmware update stopped by a signal, as a test sees it: the requests the adapter's update
// server took (the lines that --trace-requests makes the adapter programs print), which of them
// came after a moment on the steady clock, what the program said, and a campaign of signals at
// random moments of an update with its tally.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace zv::testkit {

class RunningProgram;

// One request the update server took.
struct TracedRequest {
  std::string kind;                  // state, upload, test, confirm, erase, reset, echo
  std::optional<std::uint64_t> off;  // an upload request's offset, and the data it carries
  std::size_t len = 0;
  std::chrono::steady_clock::time_point began;  // its first byte arrived
  std::chrono::steady_clock::time_point at;     // the server took it whole (and answered it)
};
// Every trace line of `output` (smp_trace_line), in order; other lines are passed over.
std::vector<TracedRequest> traced_requests(std::string_view output);
// The requests of `taken` after `moment`, as their kinds joined by commas, an upload with its
// offset ("upload@4096,test"); empty for none.
std::string taken_after(const std::vector<TracedRequest>& taken, std::chrono::steady_clock::time_point moment);
// The requests of `taken` after the first one for which `is` holds (none when none does).
template <class Pred>
std::vector<TracedRequest> after_first(const std::vector<TracedRequest>& taken, Pred is) {
  for (std::size_t i = 0; i < taken.size(); ++i)
    if (is(taken[i])) return {taken.begin() + static_cast<std::ptrdiff_t>(i) + 1, taken.end()};
  return {};
}
// The requests as taken_after writes them.
std::string kinds(const std::vector<TracedRequest>& taken);
// Whether an upload request of `taken` carries the image's end (`total` bytes).
bool took_the_last_chunk(const std::vector<TracedRequest>& taken, std::uint64_t total);
bool took_any(const std::vector<TracedRequest>& taken, std::string_view kind);

// `text` without its terminal escapes and without the progress an upload draws over and over on
// one line ("\r  Progress: 12.5% (64/512)", "\rUpload: 12%"): what is left is what the program
// said besides.
std::string said_besides_progress(std::string_view text);

// A campaign of signals at random moments, its size and seed from the environment so that a run
// can be repeated: ZV_SIGNAL_CAMPAIGN (the signals of the campaign, spread over its rows; else
// `default_runs`, a handful),
// ZV_SIGNAL_CAMPAIGN_SEED (else one from the clock, printed), and ZV_SIGNAL_CAMPAIGN_BUILD, a build
// tree whose programs run instead of the test's own (the release build's, say, for its timing).
struct SignalCampaign {
  int runs = 0;
  std::uint64_t seed = 0;
  std::optional<std::filesystem::path> build;
  // ZV_SIGNAL_CAMPAIGN was given: a campaign run by hand, at the size of a user's update.
  bool by_hand = false;

  static SignalCampaign from_environment(int default_runs);
  // `relative` in the campaign's build tree (zv-cli/zentravoke), else `own`.
  std::string program(const std::string& relative, const std::string& own) const;
};

// What one run of a campaign showed.
struct CampaignRun {
  int status = 0;
  std::chrono::milliseconds took{0};  // from the signal to the end
  std::chrono::microseconds reach{0};  // from sending the signal to the program taking it
  int taken_after = 0;                 // requests the server took after the signal was sent
  int begun_after = 0;                 // requests begun after the program took it
  bool marked_after = false;           // a test mark, a confirmation, a reset or an erase taken after it was sent
  bool answered_next = true;           // the next command on the same adapter was answered
  std::string said;                    // said_besides_progress of what the run printed after it
};

// A random moment of an update: the share of the image the adapter has taken when the signal
// goes, or after the upload (the adapter has taken the first request after it: a test mark, the
// erase after a mismatch); then a jitter of up to two milliseconds, so that the signal does not
// always meet the command waiting for the answer to the request the adapter took last.
struct UpdateMoment {
  double share = 0;
  bool after_upload = false;
  std::chrono::microseconds jitter{0};
};
UpdateMoment random_moment(std::mt19937_64& rng);
// Whether the adapter's lines (`output`) show `moment` come, in an upload of `total` bytes.
bool moment_come(const UpdateMoment& moment, const std::string& output, std::uint64_t total);

// What the command run on the same adapter after a stopped update found: whether the adapter
// answered it, why not, and whether the adapter's secondary slot is pending a boot.
struct NextCommand {
  bool answered = false;
  std::string why;  // not answered: what the command said
  bool pending = false;
};

// What a campaign's run of an update stopped by `signal` left.
struct StoppedUpdate {
  int signal = 0;
  std::optional<int> status;
  std::chrono::steady_clock::duration took{};
  std::chrono::steady_clock::time_point signalled;
  // When the program had taken the signal (none of its threads held it pending any more), as
  // soon as the test saw it: a moment no earlier than the one the program took it at.
  std::chrono::steady_clock::time_point taken_at;
  std::vector<TracedRequest> taken;  // every request of the run
  std::uint64_t total = 0;           // the image's bytes
  std::string said;                  // said_besides_progress of its stderr
  std::string said_before;           // what of it had come when the signal went
  std::optional<NextCommand> next;   // the command run after it, when there was one
};
// What a stopped update may say on stderr besides its progress: `none` before any data went out,
// `left_behind` once data went out and no clean end of the upload came, either that or `clean`
// once the adapter had the last chunk; `marked` once the adapter took the test mark and no reset
// after it; that or `clean` once it took the reset after the mark; `erase_unanswered`, `none` or
// `clean` once it took the erase after a mismatch (the erase's answer came first or not). A
// command that had said how it ended before the signal went (an upload whose erase after a
// mismatch was answered first) says nothing after it.
struct StoppedWords {
  std::string none;
  std::string left_behind;
  std::string clean;
  std::string marked;
  std::string erase_unanswered;
};
struct Judged {
  CampaignRun run;
  std::vector<std::string> faults;  // empty: the run is sound
};
// A sound stopped update: the signal's status (an abort is 134), within the clean-up bound (1 s)
// from the signal; no request begun after the program took the signal, which is known for sure
// of a request whose request before it the server took after that moment: its answer came after
// it (the one request on its way when the signal came, and those the program began before it
// took the signal, pass); the words above, and the mark's words whenever the next command found
// the slot pending and the adapter had taken no reset; and the next command on the same adapter
// answered.
Judged judge_stopped_update(const StoppedUpdate& run, const StoppedWords& words);

// One run of a campaign: waits until the adapter's lines (`adapter_output`) show `moment` come in
// an upload of `total` bytes, or the command ended by itself; sends `signal` after the moment's
// jitter and notes when the program takes it; waits for the end; runs `next` (a command on the
// same adapter, whose requests are not the run's); stops the adapter (`stop_adapter`) and reads
// what it took. Nothing when neither came within the hang limit.
std::optional<StoppedUpdate> signal_at(RunningProgram& run, const UpdateMoment& moment, int signal, std::uint64_t total,
                                       const std::function<std::string()>& adapter_output,
                                       const std::function<NextCommand()>& next,
                                       const std::function<void()>& stop_adapter);

// The runs of a campaign by row (transport, variant, signal), printed as "campaign row | …" lines.
class CampaignTally {
 public:
  // Judges `run` (judge_stopped_update) and counts it in `row`; a run whose command had ended by
  // itself before the signal (its last answer came first, its whole run lies before the signal)
  // is no stopped one and counted apart. The faults of the run.
  std::vector<std::string> judge(const std::string& row, const StoppedUpdate& run, const StoppedWords& words);
  void print(std::ostream& out) const;

 private:
  void add(const std::string& row, const CampaignRun& run);
  struct Row {
    int runs = 0;
    int ended_first = 0;
    std::map<int, int> statuses;
    std::chrono::milliseconds longest{0};
    std::chrono::microseconds longest_reach{0};
    int aborts = 0;
    int marked_after = 0;
    int begun_after = 0;
    int most_taken_after = 0;
    int unanswered_next = 0;
    std::map<std::string, int> said;
  };
  std::map<std::string, Row> rows_;
};

}  // namespace zv::testkit
