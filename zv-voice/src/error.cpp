/*
 * Renders a voice error as text: message puts a readable prefix before it, debug gives the kind's
 * name with quoted text, and streams print the debug form.
 */
#include <zv/voice/error.hpp>

#include <array>

#include <zv/core/json.hpp>

namespace zv::voice {

namespace {

struct KindNames {
  std::string_view prefix;
  std::string_view debug;
};

// Indexed by the value of Kind, so the entries must stay in the enum's order.
constexpr std::array<KindNames, 7> names{{
    {"io: ", "Io"},
    {"json: ", "Json"},
    {"audio: ", "Audio"},
    {"audio decode: ", "AudioDecode"},
    {"recognizer: ", "Recognizer"},
    {"invalid profile: ", "InvalidProfile"},
    {"not found: ", "NotFound"},
}};

const KindNames& names_of(VoiceError::Kind k) { return names[static_cast<std::size_t>(k)]; }

}  // namespace

std::string VoiceError::message() const { return std::string(names_of(kind_).prefix) + text_; }

std::string VoiceError::debug() const {
  std::string out(names_of(kind_).debug);
  out += '(';
  zv::core::json::append_quoted(out, text_);
  out += ')';
  return out;
}

std::ostream& operator<<(std::ostream& os, const VoiceError& e) { return os << e.debug(); }

}  // namespace zv::voice
