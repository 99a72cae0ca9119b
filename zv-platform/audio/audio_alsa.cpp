// ALSA capture devices from the kernel's PCM table, so no ALSA library is needed to list them.
#include <zv/platform/audio.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace zv::platform::audio {
namespace {

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

int env_number(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return (*end == '\0' && n >= 0 && n < 1000) ? static_cast<int>(n) : 0;
}

class AlsaBackend final : public AudioBackend {
 public:
  explicit AlsaBackend(std::filesystem::path table) : table_(std::move(table)) {}

  std::expected<AudioInputs, std::string> input_devices() override {
    std::error_code ec;
    if (!std::filesystem::exists(table_, ec)) return AudioInputs{};
    std::ifstream in(table_);
    if (!in) return std::unexpected("cannot read " + table_.string() + ": " + std::strerror(errno));
    const int default_card = env_number("ALSA_CARD");
    const int default_device = env_number("ALSA_PCM_DEVICE");
    AudioInputs out;
    std::string line;
    // Bounded: a real table has a few lines.
    for (int n = 0; n < 4096 && std::getline(in, line); ++n) {
      // "00-00: ALC257 Analog : ALC257 Analog : playback 1 : capture 1"
      if (line.find("capture") == std::string::npos) continue;
      const auto colon = line.find(':');
      if (colon == std::string::npos || colon < 5) continue;
      const int card = std::atoi(line.substr(0, 2).c_str());
      const int device = std::atoi(line.substr(3, 2).c_str());
      std::vector<std::string> parts;
      std::string_view rest(line);
      rest.remove_prefix(colon + 1);
      while (true) {
        const auto sep = rest.find(':');
        parts.push_back(trim(rest.substr(0, sep)));
        if (sep == std::string_view::npos) break;
        rest.remove_prefix(sep + 1);
      }
      std::optional<std::string> name;
      if (parts.size() >= 2 && !parts[1].empty())
        name = parts[1];
      else if (!parts.empty() && !parts[0].empty())
        name = parts[0];
      if (card == default_card && device == default_device) out.default_name = name;
      out.names.push_back(std::move(name));
    }
    if (in.bad()) return std::unexpected("cannot read " + table_.string());
    return out;
  }

 private:
  std::filesystem::path table_;
};

}  // namespace

std::shared_ptr<AudioBackend> make_alsa_backend(std::filesystem::path pcm_table) {
  return std::make_shared<AlsaBackend>(std::move(pcm_table));
}

}  // namespace zv::platform::audio
