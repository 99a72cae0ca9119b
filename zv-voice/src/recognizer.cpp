/*
 * Turns decoded audio into a recognition outcome, either from a fixed phrase or by running an
 * external command on a temporary WAV file and reading the JSON it prints. Trouble is reported in
 * two ways: an empty command, a failed start, a timeout or a failing exit gives an ordinary
 * outcome with a status and message, while a WAV that can't be written or output that can't be
 * used gives a VoiceError. The Sherpa recognizer here answers each call with the same error.
 */
#include <zv/voice/recognizer.hpp>

#include <chrono>
#include <cmath>

#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/json_value.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/child_process.hpp>
#include <zv/platform/process.hpp>
#include <zv/voice/audio_file.hpp>
#include <zv/voice/recognition.hpp>

namespace zv::voice::recognizer {

namespace fs = std::filesystem;
namespace j = zv::core::json;

namespace {

// The command's answer as parsed, before read_external_answer checks and trims it. Both phrase and
// confidence are optional so that an absent value can be told from an empty or zero one.
struct ExternalAnswer {
  std::optional<std::string> phrase;
  std::optional<float> confidence;
  std::vector<RecognitionAlternative> alternatives;
};

}  // namespace

// Also describes the elements of the alternatives list inside ExternalAnswer: each needs a phrase,
// its confidence may be missing.
const j::Record<RecognitionAlternative>& json_record(j::For<RecognitionAlternative>) {
  static const j::Record<RecognitionAlternative> r{"RecognitionAlternative",
                                                   {
                                                       j::required("phrase", &RecognitionAlternative::phrase),
                                                       j::optional("confidence", &RecognitionAlternative::confidence),
                                                   }};
  return r;
}

namespace {

const j::Record<ExternalAnswer>& json_record(j::For<ExternalAnswer>) {
  static const j::Record<ExternalAnswer> r{"ExternalRecognizerJson",
                                           {
                                               j::optional("phrase", &ExternalAnswer::phrase),
                                               j::optional("confidence", &ExternalAnswer::confidence),
                                               j::defaulted("alternatives", &ExternalAnswer::alternatives),
                                           }};
  return r;
}

// Leaves the phrase unset and puts the reason in message, so the caller receives a result to
// inspect rather than an error.
RecognitionOutcome failure(std::string_view st, std::string message) {
  RecognitionOutcome o;
  o.backend = "external";
  o.status = std::string(st);
  o.message = std::move(message);
  return o;
}

}  // namespace

nlohmann::json alternative_to_json(const RecognitionAlternative& a) {
  nlohmann::json out = nlohmann::json::object();
  out["phrase"] = a.phrase;
  // A missing confidence is written as null, so the key is present in either case.
  out["confidence"] = a.confidence ? j::float_value(*a.confidence) : nlohmann::json(nullptr);
  return out;
}

// Ignores the audio and reports the configured phrase as a certain match.
std::expected<RecognitionOutcome, VoiceError> ExpectedRecognizer::recognize(const audio_file::DecodedAudio&) {
  RecognitionOutcome o;
  o.backend = "expected";
  o.status = std::string(status::match);
  o.phrase = phrase_;
  o.confidence = 1.0f;
  return o;
}

std::expected<RecognitionOutcome, VoiceError> read_external_answer(std::string_view text) {
  auto answer = j::read<ExternalAnswer>(text);
  if (!answer)
    return std::unexpected(VoiceError::recognizer("recognizer output is not valid JSON: " + answer.error().message()));
  // Only an absent phrase counts here. {"alternatives":[]} is refused, while {"phrase":" "} passes
  // and ends as no_match below.
  if (!answer->phrase && answer->alternatives.empty())
    return std::unexpected(VoiceError::recognizer("recognizer JSON must contain phrase or alternatives"));
  // A number beyond the range of a confidence reads as infinity, which would pass any threshold.
  bool finite = !answer->confidence || std::isfinite(*answer->confidence);
  // One non-finite alternative is enough to refuse the whole answer.
  for (const auto& a : answer->alternatives) finite = finite && (!a.confidence || std::isfinite(*a.confidence));
  if (!finite) return std::unexpected(VoiceError::recognizer("recognizer JSON confidence must be a finite number"));
  RecognitionOutcome o;
  o.backend = "external";
  if (answer->phrase) {
    const std::string trimmed(zv::core::trim(*answer->phrase));
    if (!trimmed.empty()) o.phrase = trimmed;
  }
  // The status follows the trimmed phrase alone: " hi " becomes a match on "hi", while an answer
  // holding just alternatives is no_match but still carries them.
  o.status = std::string(o.phrase ? status::match : status::no_match);
  o.confidence = answer->confidence;
  o.alternatives = std::move(answer->alternatives);
  // Parsed a second time to keep the answer as generic JSON beside the typed fields.
  auto raw = j::parse(text);
  if (raw) o.raw = std::move(*raw);
  return o;
}

std::expected<RecognitionOutcome, VoiceError> ExternalRecognizer::recognize(const audio_file::DecodedAudio& audio) {
  std::string_view command = command_;
  // The prefix is optional and nine characters long: "external: ./rec --fast" and "./rec --fast"
  // run the same command.
  if (command.size() >= 9 && command.starts_with("external:")) command.remove_prefix(9);
  command = zv::core::trim(command);
  if (command.empty()) return failure(status::rejected, "external recognizer command is empty");

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 counts as 0, which keeps a minus sign out of the file name.
  const long long nanos = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  const fs::path wav = fs::temp_directory_path() /
                       ("zentravoke-voice-recognizer-" + std::to_string(zv::platform::process::current_pid()) + "-" +
                        std::to_string(nanos) + ".wav");
  // The command gets a WAV built from the decoded samples, so it needn't understand the format of
  // the source file.
  const auto samples = audio_file::collect_samples(audio);
  // Created exclusively: an existing file or link of that name in the shared folder is never
  // written through.
  if (auto w = audio_file::write_new_wav_file(wav, audio.channels, audio.sample_rate, samples); !w)
    return std::unexpected(w.error());

  // Tells the command where the audio came from; the recording it should read is the temporary
  // WAV.
  const fs::path source = source_ ? *source_ : audio.file;
  // The shell parses the command text, so it may carry its own arguments. The WAV path travels
  // separately as $1, in quotes, and stays one word even if the temporary folder's name has
  // spaces; "zentravoke-recognizer" fills $0.
  zv::platform::child_process::RunRequest req{
      .argv = {"/bin/sh", "-c", std::string(command) + " \"$1\"", "zentravoke-recognizer", wav.string()},
      .extra_env = {"ZENTRAVOKE_AUDIO_FILE=" + wav.string(), "ZENTRAVOKE_NORMALIZED_AUDIO_FILE=" + wav.string(),
                    "ZENTRAVOKE_SOURCE_AUDIO_FILE=" + source.string()},
      .max_capture = 16u << 20,
      .limit = limit_};
  auto run = zv::platform::child_process::run(req);
  std::error_code ignored;
  // Removed before the result is looked at, so each return below leaves no temporary file behind
  // unless the removal itself fails, which is ignored.
  fs::remove(wav, ignored);

  if (!run) return failure(status::rejected, "failed to run recognizer: " + run.error());
  // Tested ahead of the exit status so that running out of time is reported as a timeout, not as a
  // rejected run.
  if (run->timed_out)
    return failure(status::timeout, "timeout: recognizer timed out after " + std::to_string(limit_.count()) + "ms");
  if (!run->success)
    return failure(status::rejected, "recognizer exited with status " + run->status + ": " +
                                         std::string(zv::core::trim(zv::core::from_utf8_lossy(run->err))));
  // Output past the 16 MiB capture limit is incomplete, so it is refused instead of being parsed.
  if (run->out_truncated)
    return std::unexpected(VoiceError::recognizer("recognizer output is not valid JSON: output is too large"));
  return read_external_answer(run->out);
}

// Shared by create and recognize, so both give the same message.
VoiceError sherpa_kws_disabled() {
  return VoiceError::recognizer(
      "Sherpa KWS support is disabled in this build; rebuild zentravoke with the `sherpa-kws` feature to enable it");
}

std::expected<std::unique_ptr<SherpaKwsRecognizer>, VoiceError> SherpaKwsRecognizer::create(const RecognitionConfig&) {
  return std::unexpected(sherpa_kws_disabled());
}

std::expected<RecognitionOutcome, VoiceError> SherpaKwsRecognizer::recognize(const audio_file::DecodedAudio&) {
  return std::unexpected(sherpa_kws_disabled());
}

}  // namespace zv::voice::recognizer
