// Terminal input from arbitrary bytes, as a full-screen view reads it key by key: every key
// takes at least one byte and no more than there are; a character is a Unicode scalar value
// taken from exactly its UTF-8 bytes; Alt is one Escape before another key, never two.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <zv/core/fatal.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/terminal.hpp>

namespace term = zv::platform::terminal;

namespace {

void check(bool ok, const char* what) {
  if (!ok) zv::core::fatal(std::string("terminal keys fuzz: ") + what);
}

void check_key(std::string_view rest) {
  const auto [key, used] = term::decode_key(rest);
  check(used >= 1 && used <= rest.size(), "a key of no bytes, or of more than there are");
  std::string_view own = rest.substr(0, used);
  if (key.alt) {
    check(own.size() >= 2 && own[0] == '\x1b', "Alt without its Escape");
    if (key.kind == term::Key::Kind::escape) {
      check(used == 2 && rest[1] == '\x1b', "Alt+Escape from other bytes than two Escapes");
      return;
    }
    const auto [inner, inner_used] = term::decode_key(rest.substr(1));
    term::Key plain = key;
    plain.alt = false;
    check(!inner.alt, "Alt of an Alt key");
    check(inner_used == used - 1 && inner == plain, "Alt of another key than the one after the Escape");
    own.remove_prefix(1);
  }
  if (key.kind != term::Key::Kind::character) return;
  check(key.ch <= 0x10FFFF && (key.ch < 0xD800 || key.ch > 0xDFFF), "a character that is no Unicode scalar value");
  if (key.ctrl) {
    check(own.size() == 1 && static_cast<unsigned char>(own[0]) < 0x20, "Ctrl of something else than a control byte");
    return;
  }
  std::string bytes;
  zv::core::append_utf8(bytes, key.ch);
  check(own == bytes, "a character not from exactly its UTF-8 bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  check(term::decode_key({}).second == 0, "a key from no bytes");
  while (!rest.empty()) {
    check_key(rest);
    rest.remove_prefix(term::decode_key(rest).second);
  }
  return 0;
}
