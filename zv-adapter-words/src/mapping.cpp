#include <zv/adapter_words/mapping.hpp>

#include <algorithm>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/adapter_words/options.hpp>
#include <zv/core/number.hpp>
#include <zv/protocol/jc2_mapping.hpp>

namespace zv::adapter_words {

namespace {

namespace pj = zv::protocol::jc2;
using nlohmann::json;

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// A value option whose value is kept as typed.
ValueOption text_option(std::string_view option, std::string& field) {
  return {option, option, [&field](std::string_view v) -> WordResult<void> {
            field = v;
            return {};
          }};
}
ValueOption text_option(std::string_view option, std::optional<std::string>& field) {
  return {option, option, [&field](std::string_view v) -> WordResult<void> {
            field = std::string(v);
            return {};
          }};
}
// A value option read as a number by `read`.
template <class T, class Read>
ValueOption number_option(std::string_view option, std::string_view named, std::optional<T>& field, Read read) {
  return {option, named, [&field, read](std::string_view v) -> WordResult<void> {
            auto n = read(v);
            if (!n) return std::unexpected(std::move(n.error()));
            field = *n;
            return {};
          }};
}
// A u8 named as in its refusal.
ValueOption u8_option(std::string_view option, std::string_view name, std::optional<std::uint8_t>& field,
                      std::string_view named = {}) {
  return number_option(option, named.empty() ? option : named, field,
                       [name](std::string_view v) { return parse_u8_option(v, name); });
}
// An i16 whose refusal is "{prefix}{reason}".
ValueOption i16_option(std::string_view option, std::string prefix, std::optional<std::int16_t>& field,
                       std::string_view named = {}) {
  return number_option(option, named.empty() ? option : named, field,
                       [prefix = std::move(prefix)](std::string_view v) -> WordResult<std::int16_t> {
    auto n = parse_i16(v);
    if (!n) return refuse(fmt::format("{}{}", prefix, n.error()));
    return *n;
  });
}

// `--readback` anywhere, and the other words in order.
std::pair<bool, std::vector<std::string>> without_readback(Words words) {
  std::pair<bool, std::vector<std::string>> r;
  const Flag flags[] = {{"--readback", &r.first}};
  const auto keep = [&r](std::string_view word) -> WordResult<void> {
    r.second.emplace_back(word);
    return {};
  };
  (void)walk_options(words, flags, {}, keep);
  return r;
}

constexpr std::string_view switch_usage =
    "usage: jc2 enable|disable <button <source>|left-stick|right-stick|left-imu|right-imu>";
constexpr std::string_view session_button_switch_usage = "usage: jc2 enable|disable button <source> [--readback]";
constexpr std::string_view imu_priority_usage = "usage: jc2 imu-priority <right|left|first-active|none>";
constexpr std::string_view bind_usage =
    "usage: jc2 mapping bind --target <kbm|nspro|xbox360> --source <source> --to <target> [--sensitivity <n>|--scale "
    "<n>] [--deadzone <n>] [--value <n>] [--threshold <n>]";
constexpr std::string_view vector_usage =
    "usage: jc2 mapping vector --source <left.stick.up|right.stick.left|left.dpad.up|right.a> [--x <n>|--left "
    "<n>|--right <n>] [--y <n>|--up <n>|--down <n>] [--deadzone <n>] [--append] [--readback] [--dry-run]";
constexpr std::string_view button_usage = "usage: jc2 button <source> <target>";

// The usage texts end the same way in both front ends; the session's name more.
std::string usage_of(std::string_view usage, Dialect d, std::string_view session_tail) {
  return d == Dialect::session ? fmt::format("{}{}", usage, session_tail) : std::string(usage);
}

}  // namespace

WordResult<MappingShow> read_mapping_show(Words words, Dialect) {
  return MappingShow{.json = std::ranges::find(words, "--json") != words.end()};
}

WordResult<MappingSet> read_mapping_set(Words words, Dialect) {
  MappingSet s;
  const Flag flags[] = {{"--dry-run", &s.dry_run}, {"--readback", &s.readback}, {"--json", &s.json}};
  const ValueOption values[] = {
      text_option("--imu-priority", s.imu_priority),
      text_option("--left-buttons", s.left_buttons),
      text_option("--right-buttons", s.right_buttons),
      text_option("--left-stick", s.left_stick),
      text_option("--right-stick", s.right_stick),
      text_option("--left-imu", s.left_imu),
      text_option("--right-imu", s.right_imu),
      text_option("--punch-haptic", s.punch_haptic),
      u8_option("--stick-deadzone", "stick-deadzone", s.stick_deadzone),
      u8_option("--stab-sensitivity", "stab-sensitivity", s.stab_sensitivity),
      u8_option("--imu-punch-sensitivity", "stab-sensitivity", s.stab_sensitivity, "--stab-sensitivity"),
      u8_option("--imu-mouse-sensitivity", "imu-mouse-sensitivity", s.imu_mouse_sensitivity),
      u8_option("--punch-combo-window-level", "punch-combo-window-level", s.punch_combo_window_level),
  };
  if (auto r = walk_options(words, flags, values, unknown_as("unknown jc2 mapping set option: ")); !r)
    return std::unexpected(std::move(r.error()));
  return s;
}

std::string bind_text(const pj::BindError& error) {
  using K = pj::BindError::Kind;
  switch (error.kind) {
    case K::refused:
      return error.text;
    case K::value_needs_wheel:
      return "--value is only valid with mouse:wheel targets";
    case K::threshold_needs_wheel_stick:
      return "--threshold is only valid with mouse:wheel stick-direction sources";
    case K::threshold_for_wheel_button:
      return "--threshold is only valid for mouse:wheel stick-direction sources";
    case K::sensitivity_needs_linear:
      return "--sensitivity is only valid with mouse:x/y stick-direction targets";
    case K::deadzone_needs_linear:
      return "--deadzone is only valid with mouse:x/y stick-direction targets";
    case K::linear_sensitivity_and_scale:
      return "linear stick-direction mouse mappings accept --sensitivity or --scale, not both";
    case K::linear_deadzone_and_param:
      return "linear stick-direction mouse mappings accept --deadzone or --param, not both";
    case K::linear_invert:
      return "linear stick-direction mouse mappings compute direction automatically and do not support --invert";
    case K::alias_invert:
      return "directional mouse aliases do not support --invert";
    case K::wheel_invert:
      return "mouse:wheel does not support --invert; use signed --value";
    case K::wheel_value_and_scale:
      return "mouse:wheel accepts --value or --scale, not both";
    case K::wheel_without_value:
      return "mouse:wheel requires --value -127..127";
    case K::wheel_button_param:
      return "mouse:wheel button sources must leave --param unset or 0";
    case K::wheel_stick_without_threshold:
      return "mouse:wheel stick-direction sources require --threshold 5..90";
    case K::imu_stick_deadzone_and_param:
      return "Xbox IMU stick mappings accept --deadzone or --param, not both";
    case K::vector_x_and_sides:
      return "use --x or --left/--right, not both";
    case K::vector_y_and_sides:
      return "use --y or --up/--down, not both";
    case K::vector_left_and_right:
      return "use only one of --left or --right";
    case K::vector_up_and_down:
      return "use only one of --up or --down";
    case K::vector_side_not_positive:
      break;
    case K::vector_needs_kbm:
      return "mouse vector mappings require --target kbm";
    case K::vector_without_component:
      return "mouse vector requires at least one non-zero --x or --y";
    case K::deadzone_out_of_range:
      return "--deadzone must be in the range 5..90";
  }
  using S = pj::BindError::Side;
  const std::string_view side = error.side == S::left    ? "--left"
                                : error.side == S::right ? "--right"
                                : error.side == S::up    ? "--up"
                                                         : "--down";
  return fmt::format("{} magnitude must be greater than 0", side);
}

WordResult<pj::Jc2MappingV7Entry> MappingBind::entry() const {
  auto e = pj::bind_mapping(target, source, to, values);
  if (!e) return refuse(fmt::format("invalid mapping bind: {}", bind_text(e.error())));
  return *e;
}

WordResult<MappingBind> read_mapping_bind(Words words, Dialect d) {
  MappingBind b;
  auto& v = b.values;
  const Flag flags[] = {{"--invert", &v.invert},     {"--append", &b.append}, {"--dry-run", &b.dry_run},
                        {"--readback", &b.readback}, {"--json", &b.json}};
  const ValueOption values[] = {
      text_option("--target", b.target),
      text_option("--source", b.source),
      text_option("--to", b.to),
      i16_option("--scale", "invalid scale: ", v.scale),
      i16_option("--value", "invalid value: ", v.value),
      i16_option("--wheel-delta", "invalid value: ", v.value, "--value"),
      i16_option("--sensitivity", "invalid sensitivity: ", v.sensitivity),
      u8_option("--param", "param", v.param),
      u8_option("--threshold", "threshold", v.threshold),
      u8_option("--deadzone", "deadzone", v.deadzone),
  };
  if (auto r = walk_options(words, flags, values, unknown_as("unknown jc2 mapping bind option: ")); !r)
    return std::unexpected(std::move(r.error()));
  if (b.target.empty() || b.source.empty() || b.to.empty())
    return refuse(usage_of(bind_usage, d, " [--append] [--readback] [--dry-run]"));
  return b;
}

WordResult<std::vector<pj::Jc2MappingV7Entry>> MappingVector::entries() const {
  auto axes = pj::resolve_vector_axes(x, y, left, right, up, down);
  if (!axes) return refuse(fmt::format("invalid mapping vector: {}", bind_text(axes.error())));
  auto added = pj::bind_mouse_vector(target, source, axes->x, axes->y, deadzone);
  if (!added) return refuse(fmt::format("invalid mapping vector: {}", bind_text(added.error())));
  return std::move(*added);
}

WordResult<MappingVector> read_mapping_vector(Words words, Dialect d) {
  MappingVector m;
  const Flag flags[] = {
      {"--append", &m.append}, {"--dry-run", &m.dry_run}, {"--readback", &m.readback}, {"--json", &m.json}};
  // A component is named in its refusal: the session as "invalid x component: {reason}", the
  // daemon as the other numbers of its options.
  const auto component = [d](std::string_view option, std::string_view name, std::optional<std::int16_t>& field) {
    if (d == Dialect::daemon)
      return number_option(option, option, field, [name](std::string_view t) { return parse_i16_option(t, name); });
    return i16_option(option, fmt::format("invalid {} component: ", name), field);
  };
  const ValueOption values[] = {
      text_option("--target", m.target),
      text_option("--source", m.source),
      component("--x", "x", m.x),
      component("--y", "y", m.y),
      component("--left", "left", m.left),
      component("--right", "right", m.right),
      component("--up", "up", m.up),
      component("--down", "down", m.down),
      u8_option("--deadzone", "deadzone", m.deadzone),
  };
  if (auto r = walk_options(words, flags, values, unknown_as("unknown jc2 mapping vector option: ")); !r)
    return std::unexpected(std::move(r.error()));
  if (m.source.empty() || !(m.x || m.y || m.left || m.right || m.up || m.down)) return refuse(std::string(vector_usage));
  return m;
}

WordResult<FileOptions> read_file_options(Words words, FileMode mode, Dialect d) {
  FileOptions f;
  bool have_path = false;
  bool ignored = false;
  std::vector<Flag> flags{{"--json", &f.json}};
  if (mode == FileMode::import) {
    flags.push_back({"--dry-run", &f.dry_run});
    flags.push_back({"--readback", &f.readback});
    // An import always replaces the whole table; the daemon takes the macro import's word too.
    if (d == Dialect::daemon) flags.push_back({"--merge", &ignored});
  }
  if (mode == FileMode::device_rules) flags.push_back({"--for-device", &ignored});
  const ValueOption values[] = {{"--file", "--file", [&](std::string_view v) -> WordResult<void> {
                                   f.path = v;
                                   have_path = true;
                                   return {};
                                 }}};
  const std::string_view unknown = d == Dialect::session ? "unknown mapping file option: " : "unknown file option: ";
  const auto other = [&](std::string_view word) -> WordResult<void> {
    if (is_option_word(word) || have_path) return refuse(fmt::format("{}{}", unknown, word));
    f.path = word;
    have_path = true;
    return {};
  };
  if (auto r = walk_options(words, flags, values, other); !r) return std::unexpected(std::move(r.error()));
  if (!have_path) return refuse("missing --file <path>");
  return f;
}

WordResult<MappingReset> read_mapping_reset(Words words, Dialect d) {
  MappingReset r;
  if (d == Dialect::daemon) {
    r.readback = std::ranges::find(words, "--readback") != words.end();
    return r;
  }
  const Flag flags[] = {{"--readback", &r.readback}, {"--json", &r.json}};
  if (auto w = walk_options(words, flags, {}, unknown_as("unknown option: ")); !w) return std::unexpected(std::move(w.error()));
  return r;
}

WordResult<MappingPreset> read_mapping_preset(Words words, Dialect) {
  MappingPreset p;
  bool named = false;
  const Flag flags[] = {{"--dry-run", &p.dry_run}, {"--readback", &p.readback}, {"--json", &p.json}};
  const auto other = [&](std::string_view word) -> WordResult<void> {
    if (is_option_word(word) || named) return refuse(fmt::format("unknown preset option: {}", word));
    p.name = word;
    named = true;
    return {};
  };
  if (auto r = walk_options(words, flags, {}, other); !r) return std::unexpected(std::move(r.error()));
  if (p.name != "default") return refuse(fmt::format("unknown mapping preset '{}'; valid preset: default", p.name));
  return p;
}

WordResult<SourceSwitchWords> read_source_switch(bool on, Words words, Dialect d) {
  auto [readback, rest] = without_readback(words);
  if (rest.empty()) return refuse(usage_of(switch_usage, d, " [--readback]"));
  SourceSwitchWords s{.on = on, .what = rest[0], .source = std::nullopt, .readback = readback};
  if (rest.size() > 1) s.source = rest[1];
  if (d == Dialect::session) {
    if (s.what == "button" && !s.source) return refuse(std::string(session_button_switch_usage));
    if (!pj::parse_source_switch(s.what))
      return refuse(fmt::format(
          "unknown JC2 source switch '{}'. Use button, left-stick, right-stick, left-imu, or right-imu.", s.what));
  }
  return s;
}

WordResult<void> apply_source_switch(pj::Jc2MappingV7Config& table, const SourceSwitchWords& words, Dialect d) {
  const auto which = pj::parse_source_switch(words.what);
  if (!which)
    return refuse(d == Dialect::daemon
                      ? fmt::format("unknown source switch '{}'", words.what)
                      : fmt::format("unknown JC2 source switch '{}'. Use button, left-stick, right-stick, left-imu, or "
                                    "right-imu.",
                                    words.what));
  const auto source = words.source ? std::optional<std::string_view>(*words.source) : std::nullopt;
  auto set = pj::set_source_switch(table, *which, source, words.on);
  if (set) return {};
  using Kind = pj::SwitchRefusal::Kind;
  switch (set.error().kind) {
    case Kind::missing_source:
      return refuse(d == Dialect::daemon ? std::string("missing button source")
                                         : std::string(session_button_switch_usage));
    case Kind::bad_source:
      return refuse(fmt::format("invalid button source: {}", set.error().text));
    case Kind::not_a_button:
      return refuse(fmt::format("source '{}' is not a JoyCon2 button", set.error().text));
    case Kind::both_sides:
      break;
  }
  return refuse(d == Dialect::daemon ? "button source cannot use side both" : "button source cannot use side 'both'");
}

WordResult<ImuPriorityWords> read_imu_priority(Words words, Dialect d) {
  auto [readback, rest] = without_readback(words);
  if (rest.empty()) return refuse(usage_of(imu_priority_usage, d, " [--readback]"));
  return ImuPriorityWords{.word = rest[0], .readback = readback};
}

WordResult<void> apply_imu_priority(pj::Jc2MappingV7Config& table, const ImuPriorityWords& words) {
  auto priority = pj::parse_imu_priority(words.word);
  if (!priority) return std::unexpected(std::move(priority.error()));
  table.imu_priority = *priority;
  return {};
}

WordResult<pj::Jc2MappingV7Entry> ButtonShortcut::entry(std::string_view mode) const {
  const std::string device = target_device.value_or(std::string(mode));
  auto canonical = pj::normalize_mapping_source(source);
  if (!canonical) return refuse(fmt::format("invalid button source: {}", canonical.error()));
  auto parsed = pj::parse_mapping_target(device, target);
  if (!parsed) return refuse(fmt::format("invalid button target: {}", parsed.error()));
  auto e = pj::parse_source_and_target(device, *canonical, parsed->target, 100, 0,
                                       param.value_or(parsed->trigger ? 255 : 0));
  if (!e) return refuse(fmt::format("invalid button shortcut: {}", e.error()));
  return *e;
}

WordResult<ButtonShortcut> read_button(Words words, Dialect d) {
  if (words.empty()) return refuse(usage_of(fmt::format("{} [--target kbm|nspro|xbox360]", button_usage), d,
                                            " [--append] [--readback] [--dry-run] [--param <n>]"));
  ButtonShortcut b{.source = words[0]};
  bool have_target = false;
  const Flag flags[] = {{"--append", &b.append}, {"--readback", &b.readback}, {"--dry-run", &b.dry_run}};
  const ValueOption values[] = {text_option("--target", b.target_device), u8_option("--param", "param", b.param)};
  const auto other = [&](std::string_view word) -> WordResult<void> {
    if (is_option_word(word)) return refuse(fmt::format("unknown jc2 button option: {}", word));
    if (have_target) return refuse(fmt::format("unexpected jc2 button argument: {}", word));
    b.target = word;
    have_target = true;
    return {};
  };
  if (auto r = walk_options(words.subspan(1), flags, values, other); !r) return std::unexpected(std::move(r.error()));
  if (!have_target) return refuse(usage_of(button_usage, d, " [options]"));
  return b;
}

WordResult<std::string> read_mapping_file_path(Words words) {
  if (words.empty()) return refuse("missing mapping file path");
  if (words[0] == "--file") {
    if (words.size() < 2) return refuse("missing path after --file");
    return words[1];
  }
  if (words[0].starts_with("--file=")) return words[0].substr(7);
  return words[0];
}

LegacyPatchWords read_set_mapping(Words words) {
  using Kind = LegacyPatchWords::Piece::Kind;
  LegacyPatchWords p;
  const auto field = [&p](std::string_view text) -> WordResult<void> {
    if (text.find('=') == std::string_view::npos)
      return refuse(fmt::format("Invalid --field format: '{}'. Expected name=value.", text));
    p.pieces.push_back({Kind::field, std::string(text)});
    return {};
  };
  const auto file = [&p](std::string_view path) -> WordResult<void> {
    p.pieces.push_back({Kind::file, std::string(path)});
    return {};
  };
  const ValueOption values[] = {{.option = "--file", .take = file, .missing = "missing path after --file"},
                                {.option = "--field", .take = field}};
  const auto other = [&](std::string_view word) -> WordResult<void> {
    if (word.find('=') != std::string_view::npos) return field(word);
    return refuse(fmt::format("unknown set-mapping argument: {}", word));
  };
  if (auto r = walk_options(words, {}, values, other); !r) p.fault = std::move(r.error());
  return p;
}

WordResult<std::pair<std::string, json>> field_assignment(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos) return refuse(fmt::format("Invalid --field format: '{}'. Expected name=value.", text));
  std::string name(text.substr(0, eq));
  const std::string_view value = text.substr(eq + 1);
  if (auto u = core::parse_int<std::uint64_t>(value)) return std::pair{std::move(name), json(*u)};
  if (value.starts_with('-'))
    if (auto s = core::parse_int<std::int64_t>(value)) return std::pair{std::move(name), json(*s)};
  return std::pair{std::move(name), json(std::string(value))};
}

void merge_object_into(json& base, const json& patch) {
  if (!base.is_object() || !patch.is_object()) return;
  for (auto it = patch.begin(); it != patch.end(); ++it) base[it.key()] = it.value();
}

asio::awaitable<WordResult<json>> build_legacy_patch(LegacyPatchWords words, PatchFileReader read) {
  json patch = json::object();
  for (const auto& piece : words.pieces) {
    if (piece.kind == LegacyPatchWords::Piece::Kind::field) {
      auto a = field_assignment(piece.text);
      if (!a) co_return std::unexpected(std::move(a.error()));
      patch[a->first] = std::move(a->second);
      continue;
    }
    auto value = co_await read(piece.text);
    if (!value) co_return std::unexpected(std::move(value.error()));
    if (!value->is_object()) co_return refuse(fmt::format("Mapping patch '{}' must be a JSON object", piece.text));
    merge_object_into(patch, *value);
  }
  if (words.fault) co_return refuse(std::move(*words.fault));
  if (patch.empty()) co_return refuse("no mapping patch fields supplied");
  co_return patch;
}

WordResult<pj::Jc2MappingConfig> patched_record(const pj::Jc2MappingConfig& current, const json& patch) {
  json merged = current.to_json_value();
  merge_object_into(merged, patch);
  auto record = pj::Jc2MappingConfig::from_json_value(merged);
  if (!record) return refuse(std::move(record.error().message));
  return std::move(*record);
}

}  // namespace zv::adapter_words
