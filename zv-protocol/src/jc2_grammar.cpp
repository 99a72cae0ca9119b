/*
 * Turns written mappings, such as right.zr onto mouse:left, into the numeric fields of a mapping
 * entry. Words are lower-cased and looked up in constant tables; the source gives side, type, id
 * and axis, and the target gives device, type and id. bind_mapping() and bind_mouse_vector() build
 * on these parsers and work out scale, flags and parameter from the caller's options. Errors come
 * back as text, or from the binding functions as a BindError that holds a kind or a ready text. No
 * function keeps state between calls.
 */
#include "zv/protocol/jc2_grammar.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace zv::protocol::jc2 {

namespace {

// One spelling and its number. Several rows may share a number, which is how aliases are made.
struct Word {
  std::string_view word;
  std::uint16_t value;
};

// Changes ASCII letters only, whatever the locale; other bytes, those of UTF-8 text included, pass
// through as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into the caller's text, which has to outlive it.
std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Empty pieces are kept, so there is one piece more than there are dots: "left..up" gives three
// with an empty middle one, and an empty text gives one empty piece. The pieces are views into s.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto p = s.find('.', start);
    if (p == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, p - start));
    start = p + 1;
  }
}

// Compares exactly, so the word has to be lower-cased before the call.
template <std::size_t N>
std::optional<std::uint16_t> lookup(const Word (&table)[N], std::string_view word) {
  for (const auto& w : table)
    if (w.word == word) return w.value;
  return std::nullopt;
}

// These ids number the buttons of a mapping source and are not the bit masks of the input state.
// Both sides start at 0, so an id needs its side: 9 is sl here and chat on the right.
constexpr Word left_button_words[] = {
    {"down", 0}, {"d-down", 0}, {"dpad_down", 0}, {"up", 1},     {"d-up", 1},  {"dpad_up", 1},
    {"right", 2}, {"d-right", 2}, {"dpad_right", 2}, {"left", 3}, {"d-left", 3}, {"dpad_left", 3},
    {"minus", 4}, {"-", 4},       {"l", 5},         {"zl", 6},    {"l3", 7},     {"ls", 7},
    {"capture", 8}, {"sl", 9},    {"sr", 10},
};
constexpr Word right_button_words[] = {
    {"a", 0}, {"b", 1}, {"x", 2},  {"y", 3},  {"plus", 4}, {"+", 4},   {"r", 5},   {"zr", 6},
    {"r3", 7}, {"rs", 7}, {"home", 8}, {"chat", 9}, {"sr", 10},  {"sl", 11},
};
// The order down, up, left, right is relied on elsewhere: direction_sign() tests these numbers and
// describe_stick_direction_source() indexes its own list with them.
constexpr Word stick_direction_words[] = {{"down", 0}, {"up", 1}, {"left", 2}, {"right", 3}};
constexpr Word imu_axis_words[] = {
    {"ax", 0}, {"accel_x", 0}, {"accel-x", 0}, {"ay", 1}, {"accel_y", 1}, {"accel-y", 1},
    {"az", 2}, {"accel_z", 2}, {"accel-z", 2}, {"gx", 3}, {"gyro_x", 3},  {"gyro-x", 3},
    {"gy", 4}, {"gyro_y", 4},  {"gyro-y", 4},  {"gz", 5}, {"gyro_z", 5},  {"gyro-z", 5},
};
// Spelled with underscores only, since parse_imu_gesture() turns dashes and dots into underscores
// before it looks here.
constexpr Word gesture_words[] = {
    {"punch", 0},         {"punch_combo", 1},     {"combo_punch", 1},
    {"swing_left", 2},    {"swing_right", 3},     {"swing_up", 4},
    {"swing_down", 5},    {"twist_cw", 6},        {"twist_clockwise", 6},
    {"twist_ccw", 7},     {"twist_counterclockwise", 7}, {"twist_counter_clockwise", 7},
    {"stab", 8},
};
// 255 stands for both sides; button sources refuse it and the punch combination requires it.
constexpr Word side_words[] = {{"l", 0}, {"left", 0}, {"r", 1}, {"right", 1}, {"both", 255}, {"any", 255}};
// The number serves twice: as the target_device of an entry and as the index into canonical_modes.
// That list starts with an empty name because no device has the number 0.
constexpr Word device_words[] = {{"kbm", 1},   {"keyboard-mouse", 1}, {"keyboard_mouse", 1}, {"nspro", 2},
                                 {"switch", 2}, {"xbox360", 3},        {"xbox", 3},           {"xinput", 3}};
constexpr std::string_view canonical_modes[] = {"", "kbm", "nspro", "xbox360"};
constexpr Word mouse_button_words[] = {{"left", 1}, {"right", 2},   {"middle", 4}, {"back", 8},
                                       {"x1", 8},   {"forward", 16}, {"x2", 16}};
// All of these name the same wheel axis. Which way it turns is not in the parsed target;
// parse_wheel_direction() reads it from the text.
constexpr std::string_view wheel_words[] = {"wheel",    "scroll",     "wheel_up",  "wheel-up",
                                            "wheel_down", "wheel-down", "scroll_up", "scroll-up",
                                            "scroll_down", "scroll-down"};
constexpr Word stick_target_words[] = {{"lx", 0}, {"left_x", 0}, {"ly", 1}, {"left_y", 1},
                                       {"rx", 2}, {"right_x", 2}, {"ry", 3}, {"right_y", 3}};
constexpr Word nspro_imu_words[] = {
    {"accel_pitch", 0}, {"accel-pitch", 0}, {"accel_roll", 1}, {"accel-roll", 1}, {"accel_yaw", 2}, {"accel-yaw", 2},
    {"gyro_pitch", 3},  {"gyro-pitch", 3},  {"gyro_roll", 4},  {"gyro-roll", 4},  {"gyro_yaw", 5},  {"gyro-yaw", 5},
};
constexpr Word xbox_trigger_words[] = {{"lt", 0}, {"zl", 0}, {"left", 0}, {"rt", 1}, {"zr", 1}, {"right", 1}};
constexpr Word nspro_button_words[] = {
    {"y", 0x001},     {"x", 0x002},         {"b", 0x004},       {"a", 0x008},        {"r", 0x040},
    {"zr", 0x080},    {"minus", 0x101},     {"-", 0x101},       {"plus", 0x102},     {"+", 0x102},
    {"r3", 0x104},    {"rs", 0x104},        {"l3", 0x108},      {"ls", 0x108},       {"home", 0x110},
    {"capture", 0x120}, {"down", 0x201},    {"dpad_down", 0x201}, {"up", 0x202},     {"dpad_up", 0x202},
    {"right", 0x204}, {"dpad_right", 0x204}, {"left", 0x208},   {"dpad_left", 0x208}, {"l", 0x240},
    {"zl", 0x280},
};
// The same word has another id on each device: up is 0x0001 here and 0x202 for nspro. An id is
// therefore read together with its target type.
constexpr Word xbox_button_words[] = {
    {"up", 0x0001},    {"dpad_up", 0x0001},    {"down", 0x0002}, {"dpad_down", 0x0002}, {"left", 0x0004},
    {"dpad_left", 0x0004}, {"right", 0x0008}, {"dpad_right", 0x0008}, {"start", 0x0010}, {"plus", 0x0010},
    {"back", 0x0020},  {"minus", 0x0020},      {"ls", 0x0040},   {"l3", 0x0040},        {"rs", 0x0080},
    {"r3", 0x0080},    {"lb", 0x0100},         {"l", 0x0100},    {"rb", 0x0200},        {"r", 0x0200},
    {"b", 0x1000},     {"a", 0x2000},          {"y", 0x4000},    {"x", 0x8000},
};
// The numbers are USB HID keyboard usages. Letters, digits and function keys are missing because
// parse_key_name() computes them.
constexpr Word named_keys[] = {
    {"none", 0},       {"off", 0},        {"enter", 40},       {"return", 40},     {"esc", 41},
    {"escape", 41},    {"backspace", 42}, {"tab", 43},         {"space", 44},      {"minus", 45},
    {"equal", 46},     {"equals", 46},    {"[", 47},           {"left_bracket", 47}, {"]", 48},
    {"right_bracket", 48}, {"\\", 49},    {"backslash", 49},   {";", 51},          {"semicolon", 51},
    {"'", 52},         {"quote", 52},     {"`", 53},           {"grave", 53},      {",", 54},
    {"comma", 54},     {".", 55},         {"dot", 55},         {"period", 55},     {"/", 56},
    {"slash", 56},     {"capslock", 57},  {"right", 79},       {"arrow_right", 79}, {"left", 80},
    {"arrow_left", 80}, {"down", 81},     {"arrow_down", 81},  {"up", 82},         {"arrow_up", 82},
    {"ctrl", 224},     {"lctrl", 224},    {"shift", 225},      {"lshift", 225},    {"alt", 226},
    {"lalt", 226},     {"cmd", 227},      {"lgui", 227},       {"meta", 227},      {"rctrl", 228},
    {"rshift", 229},   {"ralt", 230},     {"rgui", 231},
};

bool is_wheel_word(std::string_view w) {
  for (auto x : wheel_words)
    if (x == w) return true;
  return false;
}

// Leaves out left and right, which xbox_trigger_words also accepts: in a shorthand such as
// xbox.left they mean the direction button.
bool is_trigger_word(std::string_view w) { return w == "lt" || w == "rt" || w == "zl" || w == "zr"; }

const char* const source_shape_error =
    "source '{}' must look like right.a, left.stick.x, both.imu.gyro_z, right.imu.stab, or right.imu.swing.left";

// Gesture 1, the punch combination, takes both hands, so it is refused for a single side. The
// other gestures accept a single side or both.
TextResult<MappingSource> gesture_source(std::uint8_t side, std::uint8_t gesture) {
  if (gesture == 1 && side != 255) return std::unexpected(std::string("punch_combo sources must use side 'both'"));
  return MappingSource{side, 5, gesture, 0};
}

// Any side but 0 is looked up as the right one, so callers turn away 255 before they get here.
std::optional<std::uint8_t> button_of_side(std::uint8_t side, std::string_view word) {
  return side == 0 ? parse_left_button_name(word) : parse_right_button_name(word);
}

// Down and right count as positive, up and left as negative. Comparing the signs of two directions
// tells whether a binding has to be inverted.
int direction_sign(std::uint8_t dir) { return (dir == 0 || dir == 3) ? 1 : -1; }

}  // namespace

std::optional<std::uint8_t> parse_left_button_name(std::string_view word) {
  auto v = lookup(left_button_words, lower(word));
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

std::optional<std::uint8_t> parse_right_button_name(std::string_view word) {
  auto v = lookup(right_button_words, lower(word));
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// "Swing-Left" and "swing.left" both become swing_left. The dot matters for sources of four parts,
// whose last two are joined with one.
std::optional<std::uint8_t> parse_imu_gesture(std::string_view word) {
  std::string w = lower(word);
  for (auto& c : w)
    if (c == '-' || c == '.') c = '_';
  auto v = lookup(gesture_words, w);
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

std::optional<std::uint8_t> parse_imu_axis(std::string_view word) {
  auto v = lookup(imu_axis_words, lower(word));
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

// Letters run from 4 and the digits 1 to 9 from 30, so c is 6 and 3 is 32. 0 comes after 9, at 39,
// and needs its own line.
std::optional<std::uint8_t> parse_key_name(std::string_view name) {
  std::string w = lower(name);
  if (w.size() == 1 && w[0] >= 'a' && w[0] <= 'z') return static_cast<std::uint8_t>(4 + (w[0] - 'a'));
  if (w.size() == 1 && w[0] >= '1' && w[0] <= '9') return static_cast<std::uint8_t>(30 + (w[0] - '1'));
  if (w == "0") return 39;
  // The length test leaves a lone f to the letter rule above.
  if (w.size() >= 2 && w[0] == 'f') {
    std::string_view digits = std::string_view(w).substr(1);
    // One plus sign and leading zeros are allowed, so f5, f+5 and f05 are the same key.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    bool numeric = !digits.empty();
    for (char c : digits)
      if (c < '0' || c > '9') numeric = false;
    if (numeric) {
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      // A number longer than two digits is turned away before atoi, which keeps a very long one
      // from overflowing. f12 gives 57 + 12 = 69.
      if (digits.size() <= 2) {
        int n = std::atoi(std::string(digits).c_str());
        if (n >= 1 && n <= 12) return static_cast<std::uint8_t>(57 + n);
      }
      // A numeric f word out of range ends here; one with other characters after the f goes on to
      // the named keys.
      return std::nullopt;
    }
  }
  auto v = lookup(named_keys, w);
  if (!v) return std::nullopt;
  return static_cast<std::uint8_t>(*v);
}

TextResult<MappingSource> parse_mapping_source(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.size() < 2 || parts.size() > 4) return std::unexpected(fmt::format(fmt::runtime(source_shape_error), text));
  const std::string first = lower(parts[0]);
  // Handled before the sides because dual is not one of them: it names the two-handed punch
  // combination and nothing else.
  if (first == "dual") {
    if ((parts.size() == 2 && lower(parts[1]) == "punch") ||
        (parts.size() == 3 && lower(parts[1]) == "imu" && lower(parts[2]) == "punch"))
      return MappingSource{255, 5, 1, 0};
    return std::unexpected(fmt::format("source '{}' must use dual.punch or dual.imu.punch", text));
  }
  auto side_v = lookup(side_words, first);
  if (!side_v) return std::unexpected(fmt::format("unknown source side '{}'", first));
  const auto side = static_cast<std::uint8_t>(*side_v);

  // Gestures are tried before the check for both, so both.punch_combo is accepted while both.a is
  // refused.
  if (parts.size() == 2) {
    if (auto g = parse_imu_gesture(parts[1])) return gesture_source(side, *g);
    if (side == 255) return std::unexpected(std::string("button sources cannot use side 'both'"));
    if (auto b = button_of_side(side, parts[1])) return MappingSource{side, 1, *b, 0};
    return std::unexpected(fmt::format("unknown button source '{}'", text));
  }

  const std::string group = lower(parts[1]);
  if (group == "imu") {
    std::string word(parts[2]);
    // Joins a gesture written in two parts, so right.imu.swing.left looks up swing_left.
    if (parts.size() == 4) word += "." + std::string(parts[3]);
    if (auto g = parse_imu_gesture(word)) return gesture_source(side, *g);
    // Axis names have no two-part form, so four parts can only be a gesture.
    if (parts.size() == 3)
      if (auto a = parse_imu_axis(word)) return MappingSource{side, 4, 0, *a};
    return std::unexpected(fmt::format("unknown IMU source axis or gesture '{}'", word));
  }
  // x and y name a whole axis and go in the axis field; a direction word goes in the id field. The
  // side both passes here, and bind_mapping() refuses it where a single stick is needed.
  if (group == "stick") {
    if (parts.size() != 3) return std::unexpected(fmt::format("source '{}' must use side.stick.direction", text));
    const std::string w = lower(parts[2]);
    if (w == "x") return MappingSource{side, 3, 0, 0};
    if (w == "y") return MappingSource{side, 3, 0, 1};
    if (auto d = lookup(stick_direction_words, w)) return MappingSource{side, 2, static_cast<std::uint8_t>(*d), 0};
    return std::unexpected(fmt::format("unknown stick source axis '{}'", w));
  }
  // dpad is just another spelling of button: left.dpad.up, left.button.up and left.up all give
  // side 0, type 1, id 1.
  if (group == "button" || group == "dpad") {
    if (parts.size() != 3) return std::unexpected(fmt::format("source '{}' must use side.button.name", text));
    if (side == 255) return std::unexpected(std::string("button sources cannot use side 'both'"));
    if (auto b = button_of_side(side, parts[2])) return MappingSource{side, 1, *b, 0};
    return std::unexpected(fmt::format("unknown button source '{}'", text));
  }
  return std::unexpected(fmt::format("unknown source group '{}'", group));
}

// Brings every alias to one name, so callers can compare modes as plain text: xinput becomes
// xbox360.
TextResult<std::string> parse_target_mode(std::string_view text) {
  const std::string w = lower(text);
  if (auto d = lookup(device_words, w)) return std::string(canonical_modes[*d]);
  return std::unexpected(fmt::format("unknown target mode '{}' (use kbm, nspro, or xbox360)", w));
}

// The mode decides the device first, and the device decides which kinds are known: button:left is
// a mouse button under kbm and a direction button under nspro or xbox360. key:space under kbm
// gives device 1, type 1, id 44.
TextResult<MappingTarget> parse_target_name(std::string_view mode, std::string_view target) {
  const std::string mode_w = lower(mode);
  auto device = lookup(device_words, mode_w);
  if (!device) return std::unexpected(fmt::format("unknown target device '{}'", mode_w));
  auto colon = target.find(':');
  if (colon == std::string_view::npos) return std::unexpected(fmt::format("target '{}' must look like key:space", target));
  const std::string kind = lower(target.substr(0, colon));
  const std::string name = lower(target.substr(colon + 1));
  auto make = [&](std::uint8_t type, std::uint16_t id) {
    return MappingTarget{static_cast<std::uint8_t>(*device), type, id};
  };
  switch (*device) {
    case 1:
      if (kind == "key" || kind == "keyboard") {
        if (auto k = parse_key_name(name)) return make(0x01, *k);
        return std::unexpected(fmt::format("unknown keyboard key '{}'", name));
      }
      if (kind == "axis") {
        if (name == "x") return make(0x03, 0);
        if (name == "y") return make(0x03, 1);
        // The direction in a word such as wheel_down is dropped here; bind_mapping() goes back to
        // the original text for it.
        if (is_wheel_word(name)) return make(0x03, 2);
        return std::unexpected(fmt::format("unknown mouse axis '{}'", name));
      }
      // left and right mean the mouse buttons here. Movement to a side is a matter for
      // bind_mapping(), which rewrites such targets before calling this.
      if (kind == "mouse" || kind == "button" || kind == "mouse_button") {
        if (name == "x") return make(0x03, 0);
        if (name == "y") return make(0x03, 1);
        if (auto b = lookup(mouse_button_words, name)) return make(0x02, *b);
        if (is_wheel_word(name)) return make(0x03, 2);
        return std::unexpected(fmt::format("unknown mouse target '{}'", name));
      }
      return std::unexpected(fmt::format("unknown KBM target kind '{}'", kind));
    case 2:
      if (kind == "btn" || kind == "button") {
        if (auto b = lookup(nspro_button_words, name)) return make(0x10, *b);
        return std::unexpected(fmt::format("unknown NSPro button '{}'", name));
      }
      if (kind == "stick") {
        if (auto s = lookup(stick_target_words, name)) return make(0x11, *s);
        return std::unexpected(fmt::format("unknown NSPro stick target '{}'", name));
      }
      if (kind == "imu") {
        if (auto s = lookup(nspro_imu_words, name)) return make(0x12, *s);
        return std::unexpected(fmt::format("unknown NSPro IMU target '{}'", name));
      }
      return std::unexpected(fmt::format("unknown NSPro target kind '{}'", kind));
    // device_words holds only 1, 2 and 3, so this branch is the Xbox device.
    default:
      if (kind == "btn" || kind == "button") {
        if (auto b = lookup(xbox_button_words, name)) return make(0x20, *b);
        return std::unexpected(fmt::format("unknown Xbox360 button '{}'", name));
      }
      if (kind == "stick") {
        if (auto s = lookup(stick_target_words, name)) return make(0x21, *s);
        return std::unexpected(fmt::format("unknown Xbox360 stick target '{}'", name));
      }
      if (kind == "trigger") {
        if (auto s = lookup(xbox_trigger_words, name)) return make(0x22, *s);
        return std::unexpected(fmt::format("unknown Xbox360 trigger target '{}'", name));
      }
      return std::unexpected(fmt::format("unknown Xbox360 target kind '{}'", kind));
  }
}

// Passes scale, flags and param through as given, without the defaults and option checks of
// bind_mapping(). When both texts are bad, the source's error is the one reported.
TextResult<Jc2MappingV7Entry> parse_source_and_target(std::string_view mode, std::string_view source,
                                                     std::string_view target, std::int16_t scale,
                                                     std::uint8_t flags, std::uint8_t param) {
  auto s = parse_mapping_source(source);
  if (!s) return std::unexpected(s.error());
  auto t = parse_target_name(mode, target);
  if (!t) return std::unexpected(t.error());
  return Jc2MappingV7Entry{s->source_side, s->source_type, s->source_id, s->source_axis, t->target_device,
                           t->target_type, t->target_id, scale, flags, param};
}

// Expands a shorthand into the kind:name form that parse_target_name() reads, together with the
// mode it belongs to. The flag in the result is true for trigger targets. The name itself is not
// checked here: key.nosuch passes and fails later.
TextResult<ShortcutTarget> parse_mapping_target(std::string_view default_mode, std::string_view target) {
  std::string_view trimmed = trim(target);
  if (trimmed.empty()) return std::unexpected(std::string("missing mapping target"));
  const std::string t = lower(trimmed);
  auto starts = [&](std::string_view p) { return t.starts_with(p); };
  auto rest = [&](std::size_t n) { return t.substr(n); };
  if (starts("key.")) return ShortcutTarget{"key:" + rest(4), "kbm", false};
  if (starts("mouse.")) return ShortcutTarget{"mouse:" + rest(6), "kbm", false};
  if (starts("kbm.")) {
    std::string r = rest(4);
    if (r.starts_with("mouse.")) return ShortcutTarget{"mouse:" + r.substr(6), "kbm", false};
    if (r.starts_with("key.")) return ShortcutTarget{"key:" + r.substr(4), "kbm", false};
    return ShortcutTarget{"key:" + r, "kbm", false};
  }
  // A colon after the prefix means the kind is already given: nspro.stick:lx becomes stick:lx,
  // while nspro.a becomes button:a.
  if (starts("nspro.")) {
    std::string r = rest(6);
    if (r.find(':') != std::string::npos) return ShortcutTarget{r, "nspro", false};
    return ShortcutTarget{"button:" + r, "nspro", false};
  }
  if (starts("xbox.") || starts("xbox360.")) {
    // 5 and 8 are the lengths of the two prefixes. They cannot be confused, since the dot in xbox.
    // does not match xbox360.
    std::string r = rest(starts("xbox.") ? 5 : 8);
    // Trigger words are tested before the button form is assumed, so xbox.zr becomes trigger:zr.
    if (is_trigger_word(r)) return ShortcutTarget{"trigger:" + r, "xbox360", true};
    if (r.find(':') != std::string::npos) return ShortcutTarget{r, "xbox360", r.starts_with("trigger:")};
    return ShortcutTarget{"button:" + r, "xbox360", false};
  }
  // Without a prefix the kind may settle the mode: key, axis and mouse kinds mean kbm and trigger
  // means xbox360, whatever default_mode says. The remaining kinds exist on more than one device
  // or lack a device of their own, so they take the default mode.
  if (auto colon = t.find(':'); colon != std::string::npos) {
    const std::string kind = t.substr(0, colon);
    if (kind == "key" || kind == "keyboard" || kind == "axis" || kind == "mouse" || kind == "mouse_button")
      return ShortcutTarget{t, "kbm", false};
    if (kind == "trigger") return ShortcutTarget{t, "xbox360", true};
    if (kind == "btn" || kind == "imu" || kind == "stick" || kind == "button") {
      auto mode = parse_target_mode(default_mode);
      if (!mode) return std::unexpected(mode.error());
      return ShortcutTarget{t, *mode, false};
    }
    return std::unexpected(fmt::format("unknown shortcut target kind '{}'", kind));
  }
  // A bare word depends wholly on the default mode: zl becomes key:zl under kbm, button:zl under
  // nspro and trigger:zl under xbox360.
  auto mode = parse_target_mode(default_mode);
  if (!mode) return std::unexpected(mode.error());
  if (*mode == "kbm") return ShortcutTarget{"key:" + t, "kbm", false};
  if (*mode == "nspro") return ShortcutTarget{"button:" + t, "nspro", false};
  if (is_trigger_word(t)) return ShortcutTarget{"trigger:" + t, "xbox360", true};
  return ShortcutTarget{"button:" + t, "xbox360", false};
}

// Gives a button source as side.name in lower case. The spelling used is kept, not replaced by a
// standard one: Left.D-Up becomes left.d-up.
TextResult<std::string> normalize_mapping_source(std::string_view text) {
  std::string_view t = trim(text);
  if (t.find('.') != std::string_view::npos) {
    auto s = parse_mapping_source(t);
    if (!s) return std::unexpected(s.error());
    if (s->source_type == 1) return lower(t);
    return std::unexpected(fmt::format("'{}' is not a JoyCon2 button source", t));
  }
  // The right side is asked first, which decides for the words both sides have: a bare sl or sr
  // becomes right.sl or right.sr.
  if (parse_right_button_name(t)) return "right." + lower(t);
  if (parse_left_button_name(t)) return "left." + lower(t);
  return std::unexpected(fmt::format("unknown JoyCon2 button source '{}'", t));
}

// The side has to be tested as well as the type, because both.stick.up parses as a stick direction
// with side 255. The axis is left out of the result, being 0 for these two types.
TextResult<SingleSideSource> parse_single_side_source(std::string_view text) {
  auto s = parse_mapping_source(text);
  if (!s) return std::unexpected(s.error());
  if ((s->source_type == 1 || s->source_type == 2) && s->source_side <= 1)
    return SingleSideSource{s->source_side, s->source_type, s->source_id};
  return std::unexpected(fmt::format(
      "IMU activation source '{}' must be a single JoyCon2 button or stick direction, e.g. right.zr or "
      "right.stick.up",
      text));
}

// Gives 1 for up and -1 for down, and nothing for a plain wheel or scroll. Only the word after the
// first colon is looked at; the kind before it is not checked.
std::optional<int> parse_wheel_direction(std::string_view target) {
  auto colon = target.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string w = lower(target.substr(colon + 1));
  if (w == "wheel_up" || w == "wheel-up" || w == "scroll_up" || w == "scroll-up") return 1;
  if (w == "wheel_down" || w == "wheel-down" || w == "scroll_down" || w == "scroll-down") return -1;
  return std::nullopt;
}

TextResult<std::uint8_t> parse_punch_haptic_mode(std::string_view word) {
  const std::string w = lower(word);
  if (w == "0" || w == "off" || w == "none" || w == "stop" || w == "disable" || w == "disabled") return 0;
  if (w == "1" || w == "short" || w == "brief") return 1;
  if (w == "2" || w == "long") return 2;
  return std::unexpected(fmt::format("unknown punch haptic mode '{}' (use off, short, or long)", w));
}

// Describes just the entries shaped like a linear mouse binding, a single stick's direction onto
// mouse x or y, and gives nothing for the rest. The test on source_id also keeps the index into
// dirs in range.
std::optional<std::string> describe_stick_direction_source(const Jc2MappingV7Entry& e) {
  if (e.source_type != 2 || e.source_side > 1 || e.source_id > 3 || e.target_device != 1 || e.target_type != 3 ||
      e.target_id > 1)
    return std::nullopt;
  constexpr std::string_view dirs[] = {"down", "up", "left", "right"};
  return fmt::format("{}.stick.{} -> mouse:{} mode=linear sensitivity={} deadzone={}",
                     e.source_side == 0 ? "left" : "right", dirs[e.source_id], e.target_id == 0 ? "x" : "y",
                     std::abs(static_cast<int>(e.scale)), e.param);
}

namespace {

using K = BindError::Kind;

// For errors whose text is complete here; because() below reports only a kind and leaves the text
// empty.
std::unexpected<BindError> refused(std::string text) {
  return std::unexpected(BindError{.kind = K::refused, .text = std::move(text)});
}
std::unexpected<BindError> because(K kind) { return std::unexpected(BindError{.kind = kind}); }

}  // namespace

// Directional mouse words are rewritten first, then the target is parsed, and the first case that
// fits builds the entry: linear mouse from a stick direction, mouse alias, wheel, IMU onto an Xbox
// stick, then all others. Each case refuses the options it cannot use instead of ignoring them, so
// the order of the cases also decides which error a caller gets.
BindResult<Jc2MappingV7Entry> bind_mapping(std::string_view mode, std::string_view source, std::string_view target,
                                           const BindOptions& o) {
  auto src = parse_mapping_source(source);
  if (!src) return refused(src.error());

  std::string target_text(target);
  // Set when a stick direction is bound to a mouse direction; alias_sign below is set for the
  // alias words. Both keep the direction that the rewritten target text, mouse:x or mouse:y, no
  // longer shows.
  std::optional<std::uint8_t> target_direction;
  std::optional<int> alias_sign;
  if (auto colon = target.find(':'); colon != std::string_view::npos) {
    const std::string kind = lower(target.substr(0, colon));
    const std::string name = lower(target.substr(colon + 1));
    auto dir = lookup(stick_direction_words, name);
    // Only a stick direction makes mouse:left a movement. With a button as source the same target
    // stays as it is and means the left mouse button, which is why the aliases below have
    // move_left but no plain left.
    if (src->source_type == 2 && kind == "mouse" && dir) {
      target_text = (name == "up" || name == "down") ? "mouse:y" : "mouse:x";
      target_direction = static_cast<std::uint8_t>(*dir);
    } else if (kind == "axis" || kind == "mouse_axis" || kind == "mouse") {
      if (name == "up" || name == "move_up" || name == "move-up") {
        target_text = "mouse:y";
        alias_sign = -1;
      } else if (name == "down" || name == "move_down" || name == "move-down") {
        target_text = "mouse:y";
        alias_sign = 1;
      } else if (name == "move_left" || name == "move-left") {
        target_text = "mouse:x";
        alias_sign = -1;
      } else if (name == "move_right" || name == "move-right") {
        target_text = "mouse:x";
        alias_sign = 1;
      }
    }
  }

  auto tgt = parse_target_name(mode, target_text);
  if (!tgt) return refused(tgt.error());

  std::int16_t default_scale = 100;
  if (o.scale) {
    default_scale = *o.scale;
  } else if (src->source_type == 2 && tgt->target_device == 2 && tgt->target_type == 0x11 &&
             (tgt->target_id == 1 || tgt->target_id == 3)) {
    // On the vertical axes of an NSPro stick, ids 1 and 3, up has to carry a negative scale and
    // down a positive one. An explicit scale from the caller is taken as given.
    default_scale = src->source_id == 1 ? -100 : 100;
  }

  // Scale, flags and param start at 0 and are filled in by the case that applies.
  Jc2MappingV7Entry e{src->source_side,    src->source_type,   src->source_id, src->source_axis,
                      tgt->target_device, tgt->target_type, tgt->target_id, 0, 0, 0};
  const bool mouse_axis = tgt->target_device == 1 && tgt->target_type == 3;

  // Moves the pointer along x or y while the stick is held in a direction. Scale holds the
  // sensitivity and param the deadzone in this case, so each pair of options naming the same field
  // is refused when both are given.
  if (src->source_type == 2 && mouse_axis && tgt->target_id <= 1) {
    if (o.value) return because(K::value_needs_wheel);
    if (o.threshold) return because(K::threshold_needs_wheel_stick);
    if (o.scale && o.sensitivity) return because(K::linear_sensitivity_and_scale);
    if (o.param && o.deadzone) return because(K::linear_deadzone_and_param);
    if (src->source_side == 255) return refused("linear stick-direction mouse sources require side left or right");
    if (o.invert) return because(K::linear_invert);
    // sensitivity wins, then scale, then the default of 6. The deadzone further down falls back in
    // the same way, through param to 15.
    std::int16_t sensitivity = o.sensitivity ? *o.sensitivity : o.scale ? *o.scale : std::int16_t{6};
    if (sensitivity <= 0) return refused("linear stick-direction mouse sensitivity must be greater than 0");
    std::uint8_t deadzone = o.deadzone ? *o.deadzone : o.param ? *o.param : std::uint8_t{15};
    if (deadzone < 5 || deadzone > 90)
      return refused(fmt::format("linear stick-direction mouse deadzone must be in the range {}..{}", 5, 90));
    if (src->source_id > 3) return refused("linear stick-direction mouse source direction is invalid");
    // The flag is set when the wanted movement has the opposite sign to the stick direction:
    // left.stick.up onto mouse:down compares -1 with 1 and gives 1, onto mouse:up it gives 0. A
    // target without a direction, such as mouse:y, gives 0.
    e.flags = (target_direction && direction_sign(*target_direction) != direction_sign(src->source_id)) ? 1 : 0;
    e.scale = sensitivity;
    e.param = deadzone;
    return e;
  }

  // The word supplies the sign and the scale only the size: mouse:move_left with scale 50 gives
  // -50, and with no scale -100. An invert option would contradict the word, so it is refused.
  if (alias_sign) {
    if (o.value) return because(K::value_needs_wheel);
    if (o.threshold) return because(K::threshold_needs_wheel_stick);
    if (o.sensitivity) return because(K::sensitivity_needs_linear);
    if (o.deadzone) return because(K::deadzone_needs_linear);
    if (o.invert) return because(K::alias_invert);
    if (o.scale && *o.scale == 0) return refused("directional mouse alias scale must be greater than 0");
    int magnitude = o.scale ? std::abs(static_cast<int>(*o.scale)) : 100;
    // Worked out as int because the size of -32768 is 32768, which does not fit in 16 bits; toward
    // the positive side it is held at 32767.
    int scaled = std::clamp(magnitude * *alias_sign, -32768, 32767);
    e.scale = static_cast<std::int16_t>(scaled);
    e.flags = 0;
    e.param = o.param.value_or(0);
    return e;
  }

  // The wheel needs an amount, given either as value or as scale but not as both, and there is no
  // default.
  if (mouse_axis && tgt->target_id == 2) {
    if (o.sensitivity) return because(K::sensitivity_needs_linear);
    if (o.deadzone) return because(K::deadzone_needs_linear);
    if (o.invert) return because(K::wheel_invert);
    if (o.value && o.scale) return because(K::wheel_value_and_scale);
    if (!o.value && !o.scale) return because(K::wheel_without_value);
    int delta = 0;
    if (o.value) {
      delta = *o.value;
    } else {
      delta = *o.scale;
      // The word's direction applies to a positive scale: wheel_down with scale 3 gives -3, while
      // a scale of -3 stays -3. A value is taken with the sign it has. The original target is
      // read, because the parsed one no longer holds the direction.
      if (delta > 0 && parse_wheel_direction(target) == -1) delta = -delta;
    }
    if (delta < -127 || delta > 127)
      return refused(fmt::format("mouse:wheel value must be in the range {}..{}", -127, 127));
    // The source type decides what param means: a button has no use for it and it must be 0, a
    // stick direction needs it as the threshold at which it acts.
    switch (src->source_type) {
      case 1:
        if (o.threshold) return because(K::threshold_for_wheel_button);
        if (o.param && *o.param != 0) return because(K::wheel_button_param);
        e.param = 0;
        break;
      case 2: {
        if (src->source_side == 255) return refused("mouse:wheel stick-direction sources require side left or right");
        if (!o.threshold && !o.param) return because(K::wheel_stick_without_threshold);
        // threshold wins when both are given; param alone is accepted as another way to write it.
        std::uint8_t threshold = o.threshold ? *o.threshold : *o.param;
        if (threshold < 5 || threshold > 90)
          return refused(fmt::format("mouse:wheel threshold must be in the range {}..{}", 5, 90));
        e.param = threshold;
        break;
      }
      case 3: return refused("mouse:wheel requires stick-direction sources such as left.stick.up, not stick axes");
      default: return refused("mouse:wheel only supports JoyCon2 button or stick-direction sources");
    }
    e.scale = static_cast<std::int16_t>(delta);
    e.flags = 0;
    return e;
  }

  // For an IMU axis that drives an Xbox stick, param carries the deadzone. It may be 0 here, which
  // is also the default, while the mouse cases start at 5.
  if (src->source_type == 4 && tgt->target_device == 3 && tgt->target_type == 0x21 && tgt->target_id <= 3) {
    if (o.value) return because(K::value_needs_wheel);
    if (o.threshold) return because(K::threshold_needs_wheel_stick);
    if (o.sensitivity) return because(K::sensitivity_needs_linear);
    if (o.param && o.deadzone) return because(K::imu_stick_deadzone_and_param);
    std::uint8_t deadzone = o.deadzone ? *o.deadzone : o.param.value_or(0);
    if (deadzone > 90) return refused("Xbox IMU stick deadzone must be in the range 0..90");
    e.scale = default_scale;
    e.flags = o.invert ? 1 : 0;
    e.param = deadzone;
    return e;
  }

  // All remaining pairs, such as a button onto a key. right.a onto key:space under kbm with no
  // options gives side 1, type 1, id 0, axis 0, then device 1, type 1, id 44, with scale 100,
  // flags 0 and param 0.
  if (o.value) return because(K::value_needs_wheel);
  if (o.threshold) return because(K::threshold_needs_wheel_stick);
  if (o.sensitivity) return because(K::sensitivity_needs_linear);
  if (o.deadzone) return because(K::deadzone_needs_linear);
  e.scale = default_scale;
  e.flags = o.invert ? 1 : 0;
  e.param = o.param.value_or(0);
  return e;
}

// Reduces two ways of writing a movement to signed x and y: left 8 with down 3 becomes x -8 and y
// 3. Each axis takes a single source, so x cannot be mixed with left or right, nor left with
// right. An axis not mentioned stays empty.
BindResult<VectorAxes> resolve_vector_axes(std::optional<std::int16_t> x, std::optional<std::int16_t> y,
                                           std::optional<std::int16_t> left, std::optional<std::int16_t> right,
                                           std::optional<std::int16_t> up, std::optional<std::int16_t> down) {
  if (x && (left || right)) return because(K::vector_x_and_sides);
  if (y && (up || down)) return because(K::vector_y_and_sides);
  if (left && right) return because(K::vector_left_and_right);
  if (up && down) return because(K::vector_up_and_down);
  // The side's name gives the sign, so the number must be above 0. That also lets the negated
  // result fit, since the largest input is 32767.
  auto magnitude = [](std::int16_t v, BindError::Side side, int sign) -> BindResult<std::int16_t> {
    if (v <= 0) return std::unexpected(BindError{.kind = K::vector_side_not_positive, .side = side});
    return static_cast<std::int16_t>(sign * v);
  };
  VectorAxes out;
  // A signed x is passed on unchecked, zero and negative values included; bind_mouse_vector()
  // deals with those.
  if (x) {
    out.x = x;
  } else if (left) {
    auto m = magnitude(*left, BindError::Side::left, -1);
    if (!m) return std::unexpected(m.error());
    out.x = *m;
  } else if (right) {
    auto m = magnitude(*right, BindError::Side::right, 1);
    if (!m) return std::unexpected(m.error());
    out.x = *m;
  }
  if (y) {
    out.y = y;
  } else if (up) {
    auto m = magnitude(*up, BindError::Side::up, -1);
    if (!m) return std::unexpected(m.error());
    out.y = *m;
  } else if (down) {
    auto m = magnitude(*down, BindError::Side::down, 1);
    if (!m) return std::unexpected(m.error());
    out.y = *m;
  }
  return out;
}

// Makes one entry per nonzero component, so a diagonal movement becomes two entries with the same
// source, x before y. It fails as a whole: no partial list is returned when one component is
// refused.
BindResult<std::vector<Jc2MappingV7Entry>> bind_mouse_vector(std::string_view mode, std::string_view source,
                                                             std::optional<std::int16_t> x,
                                                             std::optional<std::int16_t> y,
                                                             std::optional<std::uint8_t> deadzone) {
  auto src = parse_mapping_source(source);
  if (!src) return refused(src.error());
  // Only kbm itself is accepted, in any case of letters; the aliases in device_words are not
  // looked up here.
  if (lower(mode) != "kbm") return because(K::vector_needs_kbm);
  if ((src->source_type != 1 && src->source_type != 2) || src->source_side > 1)
    return refused(std::string(
        "mouse vector mappings require a left/right stick direction or button source such as left.stick.up or "
        "left.dpad.up"));
  std::uint8_t dz = 0;
  const bool stick = src->source_type == 2;
  if (stick) {
    if (src->source_id > 3) return refused("mouse vector source direction is invalid");
    // A stick direction gets a deadzone of 15 unless the caller names one from 5 to 90. Buttons
    // have no travel to ignore, so for them the option is refused and param stays 0.
    dz = deadzone.value_or(15);
    if (dz < 5 || dz > 90) return refused(fmt::format("mouse vector deadzone must be in the range {}..{}", 5, 90));
  } else {
    if (deadzone) return refused("mouse vector deadzone is only valid for stick direction sources");
    if (src->source_axis != 0)
      return refused(fmt::format("mouse vector button source axis must be 0, got {}", src->source_axis));
  }
  std::vector<Jc2MappingV7Entry> out;
  const std::optional<std::int16_t> comps[2] = {x, y};
  for (std::uint16_t id = 0; id < 2; ++id) {
    const auto& c = comps[id];
    // A component of 0 would move nothing and is treated like one not given.
    if (!c || *c == 0) continue;
    Jc2MappingV7Entry e{src->source_side, src->source_type, src->source_id, src->source_axis, 1, 3, id, 0, 0, dz};
    if (stick) {
      // Its size, 32768, would not fit in the signed 16-bit scale.
      if (*c == -32768) return refused("mouse vector component magnitude is too large");
      e.scale = static_cast<std::int16_t>(std::abs(static_cast<int>(*c)));
      // A stick entry keeps the size in scale and the direction in the flag. For left.stick.up
      // with x -8 and y 3, the source's sign is -1, so x gets scale 8 and flag 0, and y gets scale
      // 3 and flag 1.
      e.flags = ((*c > 0 ? 1 : -1) != direction_sign(src->source_id)) ? 1 : 0;
    } else {
      // A button has no direction of its own, so the sign stays in the scale and the flag is not
      // needed.
      e.scale = *c;
      e.flags = 0;
    }
    out.push_back(e);
  }
  // Reached when both components are missing or 0.
  if (out.empty()) return because(K::vector_without_component);
  return out;
}

// A missing option gives 0. Since an explicit 0 is refused along with everything else outside 5 to
// 90, a result of 0 means the option was not given.
BindResult<std::uint16_t> check_deadzone_option(std::optional<std::uint8_t> deadzone) {
  if (deadzone && (*deadzone < 5 || *deadzone > 90)) return because(K::deadzone_out_of_range);
  return static_cast<std::uint16_t>(deadzone.value_or(0));
}

}  // namespace zv::protocol::jc2
