#include <zv/adapter_words/imu_settings.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <zv/adapter_words/options.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_grammar.hpp>

namespace zv::adapter_words {
namespace pj = zv::protocol::jc2;

namespace {

// `field` = the value, or the refusal's text.
template <class T, class U>
WordResult<void> into(std::optional<T>& field, WordResult<U> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  field.emplace(std::move(*value));
  return {};
}

// A number word, then the value word that bounds it.
template <class N, class T>
WordResult<T> bounded(WordResult<N> number, WordResult<T> (*bound)(N)) {
  if (!number) return std::unexpected(std::move(number.error()));
  return bound(*number);
}

// One option of `imu-aim set` or `imu-mouse set`: its name and how its value is stored.
template <class Edit>
struct OptionRow {
  std::string_view name;
  WordResult<void> (*store)(Edit& edit, std::string_view value);
};

constexpr OptionRow<ImuAimEdit> aim_options[] = {
    {"--source", [](ImuAimEdit& e, std::string_view v) { return into(e.source, parse_activation_source(v)); }},
    {"--mode", [](ImuAimEdit& e, std::string_view v) { return into(e.activation_mode, parse_imu_aim_mode(v)); }},
    {"--target", [](ImuAimEdit& e, std::string_view v) { return into(e.target_device, parse_imu_aim_target(v)); }},
    {"--imu-side", [](ImuAimEdit& e, std::string_view v) { return into(e.imu_side, parse_imu_aim_side(v)); }},
    {"--imu", [](ImuAimEdit& e, std::string_view v) { return into(e.imu_side, parse_imu_aim_side(v)); }},
    {"--sensitivity",
     [](ImuAimEdit& e, std::string_view v) -> WordResult<void> {
       auto scale = parse_imu_aim_sensitivity(v);
       if (!scale) return std::unexpected(std::move(scale.error()));
       e.scale_x = e.scale_y = *scale;
       return {};
     }},
    {"--sensitivity-x",
     [](ImuAimEdit& e, std::string_view v) { return into(e.scale_x, parse_imu_aim_sensitivity(v)); }},
    {"--sensitivity-y",
     [](ImuAimEdit& e, std::string_view v) { return into(e.scale_y, parse_imu_aim_sensitivity(v)); }},
    {"--scale-x", [](ImuAimEdit& e, std::string_view v) { return into(e.scale_x, parse_i16(v)); }},
    {"--scale-y", [](ImuAimEdit& e, std::string_view v) { return into(e.scale_y, parse_i16(v)); }},
    {"--deadzone", [](ImuAimEdit& e,
                      std::string_view v) { return into(e.deadzone_pct, bounded(parse_u8(v), &imu_aim_deadzone_of)); }},
    {"--anti-deadzone",
     [](ImuAimEdit& e, std::string_view v) {
       return into(e.anti_deadzone, bounded(parse_u16(v), &imu_aim_anti_deadzone_of));
     }},
    {"--invert-x", [](ImuAimEdit& e, std::string_view v) { return into(e.invert_x, parse_switch("invert-x", v)); }},
    {"--invert-y", [](ImuAimEdit& e, std::string_view v) { return into(e.invert_y, parse_switch("invert-y", v)); }},
};

constexpr OptionRow<ImuMouseEdit> mouse_options[] = {
    {"--source", [](ImuMouseEdit& e, std::string_view v) { return into(e.source, parse_activation_source(v)); }},
    {"--mode", [](ImuMouseEdit& e, std::string_view v) { return into(e.activation_mode, parse_imu_aim_mode(v)); }},
    {"--imu-side", [](ImuMouseEdit& e, std::string_view v) { return into(e.imu_side, parse_imu_aim_side(v)); }},
    {"--imu", [](ImuMouseEdit& e, std::string_view v) { return into(e.imu_side, parse_imu_aim_side(v)); }},
    {"--sensitivity",
     [](ImuMouseEdit& e, std::string_view v) { return into(e.sensitivity, parse_imu_mouse_sensitivity(v)); }},
    {"--invert-x", [](ImuMouseEdit& e, std::string_view v) { return into(e.invert_x, parse_switch("invert-x", v)); }},
    {"--invert-y", [](ImuMouseEdit& e, std::string_view v) { return into(e.invert_y, parse_switch("invert-y", v)); }},
};

// The options of `imu-aim set` and `imu-mouse set` (`what` names the word in refusals). A word
// that is none of them is refused by the name before its "=" (`--readback=…` is the flag).
template <class Edit, std::size_t N>
WordResult<Edit> read_options(std::span<const std::string> words, std::string_view what,
                              const OptionRow<Edit> (&options)[N]) {
  Edit edit;
  const Flag flags[] = {{"--readback", &edit.readback}};
  std::vector<ValueOption> values;
  for (const auto& o : options)
    values.push_back({.option = o.name, .take = [&edit, store = o.store](std::string_view v) { return store(edit, v); }});
  const auto other = [&](std::string_view word) -> WordResult<void> {
    const auto eq = word.find('=');
    const std::string_view name = is_option_word(word) && eq != std::string_view::npos ? word.substr(0, eq) : word;
    if (name == "--readback") {
      edit.readback = true;
      return {};
    }
    return std::unexpected(fmt::format("unknown {} option '{}'", what, name));
  };
  if (auto r = walk_options(words, flags, values, other, &requires_a_value); !r)
    return std::unexpected(std::move(r.error()));
  return edit;
}

// Bit 0 from `x`, bit 1 from `y`, each when named; an unnamed bit as the rule says; the other
// bits stay.
std::uint8_t inverted(std::uint8_t flags, std::optional<bool> x, std::optional<bool> y, UnnamedInverts unnamed) {
  for (auto [on, bit] : {std::pair{x, std::uint8_t{0x01}}, std::pair{y, std::uint8_t{0x02}}}) {
    const bool set = on ? *on : unnamed == UnnamedInverts::kept && (flags & bit) != 0;
    flags = static_cast<std::uint8_t>(set ? (flags | bit) : (flags & ~bit));
  }
  return flags;
}

template <class Record>
void set_source(Record& r, const std::optional<ActivationSource>& source) {
  if (!source) return;
  r.source_side = source->side;
  r.source_type = source->type;
  r.source_id = source->id;
}

template <class T>
void set_if(T& field, const std::optional<T>& value) {
  if (value) field = *value;
}

}  // namespace

WordResult<ActivationSource> parse_activation_source(std::string_view text) {
  auto s = pj::parse_single_side_source(text);
  if (!s) return std::unexpected(std::move(s.error()));
  return ActivationSource{.side = s->source_side, .type = s->source_type, .id = s->source_id};
}

WordResult<ImuAimEdit> read_imu_aim_set(std::span<const std::string> words) {
  return read_options(words, "imu-aim", aim_options);
}

WordResult<ImuMouseEdit> read_imu_mouse_set(std::span<const std::string> words) {
  return read_options(words, "imu-mouse", mouse_options);
}

WordResult<ImuGestureEdit> read_imu_channel_set(std::span<const std::string> words) {
  struct Level {
    std::string_view option;
    std::string_view what;
    std::optional<std::uint8_t> ImuGestureEdit::*field;
  };
  static constexpr Level levels[] = {
      {"--legacy-punch-sensitivity", "legacy punch sensitivity", &ImuGestureEdit::legacy_punch_sensitivity},
      {"--stab-sensitivity", "stab sensitivity", &ImuGestureEdit::stab_sensitivity},
  };
  ImuGestureEdit edit;
  const Flag flags[] = {{"--json", &edit.json}, {"--readback", &edit.readback}};
  const auto level = [&edit](const Level& l) {
    return [&edit, &l](std::string_view v) -> WordResult<void> {
      auto n = parse_u8(v);
      if (!n) return std::unexpected(std::move(n.error()));
      return into(edit.*(l.field), imu_gesture_level_of(*n, l.what));
    };
  };
  const ValueOption values[] = {{.option = levels[0].option, .take = level(levels[0])},
                                {.option = levels[1].option, .take = level(levels[1])}};
  const auto other = [&edit](std::string_view word) -> WordResult<void> {
    if (word.starts_with("-")) return std::unexpected(fmt::format("unknown jc2 imu-channel set option: {}", word));
    return into(edit.channel, parse_imu_gesture_channel(word));
  };
  if (auto r = walk_options(words, flags, values, other, &missing_value_for); !r)
    return std::unexpected(std::move(r.error()));
  return edit;
}

ImuGestureEdit read_imu_channel_get(std::span<const std::string> words) {
  return ImuGestureEdit{.json = std::ranges::find(words, std::string_view("--json")) != words.end()};
}

void apply(pj::ImuAimConfig& r, const ImuAimEdit& e) {
  r.enabled = 1;
  set_if(r.target_device, e.target_device);
  set_source(r, e.source);
  set_if(r.activation_mode, e.activation_mode);
  set_if(r.imu_side, e.imu_side);
  set_if(r.scale_x, e.scale_x);
  set_if(r.scale_y, e.scale_y);
  set_if(r.deadzone_pct, e.deadzone_pct);
  // The readers take only values the codec's setter accepts (imu_aim_anti_deadzone_of).
  if (e.anti_deadzone) (void)pj::set_anti_deadzone(r, *e.anti_deadzone);
  r.flags = inverted(r.flags, e.invert_x, e.invert_y, e.unnamed_inverts);
}

void apply(pj::ImuMouseConfig& r, const ImuMouseEdit& e) {
  r.enabled = 1;
  set_source(r, e.source);
  set_if(r.activation_mode, e.activation_mode);
  set_if(r.imu_side, e.imu_side);
  // The readers take only levels the codec's setter accepts (imu_mouse_sensitivity_of).
  if (e.sensitivity) (void)pj::set_imu_mouse_sensitivity_override(r, *e.sensitivity);
  r.flags = inverted(r.flags, e.invert_x, e.invert_y, e.unnamed_inverts);
}

void apply(pj::ImuGestureConfig& r, const ImuGestureEdit& e) {
  set_if(r.channel, e.channel);
  set_if(r.legacy_punch_sensitivity, e.legacy_punch_sensitivity);
  set_if(r.stab_sensitivity, e.stab_sensitivity);
}

}  // namespace zv::adapter_words
