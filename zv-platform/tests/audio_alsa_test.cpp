// ALSA's capture devices from a PCM table and a card list of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <stdlib.h>

#include <zv/platform/audio.hpp>

namespace zv::platform {
namespace audio_alsa_test {

namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable while the object lives; the destructor puts the earlier
// state back. No value unsets the variable, while an empty string sets it to empty, and the cases
// below need that difference.
class Env {
 public:
  Env(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before the change below, since setenv may invalidate the pointer that getenv
    // returned.
    if (const char* v = std::getenv(name)) old_ = v;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~Env() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// /proc/asound as the kernel writes it: a USB microphone as card 0, an onboard codec (id PCH)
// as card 1, whose second device only plays although its name says "capture".
struct Asound {
  fs::path dir;
  // mkdtemp writes the final name over the X's, so the template is a writable array and not a
  // pointer to a literal.
  Asound() {
    char tmpl[] = "/tmp/zv-asound-XXXXXX";
    dir = ::mkdtemp(tmpl);
    // The unnamed stream closes at the end of the statement, so the text is on file before a test
    // reads it.
    std::ofstream(dir / "pcm") << "00-00: USB Audio : USB Audio : capture 1\n"
                                  "01-00: ALC257 Analog : ALC257 Analog : playback 1 : capture 1\n"
                                  "01-03: HDMI 0 : Loopback: capture side : playback 1\n"
                                  "01-07: DMIC : Mic: front : capture 1\n";
    std::ofstream(dir / "cards") << " 0 [Device         ]: USB-Audio - USB Audio Device\n"
                                    "                      Generic USB Audio at usb-0000:00:14.0-1, full speed\n"
                                    " 1 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                                    "                      HDA Intel PCH at 0xf7f10000 irq 32\n";
  }
  ~Asound() { fs::remove_all(dir); }
};

TEST(AlsaInputs, CaptureDevicesAreThoseWhoseLineEndsWithCapture) {
  Asound asound;
  // Cleared so that the ALSA settings of whoever runs the test cannot move the default away from
  // card 0.
  Env card("ALSA_CARD", std::nullopt), pcm_card("ALSA_PCM_CARD", std::nullopt), dev("ALSA_PCM_DEVICE", std::nullopt);
  auto inputs = audio::make_alsa_backend(asound.dir / "pcm")->input_devices();
  ASSERT_TRUE(inputs) << inputs.error();
  const std::vector<std::optional<std::string>> expected = {"USB Audio", "ALC257 Analog", "Mic: front"};
  EXPECT_EQ(inputs->names, expected) << "a playback device named for capture is no input; a name may hold colons";
  EXPECT_EQ(inputs->default_name, "USB Audio");
}

// The default PCM's card is ALSA_PCM_CARD before ALSA_CARD, each an index or a card id.
TEST(AlsaInputs, TheDefaultCardIsReadAsAlsaConfReadsIt) {
  struct Case {
    const char* why;
    std::optional<std::string> pcm_card, card, device;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"nothing set: card 0", std::nullopt, std::nullopt, std::nullopt, "USB Audio"},
      {"ALSA_CARD as an index", std::nullopt, "1", std::nullopt, "ALC257 Analog"},
      {"ALSA_CARD as a card id", std::nullopt, "PCH", std::nullopt, "ALC257 Analog"},
      {"ALSA_PCM_CARD comes first", "Device", "PCH", std::nullopt, "USB Audio"},
      {"an empty ALSA_PCM_CARD is not set", "", "1", std::nullopt, "ALC257 Analog"},
      {"a device of the card", "PCH", std::nullopt, "7", "Mic: front"},
      {"a card id no card has opens nothing", std::nullopt, "Nope", std::nullopt, std::nullopt},
      {"a device that is no number opens nothing", std::nullopt, "1", "x", std::nullopt},
  };
  Asound asound;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Env pcm_card("ALSA_PCM_CARD", c.pcm_card), card("ALSA_CARD", c.card), dev("ALSA_PCM_DEVICE", c.device);
    auto inputs = audio::make_alsa_backend(asound.dir / "pcm")->input_devices();
    ASSERT_TRUE(inputs) << inputs.error();
    EXPECT_EQ(inputs->default_name, c.expected);
  }
}

}  // namespace

}  // namespace audio_alsa_test
}  // namespace zv::platform
