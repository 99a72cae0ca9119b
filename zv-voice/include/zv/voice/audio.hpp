#pragma once
// The audio input sources that a profile's `audio.source` can name.

#include <expected>
#include <string>
#include <vector>

#include <zv/voice/error.hpp>

namespace zv::platform::audio {
class AudioBackend;
}

namespace zv::voice::audio {

struct InputSource {
  std::string id;  // "default" or the device's index in decimal
  std::string name;
  bool is_default = false;
  bool operator==(const InputSource&) const = default;
};

// One row per capture device in the system's order; every device named like the default
// device is "default". Audio when the devices cannot be enumerated.
std::expected<std::vector<InputSource>, VoiceError> list_input_sources(zv::platform::audio::AudioBackend& backend);

}  // namespace zv::voice::audio
