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
  const auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = line.data() + at + key.size();
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(begin, line.data() + line.size(), n);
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
    if (!t) continue;
    TracedRequest r;
    r.kind = std::string(line.substr(4, line.find(' ', 4) - 4));
    r.off = number_after(line, " off=");
    r.len = static_cast<std::size_t>(number_after(line, " len=").value_or(0));
    r.at = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(*t));
    out.push_back(std::move(r));
  }
  return out;
}

std::string kinds(const std::vector<TracedRequest>& taken) {
  std::string out;
  for (const auto& r : taken) {
    if (!out.empty()) out += ',';
    out += r.kind;
    if (r.off) out += '@' + std::to_string(*r.off);
  }
  return out;
}

std::string taken_after(const std::vector<TracedRequest>& taken, std::chrono::steady_clock::time_point moment) {
  std::vector<TracedRequest> later;
  for (const auto& r : taken)
    if (r.at > moment) later.push_back(r);
  return kinds(later);
}

bool took_the_last_chunk(const std::vector<TracedRequest>& taken, std::uint64_t total) {
  return std::ranges::any_of(taken, [total](const TracedRequest& r) { return r.off && *r.off + r.len == total; });
}

bool took_any(const std::vector<TracedRequest>& taken, std::string_view kind) {
  return std::ranges::any_of(taken, [kind](const TracedRequest& r) { return r.kind == kind; });
}

std::string said_besides_progress(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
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
  if (const char* n = std::getenv("ZV_SIGNAL_CAMPAIGN"); n && *n) {
    c.runs = std::atoi(n);
    c.by_hand = true;
  }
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
  const auto off = number_after(std::string_view(output).substr(at), " off=");
  return off && static_cast<double>(*off) >= moment.share * static_cast<double>(total);
}

// How long a signal may take to reach a command on a loaded machine.
constexpr std::chrono::milliseconds signal_reach{100};

Judged judge_stopped_update(const StoppedUpdate& run, const StoppedWords& words) {
  Judged j;
  j.run.status = run.status.value_or(-1);
  j.run.took = std::chrono::duration_cast<std::chrono::milliseconds>(run.took);
  j.run.said = run.said;
  std::string when;  // each request after the signal, with its distance from it
  for (const auto& r : run.taken) {
    if (r.at <= run.signalled) continue;
    ++j.run.taken_after;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(r.at - run.signalled);
    j.run.last_taken_after = std::max(j.run.last_taken_after, since);
    when += (when.empty() ? "" : ",") + kinds({r}) + " +" + std::to_string(since.count()) + " us";
    j.run.marked_after = j.run.marked_after || r.kind == "test" || r.kind == "confirm" || r.kind == "reset" ||
                         r.kind == "erase";
  }
  auto fault = [&j](std::string text) { j.faults.push_back(std::move(text)); };
  if (!run.status) fault("still running");
  else if (*run.status != 128 + run.signal) fault("status " + std::to_string(*run.status));
  if (run.took >= std::chrono::seconds(1)) fault("ended " + std::to_string(j.run.took.count()) + " ms after the signal");
  // The signal reaches the command through the watchdog's thread, which a loaded machine may
  // wake late: the upload goes on meanwhile, a request or a few, never for long.
  // A step the command had sent before the stop reached it is that one request on its way.
  const bool went_on = j.run.taken_after > 1 && j.run.last_taken_after > signal_reach;
  j.run.on_its_way = j.run.taken_after == 1 && j.run.last_taken_after <= signal_reach;
  if (went_on || (j.run.marked_after && !j.run.on_its_way)) fault("taken after the signal: " + when);
  const bool data = took_any(run.taken, "upload");
  const bool whole = took_the_last_chunk(run.taken, run.total);
  const bool spoke_first = !run.said_before.empty() && run.said.starts_with(run.said_before);
  if (spoke_first) j.run.said = "before the signal: " + run.said;
  const bool sound = spoke_first ? run.said == run.said_before
                     : !data     ? run.said == words.none
                     : !whole    ? run.said == words.left_behind
                                 : run.said == words.left_behind || run.said == words.clean;
  if (!sound) fault("said \"" + run.said + "\" (" + (data ? whole ? "the whole image went out" : "data went out" : "no data went out") + ")");
  return j;
}

std::optional<StoppedUpdate> signal_at(RunningProgram& run, const UpdateMoment& moment, int signal, std::uint64_t total,
                                       const std::function<std::string()>& adapter_output,
                                       const std::function<void()>& stop_adapter) {
  using namespace std::chrono_literals;
  const bool come = run.wait_until(
      [&] { return moment_come(moment, adapter_output(), total) || run.wait_exit(0ms).has_value(); });
  if (!come) return std::nullopt;
  std::this_thread::sleep_for(moment.jitter);
  StoppedUpdate stopped{.signal = signal, .total = total};
  stopped.said_before = said_besides_progress(run.err());
  stopped.signalled = std::chrono::steady_clock::now();
  run.signal(signal);
  stopped.status = run.wait_exit();
  stopped.took = std::chrono::steady_clock::now() - stopped.signalled;
  stopped.said = said_besides_progress(run.err());
  stop_adapter();
  stopped.taken = traced_requests(adapter_output());
  return stopped;
}

std::vector<std::string> CampaignTally::judge(const std::string& row, const StoppedUpdate& run,
                                              const StoppedWords& words) {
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
  r.aborts += run.status == 134 ? 1 : 0;
  r.marked_after += run.marked_after ? 1 : 0;
  r.marked_on_its_way += run.marked_after && run.on_its_way ? 1 : 0;
  r.most_taken_after = std::max(r.most_taken_after, run.taken_after);
  r.last_taken_after = std::max(r.last_taken_after, run.last_taken_after);
  ++r.said[run.said];
}

void CampaignTally::print(std::ostream& out) const {
  for (const auto& [name, r] : rows_) {
    out << "campaign row | " << name << " | runs " << r.runs << " (and " << r.ended_first
        << " that ended by themselves before the signal) | statuses";
    for (const auto& [status, n] : r.statuses) out << ' ' << status << " x" << n;
    out << " | at most " << r.longest.count() << " ms from the signal to the end | aborts " << r.aborts
        << " | a mark, confirmation, reset or erase after the signal " << r.marked_after << " (the one request on its way "
        << r.marked_on_its_way << ") | at most "
        << r.most_taken_after << " request(s) taken after the signal, the last "
        << r.last_taken_after.count() << " us after it | said:";
    for (const auto& [text, n] : r.said) {
      std::string shown;
      for (char ch : text) shown += ch == '\n' ? std::string("\\n") : std::string(1, ch);
      out << " \"" << shown << "\" x" << n;
    }
    out << std::endl;
  }
}

}  // namespace zv::testkit
