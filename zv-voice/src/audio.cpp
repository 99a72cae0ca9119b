/*
 * Builds one row per input device the backend reports, passing a backend failure on as an audio
 * error.
 */
#include <zv/voice/audio.hpp>

#include <zv/platform/audio.hpp>

namespace zv::voice::audio {

std::expected<std::vector<InputSource>, VoiceError> list_input_sources(zv::platform::audio::AudioBackend& backend) {
  auto inputs = backend.input_devices();
  if (!inputs) return std::unexpected(VoiceError::audio(inputs.error()));
  std::vector<InputSource> rows;
  for (std::size_t i = 0; i < inputs->names.size(); ++i) {
    InputSource row;
    row.name = inputs->names[i] ? *inputs->names[i] : "Input " + std::to_string(i);
    // The row whose name equals the reported default name gets the id "default"; another row's id
    // is its position, such as "2".
    const bool is_default = inputs->default_name && !inputs->default_name->empty() && *inputs->default_name == row.name;
    row.id = is_default ? "default" : std::to_string(i);
    row.is_default = is_default;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zv::voice::audio
