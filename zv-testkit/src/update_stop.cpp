/*
 * Drives one stopped update from the signal to the verdict. A random moment is compared with the
 * adapter's trace until it has come; then the program gets the signal, and its status, its words
 * and the requests the adapter took are gathered into one record. The judge weighs that record
 * against the permitted wordings and returns faults with a summary, which the tally adds to its
 * row. Trace times are read as steady_clock nanoseconds and compared with times taken here, so the
 * adapter must stamp its lines from the same clock on the same machine.
 */
#include <zv/testkit/update_stop.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <zv/testkit/program_runner.hpp>

namespace zv::testkit {

namespace {

// The decimal number after `key` in `line`, if there is one.
std::optional<std::uint64_t> number_after(std::string_view line, std::string_view key) {
  // The first occurrence counts, and the keys passed here start with a space so that they match a
  // whole field name: " off=" in "smp upload off=512 len=128" gives 512. from_chars stops at the
  // first character that is no digit.
  const auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = line.data() + at + key.size();
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), n);
  // A number too large for 64 bits sets ec as well, so it counts as absent rather than as a
  // clipped value.
  if (ec != std::errc{} || end == begin) return std::nullopt;
  return n;
}

}  // namespace

std::vector<TracedRequest> traced_requests(std::string_view output) {
  std::vector<TracedRequest> out;
  std::size_t at = 0;
  while (at < output.size()) {
    auto end = output.find('\n', at);
    if (end == std::string_view::npos) break;  // a line not ended yet
    const auto line = output.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("smp ")) continue;
    const auto t = number_after(line, " t=");
    // A line without a time is dropped, because the judging rests on comparing times.
    if (!t) continue;
    TracedRequest r;
    // The kind is the word after "smp ": in "smp upload off=0" the next space is at 10, and 10 - 4
    // takes the six letters of "upload".
    r.kind = std::string(line.substr(4, line.find(' ', 4) - 4));
    r.off = number_after(line, " off=");
    r.len = static_cast<std::size_t>(number_after(line, " len=").value_or(0));
    r.at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*t));
    // Without a " from=" field the request counts as begun at the moment it was taken.
    r.began =
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(number_after(line, " from=").value_or(*t)));
    out.push_back(std::move(r));
  }
  return out;
}

// Gives a short form for messages and comparisons, such as "upload@0,upload@128,test"; the offset
// is left out where the trace had none.
std::string kinds(const std::vector<TracedRequest>& taken) {
  std::string out;
  for (const auto& r : taken) {
    if (!out.empty()) out += ',';
    out += r.kind;
    if (r.off) out += '@' + std::to_string(*r.off);
  }
  return out;
}

// A request taken exactly at the moment does not count as later. The result is empty if there is
// none, which the tally uses as its test.
std::string taken_after(const std::vector<TracedRequest>& taken, std::chrono::steady_clock::time_point moment) {
  std::vector<TracedRequest> later;
  for (const auto& r : taken)
    if (r.at > moment) later.push_back(r);
  return kinds(later);
}

// The chunk must end exactly at the total: with 1000 bytes, off=900 len=100 is the last one.
// Requests without an offset are passed over.
bool took_the_last_chunk(const std::vector<TracedRequest>& taken, std::uint64_t total) {
  return std::ranges::any_of(taken, [total](const TracedRequest& r) { return r.off && *r.off + r.len == total; });
}

bool took_any(const std::vector<TracedRequest>& taken, std::string_view kind) {
  return std::ranges::any_of(taken, [kind](const TracedRequest& r) { return r.kind == kind; });
}

// Works in two passes, since an escape sequence may stand between a carriage return and the
// drawing's text and would hide it from the second pass.
std::string said_besides_progress(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      // Steps over the escape and the bracket, then on to the final byte. For ESC[2K the loop
      // passes '2' and halts on 'K', which the outer ++i then skips. A sequence cut off at the end
      // of the text takes the rest with it.
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
      continue;
    }
    plain.push_back(text[i]);
  }
  // A progress drawing runs from its carriage return to the next one or to a line end.
  std::string out;
  for (std::size_t i = 0; i < plain.size();) {
    const std::string_view rest = std::string_view(plain).substr(i);
    if (rest.starts_with("\r  Progress: ") || rest.starts_with("\rUpload: ")) {
      // The search starts at 1 to get past the drawing's own carriage return. The character found
      // is not consumed: a '\r' may open the next drawing, and a '\n' is kept as output.
      const auto next = rest.find_first_of("\r\n", 1);
      i = next == std::string_view::npos ? plain.size() : i + next;
      continue;
    }
    out.push_back(plain[i++]);
  }
  return out;
}

SignalCampaign SignalCampaign::from_environment(int default_runs) {
  SignalCampaign c;
  c.runs = default_runs;
  // A variable set to the empty string counts as unset. Text that is no number makes atoi return
  // 0, so the campaign then has no runs, yet it is still marked as set by hand.
  if (const char* n = std::getenv("ZV_SIGNAL_CAMPAIGN"); n && *n) {
    c.runs = std::atoi(n);
    c.by_hand = true;
  }
  // A given seed makes the random choices repeatable; otherwise the clock supplies one that
  // differs from run to run.
  if (const char* s = std::getenv("ZV_SIGNAL_CAMPAIGN_SEED"); s && *s)
    c.seed = std::strtoull(s, nullptr, 10);
  else
    c.seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  if (const char* b = std::getenv("ZV_SIGNAL_CAMPAIGN_BUILD"); b && *b) c.build = std::filesystem::path(b);
  return c;
}

std::string SignalCampaign::program(const std::string& relative, const std::string& own) const {
  return build ? (*build / relative).string() : own;
}

// The share is drawn from 0 up to 1.1, so about one draw in eleven falls at 1 or above and means a
// moment after the upload. A share of 0.5 means halfway through the image.
UpdateMoment random_moment(std::mt19937_64& rng) {
  UpdateMoment m;
  std::uniform_real_distribution<double> share(0, 1.1);
  m.share = share(rng);
  m.after_upload = m.share >= 1;
  m.jitter = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(rng));
  return m;
}

bool moment_come(const UpdateMoment& moment, const std::string& output, std::uint64_t total) {
  if (moment.after_upload)
    return output.find("\nsmp test ") != std::string::npos || output.find("\nsmp erase ") != std::string::npos;
  const auto at = output.rfind("\nsmp upload off=");
  if (at == std::string::npos) return false;
  // The last line may still be half written. The leading digits of an offset never make a larger
  // number than the whole, so this can delay the moment but not bring it forward.
  const auto off = number_after(std::string_view(output).substr(at), " off=");
  return off && static_cast<double>(*off) >= moment.share * static_cast<double>(total);
}

namespace {

std::string microseconds(std::chrono::steady_clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) + " us";
}

}  // namespace

// Collects every fault rather than stopping at the first, so one run can be reported for its
// status, its time and its words together.
Judged judge_stopped_update(const StoppedUpdate& run, const StoppedWords& words) {
  Judged j;
  // A program still running has no status and is entered as -1, which the tally then counts like
  // any other status.
  j.run.status = run.status.value_or(-1);
  j.run.took = std::chrono::duration_cast<std::chrono::milliseconds>(run.took);
  j.run.reach = std::chrono::duration_cast<std::chrono::microseconds>(run.taken_at - run.signalled);
  j.run.said = run.said;
  auto fault = [&j](std::string text) { j.faults.push_back(std::move(text)); };
  if (!run.status) fault("still running");
  else if (*run.status != 128 + run.signal) fault("status " + std::to_string(*run.status));
  if (run.took >= std::chrono::seconds(1)) fault("ended " + std::to_string(j.run.took.count()) + " ms after the signal");
  for (std::size_t i = 0; i < run.taken.size(); ++i) {
    const auto& r = run.taken[i];
    // Requests taken after the signal was sent are counted but are no fault by themselves, since
    // one may have been on its way. The fault below is measured from taken_at instead.
    if (r.at > run.signalled) {
      ++j.run.taken_after;
      j.run.marked_after =
          j.run.marked_after || r.kind == "test" || r.kind == "confirm" || r.kind == "reset" || r.kind == "erase";
    }
    // Each request goes out after the answer to the one before it, which leaves the server once
    // it has taken that request: taken after the program took the signal, the request before
    // it was answered after that, and this one begun after it too. (The one on its way when the
    // signal came, and those the program began before it took the signal, were begun before.)
    if (i > 0 && run.taken[i - 1].at > run.taken_at) {
      ++j.run.begun_after;
      fault("begun after the program took the signal: " + kinds({r}) + ", its first byte " +
            microseconds(r.began - run.taken_at) + " after it, the request before it (" + kinds({run.taken[i - 1]}) +
            ") taken " + microseconds(run.taken[i - 1].at - run.taken_at) + " after it");
    }
  }
  if (run.next) {
    j.run.answered_next = run.next->answered;
    if (!run.next->answered) fault("the adapter did not answer the next command: " + run.next->why);
  }
  const bool data = took_any(run.taken, "upload");
  const bool whole = took_the_last_chunk(run.taken, run.total);
  const bool marked = took_any(run.taken, "test") || took_any(run.taken, "confirm");
  const bool reset = took_any(run.taken, "reset");
  const bool erased = took_any(run.taken, "erase");
  // A run that had said how it ended before the signal came (more than the end of its progress
  // line, which a clean run says as well) is judged by that alone.
  const bool spoke_first =
      run.said_before.find_first_not_of(" \r\n") != std::string::npos && run.said.starts_with(run.said_before);
  if (spoke_first) j.run.said = "before the signal: " + run.said;
  const auto& said = run.said;
  // The cases go from the furthest point reached back to the start. A marked run has normally sent
  // data too, so asking about the data first would hold it to the wrong words.
  std::string left;
  bool sound = false;
  if (spoke_first) {
    left = "it had said how it ended";
    // Nothing may be added after the signal once the ending had been told.
    sound = said == run.said_before;
  } else if (marked && !reset) {
    left = "the adapter took the mark and no reset";
    sound = said == words.marked;
  } else if (marked) {
    left = "the adapter took the mark and the reset";
    sound = said == words.marked || said == words.clean;
  } else if (erased) {
    left = "the adapter took the erase after the upload";
    sound = said == words.erase_unanswered || said == words.none || said == words.clean;
  } else if (!data) {
    left = "no data went out";
    sound = said == words.none;
  } else if (!whole) {
    left = "data went out";
    sound = said == words.left_behind;
  } else {
    left = "the whole image went out";
    sound = said == words.left_behind || said == words.clean;
  }
  // What the adapter holds, as the next command shows it: a slot pending a boot that no reset
  // was taken for is said. (Whether a reset the adapter took boots the slot is the adapter's
  // affair: the program that had its answer rightly says nothing more.)
  if (run.next && run.next->answered && run.next->pending && !reset && !spoke_first && said != words.marked) {
    left += ", and the next command found the slot pending";
    sound = false;
  }
  if (!sound) fault("said \"" + said + "\" (" + left + ")");
  return j;
}

// Returns nothing if the wait gives up before the moment came; neither next nor stop_adapter has
// been called then, so ending the adapter is left to the caller.
std::optional<StoppedUpdate> signal_at(RunningProgram& run, const UpdateMoment& moment, int signal, std::uint64_t total,
                                       const std::function<std::string()>& adapter_output,
                                       const std::function<NextCommand()>& next,
                                       const std::function<void()>& stop_adapter) {
  using namespace std::chrono_literals;
  // The program's own exit ends the wait too, so a run that finishes early does not hold things up
  // until the time limit. The tally sorts such runs out by their status.
  const bool come = run.wait_until(
      [&] { return moment_come(moment, adapter_output(), total) || run.wait_exit(0ms).has_value(); });
  if (!come) return std::nullopt;
  std::this_thread::sleep_for(moment.jitter);
  StoppedUpdate stopped{.signal = signal, .total = total};
  // Read before the signal goes out, so that words found here cannot be a reaction to it.
  stopped.said_before = said_besides_progress(run.err());
  stopped.signalled = std::chrono::steady_clock::now();
  run.signal(signal);
  // Looked at without a pause: the moment seen is the program's own, or a little later.
  const auto limit = stopped.signalled + hang_limit;
  // Bounded by hang_limit, for a program that blocks the signal would keep it pending without end.
  while (run.signal_pending(signal) && std::chrono::steady_clock::now() < limit) {
  }
  stopped.taken_at = std::chrono::steady_clock::now();
  stopped.status = run.wait_exit();
  stopped.took = std::chrono::steady_clock::now() - stopped.signalled;
  stopped.said = said_besides_progress(run.err());
  // Taken before the next command starts, so that its requests can be told from the run's own by
  // when they began.
  const auto next_from = std::chrono::steady_clock::now();
  if (next) stopped.next = next();
  // Comes after the next command, which needs the adapter to answer, and before the trace is read
  // for the last time.
  stop_adapter();
  // The run's requests: those the next command began after it are its own.
  for (auto& r : traced_requests(adapter_output()))
    if (r.began < next_from) stopped.taken.push_back(std::move(r));
  return stopped;
}

std::vector<std::string> CampaignTally::judge(const std::string& row, const StoppedUpdate& run,
                                              const StoppedWords& words) {
  // A status below 128 with nothing taken after the signal means the program had ended by itself.
  // Such a run raises ended_first alone, not runs, and has no faults. One still running has no
  // status and goes on to be judged.
  if (run.status && *run.status < 128 && taken_after(run.taken, run.signalled).empty()) {
    ++rows_[row].ended_first;
    return {};
  }
  auto judged = judge_stopped_update(run, words);
  add(row, judged.run);
  return std::move(judged.faults);
}

void CampaignTally::add(const std::string& row, const CampaignRun& run) {
  auto& r = rows_[row];
  ++r.runs;
  ++r.statuses[run.status];
  r.longest = std::max(r.longest, run.took);
  r.longest_reach = std::max(r.longest_reach, run.reach);
  // 134 is 128 + 6, the status of a program ended by SIGABRT.
  r.aborts += run.status == 134 ? 1 : 0;
  r.marked_after += run.marked_after ? 1 : 0;
  r.begun_after += run.begun_after;
  r.most_taken_after = std::max(r.most_taken_after, run.taken_after);
  r.unanswered_next += run.answered_next ? 0 : 1;
  ++r.said[run.said];
}

void CampaignTally::print(std::ostream& out) const {
  for (const auto& [name, r] : rows_) {
    out << "campaign row | " << name << " | runs " << r.runs << " (and " << r.ended_first
        << " that ended by themselves before the signal) | statuses";
    for (const auto& [status, n] : r.statuses) out << ' ' << status << " x" << n;
    out << " | at most " << r.longest.count() << " ms from the signal to the end, " << r.longest_reach.count()
        << " us to the program's taking it | aborts " << r.aborts << " | requests begun after it " << r.begun_after
        << " | at most " << r.most_taken_after
        << " request(s) taken after the signal was sent, a mark, confirmation, reset or erase among them in "
        << r.marked_after << " run(s) | the next command unanswered " << r.unanswered_next << " | said:";
    for (const auto& [text, n] : r.said) {
      std::string shown;
      // A line break in the program's words is shown as a backslash and an n, which keeps a row on
      // one line of the report.
      for (char ch : text) shown += ch == '\n' ? std::string("\\n") : std::string(1, ch);
      out << " \"" << shown << "\" x" << n;
    }
    out << std::endl;
  }
}

}  // namespace zv::testkit
