#pragma once
// What voice mode needs of the system's audio stack: the capture devices and the name of the
// default one. Nothing is captured. On Linux this is ALSA's device table; tests hand in a fake.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zv::platform::audio {

struct AudioInputs {
  // The default capture device's name; none when there is no default or it has no name.
  std::optional<std::string> default_name;
  // Capture devices in the system's order; a device whose name cannot be read has none.
  std::vector<std::optional<std::string>> names;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // The capture devices, or the system's text when they cannot be enumerated.
  virtual std::expected<AudioInputs, std::string> input_devices() = 0;
};

// ALSA through its kernel table (`pcm_table`, one "CC-DD: id : name : playback N : capture N"
// line per PCM; a device is a capture device when its line ends with the capture field). The
// default device is the one ALSA's "default" PCM opens unconfigured: card $ALSA_PCM_CARD, else
// $ALSA_CARD, else 0, each an index or a card id that the `cards` file beside the table lists;
// device $ALSA_PCM_DEVICE or 0. A missing table means no sound card: no devices, no error.
std::shared_ptr<AudioBackend> make_alsa_backend(std::filesystem::path pcm_table = "/proc/asound/pcm");

}  // namespace zv::platform::audio
