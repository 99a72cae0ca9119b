// ALSA capture devices from the kernel's PCM table, so no ALSA library is needed to list them.
#include <zv/platform/audio.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace zv::platform::audio {
namespace {

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// The first of ALSA's variables that is set and not empty, as alsa.conf's getenv reads them.
const char* first_set(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return v;
  return nullptr;
}

std::optional<int> number(std::string_view text, int below) {
  int n = 0;
  if (text.empty() || text.size() > 3) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n >= below) return std::nullopt;
  return n;
}

// The card the default PCM opens: $ALSA_PCM_CARD, else $ALSA_CARD, else card 0, each an index
// (one or two digits) or a card's id as /proc/asound/cards lists it ("PCH"). Nothing when the
// text names no card: ALSA's default device then does not open.
std::optional<int> default_card(const std::filesystem::path& cards) {
  const char* v = first_set({"ALSA_PCM_CARD", "ALSA_CARD"});
  if (v == nullptr) return 0;
  const std::string_view text(v);
  if (text.size() <= 2) {
    if (auto index = number(text, 32)) return index;
  }
  // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH", then a line of its long name.
  std::ifstream in(cards);
  std::string line;
  for (int n = 0; n < 256 && std::getline(in, line); ++n) {
    const auto open = line.find('[');
    const auto close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos) continue;
    if (trim(line.substr(open + 1, close - open - 1)) != text) continue;
    return number(trim(line.substr(0, open)), 32);
  }
  return std::nullopt;
}

// $ALSA_PCM_DEVICE, or 0; nothing when it is no number.
std::optional<int> default_device() {
  const char* v = first_set({"ALSA_PCM_DEVICE"});
  if (v == nullptr) return 0;
  return number(v, 1000);
}

// One line of the PCM table, "CC-DD: id : name : playback N : capture N": the kernel ends it
// with a playback and a capture field for the directions the device has, so only the last
// field tells a capture device; the name, which may hold anything, says nothing.
struct PcmLine {
  int card = -1;
  int device = -1;
  bool capture = false;
  std::optional<std::string> name;
};

bool is_count_field(std::string_view field, std::string_view word) {
  return field.starts_with(word) && field.size() > word.size() && field[word.size()] == ' ' &&
         number(field.substr(word.size() + 1), 1 << 30).has_value();
}

std::optional<PcmLine> parse_pcm_line(std::string_view line) {
  if (line.size() < 7 || line[2] != '-' || line[5] != ':') return std::nullopt;
  PcmLine out;
  auto card = number(line.substr(0, 2), 100);
  auto device = number(line.substr(3, 2), 100);
  if (!card || !device) return std::nullopt;
  out.card = *card;
  out.device = *device;
  std::string_view rest = line.substr(6);
  // The direction fields, from the end: the capture field, when there is one, comes last.
  const auto strip = [&rest](std::string_view word) {
    const auto sep = rest.rfind(" : ");
    if (sep == std::string_view::npos || !is_count_field(trim(rest.substr(sep + 3)), word)) return false;
    rest = rest.substr(0, sep);
    return true;
  };
  out.capture = strip("capture");
  strip("playback");
  auto sep = rest.find(" : ");
  if (sep == std::string_view::npos && rest.ends_with(" :")) sep = rest.size() - 2;  // an empty name
  std::string id = trim(rest.substr(0, sep));
  std::string name = sep == std::string_view::npos ? std::string() : trim(rest.substr(std::min(sep + 3, rest.size())));
  if (!name.empty()) out.name = std::move(name);
  else if (!id.empty()) out.name = std::move(id);
  return out;
}

class AlsaBackend final : public AudioBackend {
 public:
  explicit AlsaBackend(std::filesystem::path table) : table_(std::move(table)) {}

  std::expected<AudioInputs, std::string> input_devices() override {
    std::error_code ec;
    if (!std::filesystem::exists(table_, ec)) return AudioInputs{};
    std::ifstream in(table_);
    if (!in) return std::unexpected("cannot read " + table_.string() + ": " + std::strerror(errno));
    const auto card = default_card(table_.parent_path() / "cards");
    const auto device = default_device();
    AudioInputs out;
    std::string line;
    // Bounded: a real table has a few lines.
    for (int n = 0; n < 4096 && std::getline(in, line); ++n) {
      auto pcm = parse_pcm_line(line);
      if (!pcm || !pcm->capture) continue;
      if (card && device && pcm->card == *card && pcm->device == *device) out.default_name = pcm->name;
      out.names.push_back(std::move(pcm->name));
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
