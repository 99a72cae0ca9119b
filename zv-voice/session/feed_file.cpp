// `voice feed-file`: an audio file played into the voice pipeline as if it had been spoken,
// recognised, mapped to a profile command, and (unless a dry run) played on the adapter
// through the BLE daemon's `gamepad.batch`.
#include <limits>


#include <zv/core/async.hpp>
#include <zv/core/json_value.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/voice/audio_file.hpp>
#include <zv/voice/recognizer.hpp>

#include "internal.hpp"

namespace zv::voice::session::detail {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recognizer::RecognitionOutcome;

namespace {

// Returned as the error text when the audio file or the profile is missing, and again when neither
// an expected phrase nor a recogniser is left after trimming.
constexpr std::string_view usage =
    "usage: voice feed-file <audio-file> --profile <profile.json> (--expected <phrase> | --ground-truth <phrase> "
    "--recognizer external:<cmd>|sherpa-kws) [--chunk-ms 20] [--realtime] [--dry-run] [--json]";

// The defaults here hold for options not given. Once parse_feed_file_args has succeeded,
// audio_file and profile are set, exactly one of expected and recognizer is set, and both
// millisecond values are above zero; the later steps dereference on the strength of that.
struct FeedFileArgs {
  std::optional<fs::path> audio_file;
  std::optional<fs::path> profile;
  std::optional<std::string> expected;
  std::optional<std::string> ground_truth;
  std::optional<std::string> recognizer;
  std::uint64_t recognizer_timeout_ms = 5000;
  std::uint64_t chunk_ms = 20;
  bool realtime = false;
  bool dry_run = false;
  bool json = false;
};

// Whole milliseconds for each phase. total is measured on its own from before the profile is
// loaded, so it also covers loading and sending and can exceed the sum of the others.
struct FeedFileTimings {
  std::uint64_t decode = 0, chunk_stream = 0, recognize = 0, map = 0, total = 0;
};

// The recogniser's outcome after the profile lookup. command_id is set only for a match whose
// phrase belongs to a command, while phrase keeps what was heard even if no command owns it.
struct FeedFilePrediction {
  std::vector<recognizer::RecognitionAlternative> alternatives;
  std::string result_type;
  std::optional<std::string> phrase;
  std::optional<std::string> command_id;
  std::optional<std::string> rejected_reason;
  std::optional<float> confidence;
  std::optional<nlohmann::json> raw;
};

// Unsigned decimal with an optional leading "+", with the standard integer-parse texts.
std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(std::string("invalid digit found in string"));
  std::uint64_t v = 0;
  // Overflow is only remembered, so the rest of the text is still checked and a bad character
  // further on is reported as an invalid digit rather than as a number that is too large.
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d against the maximum without computing it, as unsigned arithmetic would wrap
    // silently. With v = 1844674407370955161, a digit 5 gives exactly 18446744073709551615 and
    // passes, while a digit 6 lowers the bound to 1844674407370955160 and overflows.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      overflow = true;
    else
      v = v * 10 + d;
  }
  if (overflow) return std::unexpected(std::string("number too large to fit in target type"));
  return v;
}

// Makes a blank value the same as an absent one, so later checks need only test whether the
// optional is set.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  std::string t(zv::core::trim(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

// Expects only the words after the sub-command, since the first word that is no option becomes the
// audio file. A repeated option overwrites its earlier value, but a second bare word is an error.
// Checks between options wait until all words are read, so the order of options does not matter.
std::expected<FeedFileArgs, std::string> parse_feed_file_args(const Words& words) {
  FeedFileArgs a;
  struct ValueOption {
    std::string_view name;
    std::string_view missing;
  };
  static constexpr ValueOption options[] = {
      {"--profile", "--profile requires a file path"},
      {"--expected", "--expected requires a phrase"},
      {"--ground-truth", "--ground-truth requires a phrase"},
      {"--recognizer", "--recognizer requires a value"},
      {"--recognizer-timeout-ms", "--recognizer-timeout-ms requires a value"},
      {"--chunk-ms", "--chunk-ms requires a value"},
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    bool taken = false;
    for (const auto& o : options) {
      std::string value;
      auto t = take_option(words, i, o.name, o.missing, value);
      if (!t) return std::unexpected(t.error());
      // Three results are possible: an error for an option without its value, false when the word
      // is not this option, and true with value filled in.
      if (!*t) continue;
      taken = true;
      if (o.name == "--profile")
        a.profile = fs::path(value);
      else if (o.name == "--expected")
        a.expected = value;
      else if (o.name == "--ground-truth")
        a.ground_truth = value;
      else if (o.name == "--recognizer")
        a.recognizer = value;
      else {
        // Only the two millisecond options reach this branch, which is why a two-way choice is
        // enough below. A new text option needs its own branch above, or its value would be parsed
        // as a number.
        auto n = parse_u64(value);
        if (!n) return std::unexpected(n.error());
        (o.name == "--chunk-ms" ? a.chunk_ms : a.recognizer_timeout_ms) = *n;
      }
      break;
    }
    if (taken) continue;
    const std::string& w = words[i];
    if (w == "--realtime")
      a.realtime = true;
    else if (w == "--dry-run")
      a.dry_run = true;
    else if (w == "--json")
      a.json = true;
    else if (w.starts_with("--"))
      return std::unexpected("unknown voice feed-file option: " + w);
    else if (a.audio_file)
      return std::unexpected("unexpected voice feed-file argument: " + w);
    else
      a.audio_file = fs::path(w);
  }
  if (!a.audio_file || !a.profile) return std::unexpected(std::string(usage));
  // Trimming comes before the combination checks, so `--expected "  "` counts as not given and
  // ends in the usage text instead of searching for an empty phrase.
  a.expected = trimmed_or_none(a.expected);
  a.ground_truth = trimmed_or_none(a.ground_truth);
  a.recognizer = trimmed_or_none(a.recognizer);
  // With a recogniser the true phrase must come from --ground-truth, because --expected selects
  // the recogniser that needs no speech. Without one, --expected is required and --ground-truth
  // may still accompany it.
  if (a.recognizer) {
    if (a.expected)
      return std::unexpected(
          std::string("--expected cannot be combined with --recognizer; use --ground-truth for accuracy tests"));
    if (!a.ground_truth)
      return std::unexpected(std::string("--ground-truth is required when --recognizer is provided"));
    if (!a.recognizer->starts_with("external:") && *a.recognizer != "sherpa-kws" && *a.recognizer != "sherpa_kws")
      return std::unexpected("unsupported recognizer '" + *a.recognizer + "'; expected external:<cmd> or sherpa-kws");
  } else if (!a.expected) {
    return std::unexpected(std::string(usage));
  }
  // A zero is refused here, before any file is opened.
  if (a.chunk_ms == 0) return std::unexpected(std::string("--chunk-ms must be greater than 0"));
  if (a.recognizer_timeout_ms == 0)
    return std::unexpected(std::string("--recognizer-timeout-ms must be greater than 0"));
  return a;
}

// Uses the steady clock, so changes to the system time do not disturb the figures. Fractions are
// dropped: a phase of 900 microseconds reports 0.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  const auto d = std::chrono::steady_clock::now() - since;
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

// Blocking, so feed_file runs it off the event loop. Without a recogniser it dereferences
// args.expected, which the argument parser guarantees to be set.
std::expected<RecognitionOutcome, VoiceError> recognize_feed_file(const FeedFileArgs& args,
                                                                  const profile::VoiceProfile& profile,
                                                                  const audio_file::DecodedAudio& audio) {
  if (!args.recognizer) return recognizer::ExpectedRecognizer(*args.expected).recognize(audio);
  if (args.recognizer->starts_with("external:")) {
    // The timeout is parsed as unsigned 64-bit but the duration is built from a signed count, so
    // larger values are capped; a plain conversion could turn them negative.
    recognizer::ExternalRecognizer r(*args.recognizer, args.audio_file,
                                     std::chrono::milliseconds(std::min<std::uint64_t>(
                                         args.recognizer_timeout_ms, std::numeric_limits<std::int64_t>::max())));
    return r.recognize(audio);
  }
  // Works on a copy: the command line's choice of engine overrides the profile's backend for this
  // run, while the model settings still come from the profile.
  auto config = profile.recognition;
  config.backend = recognizer::RecognitionBackend::sherpa_kws;
  auto kws = recognizer::SherpaKwsRecognizer::create(config);
  if (!kws) return std::unexpected(kws.error());
  return (*kws)->recognize(audio);
}

// Turns an outcome into a prediction by looking the phrase up in the profile. Only a "match" is
// looked up, so a phrase that comes with a timeout or a rejection can never select a macro.
std::expected<FeedFilePrediction, std::string> map_feed_file_prediction(const RecognitionOutcome& o,
                                                                        const profile::VoiceProfile& profile) {
  FeedFilePrediction p;
  p.phrase = trimmed_or_none(o.phrase);
  if (o.status == recognizer::status::match && p.phrase) {
    if (const auto* c = profile.find_command_by_phrase(*p.phrase)) p.command_id = c->id;
  }
  // An expected phrase is typed by the user, so one that no command owns is an error that ends the
  // run. The same miss from a real recogniser is an ordinary result.
  if (o.backend == "expected" && !p.command_id)
    return std::unexpected("no command matches expected phrase '" + p.phrase.value_or("") + "'");
  // A match on a phrase that no command owns is reported as "no_match"; the other statuses pass
  // through unchanged.
  p.result_type =
      (o.status == recognizer::status::match && !p.command_id) ? std::string(recognizer::status::no_match) : o.status;
  p.alternatives = o.alternatives;
  p.rejected_reason = o.message;
  p.confidence = o.confidence;
  p.raw = o.raw;
  return p;
}

nlohmann::json timings_to_json(const FeedFileTimings& t) {
  return {{"decode", t.decode},
          {"chunk_stream", t.chunk_stream},
          {"recognize", t.recognize},
          {"map", t.map},
          {"total", t.total}};
}

nlohmann::json opt_text(const std::optional<std::string>& t) { return zv::core::json::optional_text_value(t); }

}  // namespace

// Runs load, decode, optional pacing, recognition, mapping and sending strictly in that order, and
// the first failure ends the command with nothing printed by this function. The report is written
// only at the end, so a failed send yields an error and no partial report.
asio::awaitable<Outcome> feed_file(Words words, zv::ble::DeviceMode mode, VoiceIo& io) {
  auto parsed = parse_feed_file_args(words);
  if (!parsed) co_return std::unexpected(parsed.error());
  const FeedFileArgs args = std::move(*parsed);
  FeedFileTimings t;
  const auto total_start = std::chrono::steady_clock::now();

  auto loaded = profile::VoiceProfile::load(*args.profile);
  if (!loaded) co_return std::unexpected(loaded.error().message());
  const profile::VoiceProfile profile = std::move(*loaded);

  auto start = std::chrono::steady_clock::now();
  auto decode_job = [path = *args.audio_file, rate = profile.audio.sample_rate, chunk = args.chunk_ms] {
    return audio_file::load_file_stream(path, rate, 1, chunk);
  };
  auto decoded_joined = co_await zv::core::run_blocking(std::move(decode_job));
  // Two layers are checked: the outer result says whether the blocking job completed, the inner
  // one whether decoding worked. Recognition below follows the same pattern.
  if (!decoded_joined) co_return std::unexpected(std::string("audio decoding stopped"));
  if (!*decoded_joined) co_return std::unexpected(decoded_joined->error().message());
  const audio_file::DecodedAudio audio = std::move(**decoded_joined);
  t.decode = elapsed_ms(start);

  start = std::chrono::steady_clock::now();
  if (args.realtime) {
    for (const auto& chunk : audio.chunks) {
      const std::uint64_t n = chunk.samples.size();
      // Saturates instead of wrapping when samples are scaled to milliseconds. A chunk of 320
      // samples at 16000 per second gives 320000 / 16000 = 20 ms; the lower bounds of 1 prevent a
      // division by zero and a zero wait.
      const std::uint64_t product =
          n > std::numeric_limits<std::uint64_t>::max() / 1000 ? std::numeric_limits<std::uint64_t>::max() : n * 1000;
      const std::uint64_t ms = std::max<std::uint64_t>(1, product / std::max<std::uint32_t>(1, chunk.sample_rate));
      co_await zv::core::sleep_until(zv::core::saturating_deadline(std::chrono::milliseconds(
          static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max())))));
      // Tested after each wait, so a cancelled run ends here and does not go on to recognition or
      // sending.
      const bool stopped = co_await zv::core::cancellation_requested();
      if (stopped) co_return std::unexpected(std::string("voice feed-file cancelled"));
    }
  }
  t.chunk_stream = elapsed_ms(start);

  start = std::chrono::steady_clock::now();
  // Borrows args, profile and audio from this coroutine's frame instead of copying the decoded
  // samples, so the frame must outlive the job.
  auto recognize_job = [&args, &profile, &audio] { return recognize_feed_file(args, profile, audio); };
  auto recognized_joined = co_await zv::core::run_blocking(std::move(recognize_job));
  if (!recognized_joined) co_return std::unexpected(std::string("recognition stopped"));
  if (!*recognized_joined) co_return std::unexpected(recognized_joined->error().message());
  const RecognitionOutcome outcome = std::move(**recognized_joined);
  t.recognize = elapsed_ms(start);

  start = std::chrono::steady_clock::now();
  // The ground truth wins when both phrases are given, which is possible only without a
  // recogniser.
  const std::optional<std::string> truth_phrase = args.ground_truth ? args.ground_truth : args.expected;
  std::optional<std::string> truth_command;
  if (truth_phrase)
    if (const auto* c = profile.find_command_by_phrase(*truth_phrase)) truth_command = c->id;
  auto mapped = map_feed_file_prediction(outcome, profile);
  if (!mapped) co_return std::unexpected(mapped.error());
  const FeedFilePrediction prediction = std::move(*mapped);
  // Stays empty for the expected recogniser, where there is nothing to judge. Otherwise the two
  // optional command ids are compared, so a true phrase that no command owns counts as correct
  // when nothing was mapped either. A timeout or rejection is always incorrect.
  std::optional<bool> correct;
  if (outcome.backend != "expected") {
    if (prediction.result_type == recognizer::status::match || prediction.result_type == recognizer::status::no_match)
      correct = prediction.command_id == truth_command;
    else
      correct = false;
  }
  std::vector<zv::gamepad::RawReportStep> frames;
  // Points into the local profile, which is const and lives to the end of the function, so the
  // pointer stays valid across the daemon calls.
  const profile::VoiceCommand* command = nullptr;
  if (prediction.command_id) {
    command = profile.find_command(*prediction.command_id);
    if (command) {
      // Rendered even in a dry run, so that a macro which cannot be rendered fails there too and
      // the frames can be shown.
      auto rendered = command->macro.render(profile.device_mode);
      if (!rendered) co_return std::unexpected(rendered.error().message());
      frames = std::move(*rendered);
    }
  }
  t.map = elapsed_ms(start);

  std::optional<nlohmann::json> sent;
  // An unmapped phrase or an empty macro skips the send without an error, leaving "send" null in
  // the JSON report.
  if (!args.dry_run && !frames.empty() && command) {
    std::optional<zv::gamepad::GamepadMode> session_mode;
    if (mode == zv::ble::DeviceMode::NsPro) session_mode = zv::gamepad::GamepadMode::NsPro;
    if (mode == zv::ble::DeviceMode::Xbox360) session_mode = zv::gamepad::GamepadMode::Xbox360;
    if (!session_mode)
      co_return std::unexpected(
          std::string("voice feed-file send supports nspro/xbox360 only; run `mode nspro` or `mode xbox360`"));
    // The frames were rendered for the profile's mode, so a session in the other gamepad mode is
    // refused before the daemon is contacted.
    if (*session_mode != profile.device_mode)
      co_return std::unexpected("voice profile mode is " + std::string(zv::gamepad::name(profile.device_mode)) +
                                ", but current session mode is " + std::string(zv::gamepad::name(*session_mode)));
    auto status = co_await call_daemon(io, "gamepad.status", std::nullopt, 2s);
    if (!status) co_return std::unexpected(status.error());
    // The type is tested before the value is read, because get<bool>() throws on another type. A
    // missing or non-boolean member counts as not connected.
    const bool subscribed = status->is_object() && status->contains("ondrel_connected") &&
                            (*status)["ondrel_connected"].is_boolean() && (*status)["ondrel_connected"].get<bool>();
    if (!subscribed)
      co_return std::unexpected(
          std::string("Ondrel is not subscribed to the daemon HID service yet; connect Ondrel first"));
    // Sends the macro plan, not the frames rendered above; those serve the report and the test for
    // an empty macro.
    nlohmann::json params = {{"mode", std::string(zv::gamepad::name(profile.device_mode))},
                             {"plan", command->macro.serialize_to_value()}};
    auto result = co_await call_daemon(io, "gamepad.batch", std::move(params), 10s);
    if (!result) co_return std::unexpected(result.error());
    sent = std::move(*result);
  }
  t.total = elapsed_ms(total_start);

  // JSON mode prints one object and returns, so the text lines below never mix with it. Absent
  // values such as "correct", "raw" and "send" are written as null, which keeps the set of keys
  // the same for each outcome.
  if (args.json) {
    auto summary = audio.summary_json();
    if (!summary) co_return std::unexpected(summary.error());
    nlohmann::json alternatives = nlohmann::json::array();
    for (const auto& a : prediction.alternatives) alternatives.push_back(recognizer::alternative_to_json(a));
    nlohmann::json frames_json = nlohmann::json::array();
    for (const auto& f : frames) frames_json.push_back(f.serialize());
    nlohmann::json report = {
        {"audio", *summary},
        {"dry_run", args.dry_run},
        {"frames", frames_json},
        {"latency_ms", timings_to_json(t)},
        {"recognition",
         {{"alternatives", alternatives},
          {"correct", correct ? nlohmann::json(*correct) : nlohmann::json(nullptr)},
          {"ground_truth", {{"command_id", opt_text(truth_command)}, {"phrase", opt_text(truth_phrase)}}},
          {"prediction",
           {{"command_id", opt_text(prediction.command_id)},
            {"confidence",
             prediction.confidence ? zv::core::json::float_value(*prediction.confidence) : nlohmann::json(nullptr)},
            {"phrase", opt_text(prediction.phrase)}}},
          {"raw", prediction.raw ? *prediction.raw : nlohmann::json(nullptr)},
          {"rejected_reason", opt_text(prediction.rejected_reason)},
          {"result_type", prediction.result_type},
          {"source", outcome.backend}}},
        {"send", sent ? *sent : nlohmann::json(nullptr)},
    };
    print_json(io, pretty(report));
    co_return Outcome{};
  }
  info(io, "streamed " + std::to_string(audio.chunk_count) + " chunk(s), " + std::to_string(audio.duration_ms) +
               "ms from " + args.audio_file->string());
  // The phrase comes from another program: not even a line break of its own splits this line.
  info(io, outcome.backend + " phrase '" + zv::core::escape_controls(prediction.phrase.value_or("<none>")) +
               "' -> command '" + prediction.command_id.value_or("<none>") + "' (" + std::to_string(frames.size()) +
               " frame(s)" + (args.dry_run ? ", dry-run" : "") + ")");
  print_frames(io, frames);
  if (sent) print_json(io, pretty(*sent));
  co_return Outcome{};
}

}  // namespace zv::voice::session::detail
