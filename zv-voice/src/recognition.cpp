/*
 * Maps a recognition configuration to and from its named JSON fields, checks its numeric settings
 * and works out which model folder and keyword file it points to. One record table lists the
 * fields, and both JSON handling and lookup by name go through it. Validation and path resolution
 * are separate steps: neither calls the other, and validation looks at neither the backend nor the
 * paths.
 */
#include <zv/voice/recognition.hpp>

#include <cmath>

#include <zv/voice/models.hpp>

namespace zv::voice::recognizer {

namespace j = zv::core::json;

std::string default_model_id() { return "sherpa-onnx-kws-zipformer-zh-en-3M-2025-12-20"; }
std::string default_provider() { return "cpu"; }
std::string default_modeling_unit() { return "cjkchar"; }

// The table is a function-local static, built once on the first call, so the returned reference
// stays valid for later callers.
const j::EnumNames<RecognitionBackend>& json_enum(j::For<RecognitionBackend>) {
  static const j::EnumNames<RecognitionBackend> names{
      {"expected", RecognitionBackend::expected},
      {"external", RecognitionBackend::external},
      {"sherpa_kws", RecognitionBackend::sherpa_kws},
      {"asr", RecognitionBackend::asr},
  };
  return names;
}

const j::Record<RecognitionConfig>& json_record(j::For<RecognitionConfig>) {
  using C = RecognitionConfig;
  static const j::Record<C> r{"RecognitionConfig",
                              {
                                  j::defaulted("backend", &C::backend),
                                  j::defaulted("model_id", &C::model_id),
                                  j::defaulted("model_dir", &C::model_dir),
                                  j::defaulted("keywords_file", &C::keywords_file),
                                  j::defaulted("keywords_score", &C::keywords_score),
                                  j::defaulted("keywords_threshold", &C::keywords_threshold),
                                  j::defaulted("max_active_paths", &C::max_active_paths),
                                  j::defaulted("num_trailing_blanks", &C::num_trailing_blanks),
                                  j::defaulted("num_threads", &C::num_threads),
                                  j::defaulted("provider", &C::provider),
                                  j::defaulted("modeling_unit", &C::modeling_unit),
                                  j::defaulted("bpe_vocab", &C::bpe_vocab),
                                  j::defaulted("prefer_int8", &C::prefer_int8),
                              }};
  return r;
}

// Searches the same record that describes the JSON, so a field added there is found here too; an
// unknown name gives an empty optional.
std::optional<std::size_t> field_from_name(std::string_view name) {
  return json_record(j::For<RecognitionConfig>{}).field_index(name);
}

// Stops at the first failing check, so a configuration with several bad values reports one of them
// at a time.
std::expected<void, VoiceError> RecognitionConfig::validate() const {
  auto bad = [](const char* text) { return std::unexpected(VoiceError::invalid_profile(text)); };
  // Written so that a NaN fails each check.
  if (!(keywords_score > 0)) return bad("recognition.keywords_score must be greater than 0");
  // Both ends are allowed: 0 and 1 pass, 1.01 does not.
  if (!(keywords_threshold >= 0 && keywords_threshold <= 1))
    return bad("recognition.keywords_threshold must be between 0 and 1");
  if (max_active_paths < 1) return bad("recognition.max_active_paths must be greater than 0");
  // Unlike the path and thread counts, zero is valid here.
  if (num_trailing_blanks < 0) return bad("recognition.num_trailing_blanks must be non-negative");
  if (num_threads < 1) return bad("recognition.num_threads must be greater than 0");
  return {};
}

// An explicit folder wins, and model_id is then not consulted.
std::filesystem::path RecognitionConfig::resolved_model_dir() const {
  return model_dir ? *model_dir : model_dir_for_id(model_id);
}

// An explicit file is used as given, not joined to the model folder. With model_dir "/m",
// keywords_file "kw.txt" stays "kw.txt"; left unset, the result is "/m/keywords.zentravoke.txt".
std::filesystem::path RecognitionConfig::resolved_keywords_file() const {
  return keywords_file ? *keywords_file : resolved_model_dir() / "keywords.zentravoke.txt";
}

}  // namespace zv::voice::recognizer
