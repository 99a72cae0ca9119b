// A voice profile from arbitrary bytes, loaded as `voice on` loads it: read, parsed and
// validated, or refused with a message. A loaded profile saves as a text that loads to the same
// profile, every phrase leads to its own command, and the keywords text built from it (the
// file the keyword engine reads) has exactly one well-formed line per distinct phrase.
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include <zv/core/fatal.hpp>
#include <zv/core/unicode.hpp>
#include <zv/voice/models.hpp>
#include <zv/voice/profile.hpp>

#include "support/scratch.hpp"

namespace vp = zv::voice::profile;
namespace recognizer = zv::voice::recognizer;

namespace {

void check_keywords(const vp::VoiceProfile& p) {
  const std::string text = recognizer::build_keywords_text(p);
  if (text.empty() || text.back() != '\n') zv::core::fatal("profile fuzz: keywords text without its last line feed");
  // The distinct trimmed phrases, each as one line: a line break inside one stands as a blank.
  std::set<std::string> phrases;
  for (const auto& c : p.fast_lane.commands)
    for (const auto& phrase : c.phrases)
      if (auto t = zv::core::trim(phrase); !t.empty()) {
        std::string line(t);
        for (auto& ch : line)
          if (ch == '\n' || ch == '\r') ch = ' ';
        phrases.insert(std::move(line));
      }
  const std::string tail = " :" + recognizer::plain_f32(p.recognition.keywords_score) + " #" +
                           recognizer::plain_f32(p.recognition.keywords_threshold);
  if (phrases.empty()) {
    if (text != "\n") zv::core::fatal("profile fuzz: keywords lines without phrases");
    return;
  }
  std::size_t lines = 0;
  std::string_view rest(text);
  rest.remove_suffix(1);
  for (;;) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    ++lines;
    const auto at = line.rfind(" @");
    if (at == std::string_view::npos || !line.ends_with(tail) || !phrases.contains(std::string(line.substr(0, at))))
      zv::core::fatal("profile fuzz: a keywords line that is not one phrase's");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines != phrases.size()) zv::core::fatal("profile fuzz: keywords lines are not one per distinct phrase");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = zv::fuzz::scratch() / "voice" / "profile.json";
  zv::fuzz::write_file(path, std::span(data, size));
  auto p = vp::VoiceProfile::load(path);
  if (!p) {
    if (p.error().message().empty()) zv::core::fatal("profile fuzz: refusal without a message");
    return 0;
  }
  for (const auto& c : p->fast_lane.commands) {
    if (p->find_command(c.id) != &c) zv::core::fatal("profile fuzz: a command id finds another command");
    for (const auto& phrase : c.phrases)
      if (p->find_command_by_phrase(phrase) != &c) zv::core::fatal("profile fuzz: a phrase finds another command");
    if (!c.macro.render(p->device_mode)) zv::core::fatal("profile fuzz: a validated macro does not render");
  }
  (void)p->mappings();
  if (p->phrase_index().size() < p->fast_lane.commands.size()) zv::core::fatal("profile fuzz: phrases lost");
  check_keywords(*p);

  const auto saved = zv::fuzz::scratch() / "voice" / "saved.json";
  if (auto s = p->save(saved); !s)
    zv::core::fatal("profile fuzz: a loaded profile does not save: " + s.error().message());
  auto again = vp::VoiceProfile::load(saved);
  if (!again) zv::core::fatal("profile fuzz: the saved profile does not load: " + again.error().message());
  if (!(*again == *p)) zv::core::fatal("profile fuzz: the saved profile loads as another");
  return 0;
}
