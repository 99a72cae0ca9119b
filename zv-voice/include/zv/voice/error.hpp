#pragma once
// The one error of the voice component. Its display text is the kind's prefix followed by the
// payload's own text; the user sees it before every voice failure.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace zv::voice {

class VoiceError {
 public:
  enum class Kind : std::uint8_t {
    io,               // a file or folder could not be read, written, created or removed
    json,             // not JSON of the expected form, or a record could not be written
    audio,            // the audio-capture layer failed
    audio_decode,     // an audio file could not be decoded
    recognizer,       // a recogniser or the keyword-spotting files failed
    invalid_profile,  // a profile or its recognition settings break a rule
    not_found,        // a command or phrase named by the user does not exist
  };

  VoiceError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static VoiceError io(std::string text) { return {Kind::io, std::move(text)}; }
  static VoiceError json(std::string text) { return {Kind::json, std::move(text)}; }
  static VoiceError audio(std::string text) { return {Kind::audio, std::move(text)}; }
  static VoiceError audio_decode(std::string text) { return {Kind::audio_decode, std::move(text)}; }
  static VoiceError recognizer(std::string text) { return {Kind::recognizer, std::move(text)}; }
  static VoiceError invalid_profile(std::string text) { return {Kind::invalid_profile, std::move(text)}; }
  static VoiceError not_found(std::string text) { return {Kind::not_found, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The payload's own text, without the prefix.
  const std::string& text() const { return text_; }
  // The display text: "invalid profile: command id is empty".
  std::string message() const;
  // The debug form: the kind's name and the payload, `InvalidProfile("…")`.
  std::string debug() const;

  bool operator==(const VoiceError&) const = default;

 private:
  Kind kind_;
  std::string text_;
};

inline std::string message(const VoiceError& e) { return e.message(); }
std::ostream& operator<<(std::ostream& os, const VoiceError& e);  // the debug form

}  // namespace zv::voice
