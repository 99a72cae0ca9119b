/*
 * Finds the files a Sherpa keyword spotter needs and writes the keyword text for it from a voice
 * profile. sherpa_kws_files picks the three .onnx models through find_model_file, then checks the
 * token and keyword files, and stops at the first one that is missing. build_keywords_text works
 * apart from that and only returns text; saving it is left to the caller.
 */
#include <zv/voice/models.hpp>

#include <algorithm>
#include <charconv>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/core/json.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/folders.hpp>
#include <zv/voice/profile.hpp>
#include <zv/voice/recognition.hpp>

namespace zv::voice::recognizer {

namespace fs = std::filesystem;
using zv::platform::folders::display;

// Both folders must be known, though only the cache folder is used in the result.
// default_profile_path makes the same test, so models and profile fall back to the working
// directory together.
fs::path voice_models_root() {
  auto cache = zv::platform::folders::cache_dir();
  auto config = zv::platform::folders::config_dir();
  if (!cache || !config) return ".zentravoke-voice-models";
  return *cache / "zentravokecli" / "voice" / "models";
}

fs::path model_dir_for_id(std::string_view model_id) { return voice_models_root() / fs::path(model_id); }

// Chooses among the .onnx files that start with the prefix. A "chunk-16-left-64" name that agrees
// with prefer_int8 comes first, then such a name of either sort, then the first file in sorted
// order. The preference counts only in the first pass, so it never causes a failure by itself.
std::expected<fs::path, VoiceError> find_model_file(const fs::path& folder, std::string_view prefix, bool prefer_int8) {
  std::error_code ec;
  std::vector<fs::path> kept;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(VoiceError::io(ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(VoiceError::io(ec.message()));
    const std::string name = it->path().filename().string();
    if (!zv::core::is_valid_utf8(name)) continue;
    if (name.starts_with(prefix) && name.ends_with(".onnx")) kept.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop before its
  // inner check can run. This one catches that error.
  if (ec) return std::unexpected(VoiceError::io(ec.message()));
  // Directories are listed in no fixed order; sorting makes the same folder give the same choice
  // each time.
  std::sort(kept.begin(), kept.end());
  auto name_has = [](const fs::path& p, std::string_view part) {
    return p.filename().string().find(part) != std::string::npos;
  };
  for (const auto& p : kept)
    if (name_has(p, "chunk-16-left-64") && name_has(p, ".int8.") == prefer_int8) return p;
  for (const auto& p : kept)
    if (name_has(p, "chunk-16-left-64")) return p;
  if (!kept.empty()) return kept.front();
  return std::unexpected(
      VoiceError::recognizer("Sherpa KWS " + std::string(prefix) + " model file not found in " + display(folder)));
}

std::expected<SherpaKwsFiles, VoiceError> sherpa_kws_files(const RecognitionConfig& config) {
  const fs::path dir = config.resolved_model_dir();
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    return std::unexpected(VoiceError::recognizer("Sherpa KWS model_dir does not exist: " + display(dir)));
  SherpaKwsFiles files;
  auto encoder = find_model_file(dir, "encoder", config.prefer_int8);
  if (!encoder) return std::unexpected(encoder.error());
  auto decoder = find_model_file(dir, "decoder", config.prefer_int8);
  if (!decoder) return std::unexpected(decoder.error());
  auto joiner = find_model_file(dir, "joiner", config.prefer_int8);
  if (!joiner) return std::unexpected(joiner.error());
  files.encoder = *encoder;
  files.decoder = *decoder;
  files.joiner = *joiner;
  files.tokens = dir / "tokens.txt";
  if (!fs::is_regular_file(files.tokens, ec))
    return std::unexpected(VoiceError::recognizer("Sherpa KWS tokens file not found: " + display(files.tokens)));
  // The keyword file has a path of its own from the configuration, while the tokens are looked for
  // beside the models.
  files.keywords = config.resolved_keywords_file();
  if (!fs::is_regular_file(files.keywords, ec))
    return std::unexpected(VoiceError::recognizer("Sherpa KWS keywords file not found: " + display(files.keywords)));
  return files;
}

// Gives the shortest digits that read back as the same float, without an exponent and whatever the
// locale: 0.25 stays "0.25" and 0.00001 does not turn into "1e-05".
std::string plain_f32(float v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// Checks the shape only: an object with a 64-character digest string, the length of a SHA-256 in
// hex. The digest is not compared with a file here.
std::expected<void, std::string> check_model_manifest(std::string_view text) {
  const std::string name(model_manifest_name);
  auto manifest = zv::core::json::parse(text);
  if (!manifest || !manifest->is_object()) return std::unexpected(name + " is not a JSON object");
  const auto& m = *manifest;
  if (!m.contains("archive_sha256") || !m["archive_sha256"].is_string() ||
      m["archive_sha256"].get<std::string>().size() != 64)
    return std::unexpected(name + " has no archive digest");
  return {};
}

// Writes one line per distinct phrase. "open map" with score 1.5 and threshold 0.25 becomes "open
// map @open_map :1.5 #0.25". Both numbers come from the profile's recognition settings and are the
// same on each line.
std::string build_keywords_text(const zv::voice::profile::VoiceProfile& profile) {
  const std::string score = plain_f32(profile.recognition.keywords_score);
  const std::string threshold = plain_f32(profile.recognition.keywords_threshold);
  std::set<std::string> lines;  // sorted bytewise, repeats dropped
  for (const auto& command : profile.fast_lane.commands) {
    for (const auto& phrase : command.phrases) {
      const std::string_view trimmed = zv::core::trim(phrase);
      if (trimmed.empty()) continue;
      std::string label;
      std::size_t pos = 0;
      // Steps by whole characters, so a blank of several bytes becomes a single "_" and other
      // characters are copied unbroken.
      while (pos < trimmed.size()) {
        const std::size_t start = pos;
        auto c = zv::core::next_char(trimmed, pos);
        if (!c) break;
        if (zv::core::is_whitespace(*c))
          label.push_back('_');
        else
          label.append(trimmed.substr(start, pos - start));
      }
      // A profile may hold a phrase with a line break in it; the engine's tool reads a line
      // break (LF, CR) as the end of a keyword, so the phrase keeps a blank in its place and
      // stays one line, as its label keeps a "_".
      std::string phrase_text(trimmed);
      std::replace_if(
          phrase_text.begin(), phrase_text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
      lines.insert(phrase_text + " @" + label + " :" + score + " #" + threshold);
    }
  }
  std::string text;
  bool first = true;
  for (const auto& l : lines) {
    if (!first) text.push_back('\n');
    text += l;
    first = false;
  }
  // The text ends in a line break even when there are no phrases; it is then that one character.
  text.push_back('\n');
  return text;
}

}  // namespace zv::voice::recognizer
