#pragma once
// Where keyword-spotting models live on disk, how the engine's files are found in a model
// folder, and the untokenized keywords text built from a profile's phrases.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <zv/voice/error.hpp>

namespace zv::voice::profile {
struct VoiceProfile;
}

namespace zv::voice::recognizer {

struct RecognitionConfig;

// Cache folder / "zentravokecli" / "voice" / "models"; the relative ".zentravoke-voice-models"
// when the per-user folders are unknown. Nothing is created.
std::filesystem::path voice_models_root();
std::filesystem::path model_dir_for_id(std::string_view model_id);

// The file of `folder` whose name begins with `prefix` and ends with ".onnx": the first in path
// order whose name holds "chunk-16-left-64" and holds ".int8." exactly when `prefer_int8`,
// else the first holding "chunk-16-left-64", else the first. Io when the folder cannot be
// read, Recognizer "Sherpa KWS <prefix> model file not found in <folder>" when none matches.
std::expected<std::filesystem::path, VoiceError> find_model_file(const std::filesystem::path& folder,
                                                                 std::string_view prefix, bool prefer_int8);

struct SherpaKwsFiles {
  std::filesystem::path encoder;
  std::filesystem::path decoder;
  std::filesystem::path joiner;
  std::filesystem::path tokens;
  std::filesystem::path keywords;
};

// The five files the engine would be given, or the first one missing (Recognizer) or an
// unreadable folder (Io).
std::expected<SherpaKwsFiles, VoiceError> sherpa_kws_files(const RecognitionConfig& config);

// One line "phrase @label :score #threshold" per distinct trimmed phrase, sorted bytewise,
// each ending with a line feed.
std::string build_keywords_text(const zv::voice::profile::VoiceProfile& profile);

// The shortest decimal text of a 32-bit float without exponent: 1.5, 0.35, 2.
std::string plain_f32(float v);

// The manifest that `voice model install` writes into the model folder it installed.
inline constexpr std::string_view model_manifest_name = "zentravoke-model-manifest.json";
// Whether a manifest's text vouches for a whole install: a JSON object whose "archive_sha256"
// is a text of 64 characters (an install writes it last, so one that does not read whole is the
// trace of an install cut short). The error names the file and what is wrong
// ("zentravoke-model-manifest.json has no archive digest").
std::expected<void, std::string> check_model_manifest(std::string_view text);

}  // namespace zv::voice::recognizer
