// The display text of every kind of voice error: the prefix the user sees, then the payload.

#include <gtest/gtest.h>

#include <zv/voice/error.hpp>

namespace zv::voice {
namespace error_test {

TEST(VoiceError, DisplayTextIsPrefixThenPayload) {
  struct Case {
    VoiceError error;
    const char* display;
    const char* debug;
  };
  const std::vector<Case> cases{
      {VoiceError::io("No such file or directory"), "io: No such file or directory",
       R"(Io("No such file or directory"))"},
      {VoiceError::json("missing field `game` at line 1 column 2"), "json: missing field `game` at line 1 column 2",
       R"(Json("missing field `game` at line 1 column 2"))"},
      {VoiceError::audio("no device"), "audio: no device", R"(Audio("no device"))"},
      {VoiceError::audio_decode("truncated"), "audio decode: truncated", R"(AudioDecode("truncated"))"},
      {VoiceError::recognizer("timed out"), "recognizer: timed out", R"(Recognizer("timed out"))"},
      {VoiceError::invalid_profile("command id is empty"), "invalid profile: command id is empty",
       R"(InvalidProfile("command id is empty"))"},
      {VoiceError::not_found("jump"), "not found: jump", R"(NotFound("jump"))"},
      {VoiceError::not_found("say \"hi\""), "not found: say \"hi\"", R"(NotFound("say \"hi\""))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.message(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug) << "the debug form quotes the payload";
  }
}

}  // namespace error_test
}  // namespace zv::voice
