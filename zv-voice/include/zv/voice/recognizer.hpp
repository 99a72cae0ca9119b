#pragma once
// Keyword recognisers: recorded speech in, a recognition outcome out. The expected-phrase
// recogniser reports a phrase given in advance; the external one runs a user's command
// through /bin/sh on a temporary WAV file and reads its JSON answer; keyword spotting is not
// built into this program and always refuses.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/voice/error.hpp>

namespace zv::voice::audio_file {
struct DecodedAudio;
}

namespace zv::voice::recognizer {

struct RecognitionConfig;

struct RecognitionAlternative {
  std::string phrase;
  std::optional<float> confidence;
  bool operator==(const RecognitionAlternative&) const = default;
};
// {"confidence": number widened from f32 or null, "phrase": ...}.
nlohmann::json alternative_to_json(const RecognitionAlternative& a);

// "match", "no_match", "timeout", "rejected".
namespace status {
inline constexpr std::string_view match = "match";
inline constexpr std::string_view no_match = "no_match";
inline constexpr std::string_view timeout = "timeout";
inline constexpr std::string_view rejected = "rejected";
}  // namespace status

struct RecognitionOutcome {
  std::string backend;  // "expected" or "external"
  std::string status;
  std::optional<std::string> phrase;  // present exactly for "match"
  std::optional<float> confidence;
  std::vector<RecognitionAlternative> alternatives;
  std::optional<std::string> message;  // with "timeout" and "rejected"
  std::optional<nlohmann::json> raw;   // the external answer as a value tree
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual std::string_view name() const = 0;
  // Blocking. Timeouts and rejections are outcomes; errors are for answers that cannot be
  // read and for a WAV file that cannot be written.
  virtual std::expected<RecognitionOutcome, VoiceError> recognize(const audio_file::DecodedAudio& audio) = 0;
};

class ExpectedRecognizer final : public Recognizer {
 public:
  explicit ExpectedRecognizer(std::string phrase) : phrase_(std::move(phrase)) {}
  std::string_view name() const override { return "expected"; }
  std::expected<RecognitionOutcome, VoiceError> recognize(const audio_file::DecodedAudio& audio) override;

 private:
  std::string phrase_;
};

class ExternalRecognizer final : public Recognizer {
 public:
  // `command` as given ("external:<shell command>"); the prefix is removed when it runs.
  ExternalRecognizer(std::string command, std::optional<std::filesystem::path> source_audio,
                     std::chrono::milliseconds limit)
      : command_(std::move(command)), source_(std::move(source_audio)), limit_(limit) {}
  std::string_view name() const override { return "external"; }
  std::expected<RecognitionOutcome, VoiceError> recognize(const audio_file::DecodedAudio& audio) override;

 private:
  std::string command_;
  std::optional<std::filesystem::path> source_;
  std::chrono::milliseconds limit_;
};

class SherpaKwsRecognizer final : public Recognizer {
 public:
  // Always the disabled error: this program has no keyword-spotting engine.
  static std::expected<std::unique_ptr<SherpaKwsRecognizer>, VoiceError> create(const RecognitionConfig& config);
  std::string_view name() const override { return "sherpa_kws"; }
  std::expected<RecognitionOutcome, VoiceError> recognize(const audio_file::DecodedAudio& audio) override;

 private:
  SherpaKwsRecognizer() = default;
};

VoiceError sherpa_kws_disabled();

// Reads an external recogniser's standard output into an outcome (the part after the process
// succeeded).
std::expected<RecognitionOutcome, VoiceError> read_external_answer(std::string_view stdout_text);

}  // namespace zv::voice::recognizer
