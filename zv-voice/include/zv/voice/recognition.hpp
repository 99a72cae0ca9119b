#pragma once
// The `recognition` section of a voice profile: which recogniser kind the profile asks for,
// and the settings of the keyword-spotting engine with its model and keywords file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <zv/core/json_record.hpp>
#include <zv/voice/error.hpp>

namespace zv::voice::recognizer {

enum class RecognitionBackend : std::uint8_t { expected, external, sherpa_kws, asr };

std::string default_model_id();       // "sherpa-onnx-kws-zipformer-zh-en-3M-2025-12-20"
std::string default_provider();       // "cpu"
std::string default_modeling_unit();  // "cjkchar"

struct RecognitionConfig {
  RecognitionBackend backend = RecognitionBackend::external;
  std::string model_id = default_model_id();
  std::optional<std::filesystem::path> model_dir;      // absent: the models folder / model_id
  std::optional<std::filesystem::path> keywords_file;  // absent: <model folder>/keywords.zentravoke.txt
  float keywords_score = 1.5f;
  float keywords_threshold = 0.35f;
  std::int32_t max_active_paths = 4;
  std::int32_t num_trailing_blanks = 1;
  std::int32_t num_threads = 1;
  std::string provider = default_provider();
  std::string modeling_unit = default_modeling_unit();
  std::optional<std::filesystem::path> bpe_vocab;
  bool prefer_int8 = false;

  // The first failing range check as InvalidProfile ("recognition.keywords_score must be
  // greater than 0", ...). Text members and paths are not checked.
  std::expected<void, VoiceError> validate() const;

  // Where the model and the keywords file are; nothing on disk is looked at.
  std::filesystem::path resolved_model_dir() const;
  std::filesystem::path resolved_keywords_file() const;

  bool operator==(const RecognitionConfig&) const = default;
};

// The member's position in declaration order, or none for a member to skip.
std::optional<std::size_t> field_from_name(std::string_view name);

const zv::core::json::EnumNames<RecognitionBackend>& json_enum(zv::core::json::For<RecognitionBackend>);
// Every member optional with its default; written whole, in declaration order, absent paths
// as null and floats in their shortest f32 form.
const zv::core::json::Record<RecognitionConfig>& json_record(zv::core::json::For<RecognitionConfig>);

}  // namespace zv::voice::recognizer
