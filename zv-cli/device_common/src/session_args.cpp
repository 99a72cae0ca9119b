#include <zv/cli/device_common/session_args.hpp>

#include <algorithm>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/device_common/shared.hpp>
#include <zv/cli/jc2/imu_edits.hpp>
#include <zv/core/json.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::ble::session {
namespace pj = zv::protocol::jc2;
using jc2::parse_i16;

namespace {

bool any_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Walks the words; `on_value` gets (option name, value) for value options, `on_flag` the flag.
// `is_value`/`is_flag` say which names the grammar knows. Used by the parsers whose unknown
// words are reported with the whole word and whose missing values read "missing value after".
struct OptionScan {
  std::function<bool(std::string_view)> is_value;
  std::function<bool(std::string_view)> is_flag;
  std::function<std::string(std::string_view)> missing_name;  // the option a missing value names
  std::string unknown_prefix;                                  // "unknown jc2 mapping set option: "
};

ArgResult<void> scan_options(Words words, const OptionScan& scan,
                             const std::function<ArgResult<void>(std::string_view, std::string_view)>& on_value,
                             const std::function<void(std::string_view)>& on_flag) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (scan.is_flag(word)) {
      on_flag(word);
      continue;
    }
    if (scan.is_value(word)) {
      if (i + 1 >= words.size()) return std::unexpected("missing value after " + scan.missing_name(word));
      auto r = on_value(word, words[++i]);
      if (!r) return r;
      continue;
    }
    const auto eq = word.find('=');
    if (word.starts_with("--") && eq != std::string_view::npos && scan.is_value(word.substr(0, eq))) {
      auto r = on_value(word.substr(0, eq), word.substr(eq + 1));
      if (!r) return r;
      continue;
    }
    return std::unexpected(scan.unknown_prefix + std::string(word));
  }
  return {};
}

template <class T>
ArgResult<T> with_prefix(ArgResult<T> r, std::string_view prefix) {
  if (!r) return std::unexpected(std::string(prefix) + r.error());
  return r;
}

template <class T>
ArgResult<void> store(std::optional<T>& field, ArgResult<T> value) {
  if (!value) return std::unexpected(value.error());
  field = *value;
  return {};
}

}  // namespace

ArgResult<bool> parse_enable_switch(std::string_view text, std::string_view name) {
  return jc2::parse_enable_switch(text, name, true);
}

ArgResult<SessionMappingSetArgs> parse_mapping_set_args(Words words) {
  SessionMappingSetArgs a;
  const auto text_field = [&a](std::string_view name) -> std::optional<std::string>* {
    if (name == "--imu-priority") return &a.imu_priority;
    if (name == "--left-buttons") return &a.left_buttons;
    if (name == "--right-buttons") return &a.right_buttons;
    if (name == "--left-stick") return &a.left_stick;
    if (name == "--right-stick") return &a.right_stick;
    if (name == "--left-imu") return &a.left_imu;
    if (name == "--right-imu") return &a.right_imu;
    if (name == "--punch-haptic") return &a.punch_haptic;
    return nullptr;
  };
  const auto u8_field = [&a](std::string_view name) -> std::pair<std::optional<std::uint8_t>*, std::string_view> {
    if (name == "--stick-deadzone") return {&a.stick_deadzone, "stick-deadzone"};
    if (name == "--stab-sensitivity" || name == "--imu-punch-sensitivity") return {&a.stab_sensitivity, "stab-sensitivity"};
    if (name == "--imu-mouse-sensitivity") return {&a.imu_mouse_sensitivity, "imu-mouse-sensitivity"};
    if (name == "--punch-combo-window-level") return {&a.punch_combo_window_level, "punch-combo-window-level"};
    return {nullptr, {}};
  };
  OptionScan scan{
      [&](std::string_view n) { return text_field(n) != nullptr || u8_field(n).first != nullptr; },
      [](std::string_view n) { return any_of(n, {"--dry-run", "--readback", "--json"}); },
      [](std::string_view n) { return std::string(n == "--imu-punch-sensitivity" ? "--stab-sensitivity" : n); },
      "unknown jc2 mapping set option: "};
  auto done = scan_options(
      words, scan,
      [&](std::string_view name, std::string_view value) -> ArgResult<void> {
        if (auto* t = text_field(name)) {
          *t = std::string(value);
          return {};
        }
        auto [field, label] = u8_field(name);
        return store(*field, parse_u8_option(value, label));
      },
      [&](std::string_view flag) {
        (flag == "--dry-run" ? a.dry_run : flag == "--readback" ? a.readback : a.json) = true;
      });
  if (!done) return std::unexpected(done.error());
  return a;
}

ArgResult<void> apply_mapping_settings(pj::Jc2MappingV7Config& c, const SessionMappingSetArgs& a, bool accept_yes_no) {
  return pj::apply_mapping_settings(c, a, accept_yes_no ? pj::yes_no_setting_words : pj::plain_setting_words);
}

ArgResult<SessionMappingBindArgs> parse_mapping_bind_args(Words words) {
  SessionMappingBindArgs a;
  OptionScan scan{
      [](std::string_view n) {
        return any_of(n, {"--target", "--source", "--to", "--scale", "--value", "--wheel-delta", "--sensitivity",
                          "--param", "--threshold", "--deadzone"});
      },
      [](std::string_view n) { return any_of(n, {"--invert", "--append", "--dry-run", "--readback", "--json"}); },
      [](std::string_view n) { return std::string(n == "--wheel-delta" ? "--value" : n); },
      "unknown jc2 mapping bind option: "};
  auto done = scan_options(
      words, scan,
      [&](std::string_view n, std::string_view v) -> ArgResult<void> {
        if (n == "--target") a.target = v;
        else if (n == "--source") a.source = v;
        else if (n == "--to") a.to = v;
        else if (n == "--scale") return store(a.scale, with_prefix(parse_i16(v), "invalid scale: "));
        else if (n == "--value" || n == "--wheel-delta") return store(a.value, with_prefix(parse_i16(v), "invalid value: "));
        else if (n == "--sensitivity")
          return store(a.sensitivity, with_prefix(parse_i16(v), "invalid sensitivity: "));
        else if (n == "--param") return store(a.param, parse_u8_option(v, "param"));
        else if (n == "--threshold") return store(a.threshold, parse_u8_option(v, "threshold"));
        else return store(a.deadzone, parse_u8_option(v, "deadzone"));
        return {};
      },
      [&](std::string_view f) {
        (f == "--invert"     ? a.invert
         : f == "--append"   ? a.append
         : f == "--dry-run"  ? a.dry_run
         : f == "--readback" ? a.readback
                             : a.json) = true;
      });
  if (!done) return std::unexpected(done.error());
  if (a.target.empty() || a.source.empty() || a.to.empty())
    return std::unexpected(std::string(
        "usage: jc2 mapping bind --target <kbm|nspro|xbox360> --source <source> --to <target> [--sensitivity "
        "<n>|--scale <n>] [--deadzone <n>] [--value <n>] [--threshold <n>] [--append] [--readback] [--dry-run]"));
  return a;
}

ArgResult<SessionMappingVectorArgs> parse_mapping_vector_args(Words words) {
  SessionMappingVectorArgs a;
  const auto component = [&a](std::string_view n) -> std::optional<std::int16_t>* {
    if (n == "--x") return &a.x;
    if (n == "--y") return &a.y;
    if (n == "--left") return &a.left;
    if (n == "--right") return &a.right;
    if (n == "--up") return &a.up;
    if (n == "--down") return &a.down;
    return nullptr;
  };
  OptionScan scan{
      [&](std::string_view n) { return any_of(n, {"--target", "--source", "--deadzone"}) || component(n) != nullptr; },
      [](std::string_view n) { return any_of(n, {"--append", "--dry-run", "--readback", "--json"}); },
      [](std::string_view n) { return std::string(n); }, "unknown jc2 mapping vector option: "};
  auto done = scan_options(
      words, scan,
      [&](std::string_view n, std::string_view v) -> ArgResult<void> {
        if (n == "--target") a.target = v;
        else if (n == "--source") a.source = v;
        else if (n == "--deadzone") return store(a.deadzone, parse_u8_option(v, "deadzone"));
        else return store(*component(n), with_prefix(parse_i16(v), fmt::format("invalid {} component: ", n.substr(2))));
        return {};
      },
      [&](std::string_view f) {
        (f == "--append" ? a.append : f == "--dry-run" ? a.dry_run : f == "--readback" ? a.readback : a.json) = true;
      });
  if (!done) return std::unexpected(done.error());
  if (a.source.empty() || !(a.x || a.y || a.left || a.right || a.up || a.down))
    return std::unexpected(std::string(
        "usage: jc2 mapping vector --source <left.stick.up|right.stick.left|left.dpad.up|right.a> [--x <n>|--left "
        "<n>|--right <n>] [--y <n>|--up <n>|--down <n>] [--deadzone <n>] [--append] [--readback] [--dry-run]"));
  return a;
}

ArgResult<SessionButtonArgs> parse_jc2_button_args(Words words) {
  if (words.empty())
    return std::unexpected(std::string(
        "usage: jc2 button <source> <target> [--target kbm|nspro|xbox360] [--append] [--readback] [--dry-run] "
        "[--param <n>]"));
  SessionButtonArgs a;
  a.source = words[0];
  bool have_target = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "--target" || w == "--param") {
      if (i + 1 >= words.size()) return std::unexpected(fmt::format("missing value after {}", w));
      const std::string_view v = words[++i];
      if (w == "--target") a.target_device = std::string(v);
      else if (auto r = store(a.param, parse_u8_option(v, "param")); !r) return std::unexpected(r.error());
    } else if (w.starts_with("--target=")) {
      a.target_device = std::string(w.substr(9));
    } else if (w.starts_with("--param=")) {
      if (auto r = store(a.param, parse_u8_option(w.substr(8), "param")); !r) return std::unexpected(r.error());
    } else if (w == "--append") {
      a.append = true;
    } else if (w == "--readback") {
      a.readback = true;
    } else if (w == "--dry-run") {
      a.dry_run = true;
    } else if (w.starts_with("--")) {
      return std::unexpected(fmt::format("unknown jc2 button option: {}", w));
    } else if (!have_target) {
      a.target = w;
      have_target = true;
    } else {
      return std::unexpected(fmt::format("unexpected jc2 button argument: {}", w));
    }
  }
  if (!have_target || a.target.empty()) return std::unexpected(std::string("usage: jc2 button <source> <target> [options]"));
  return a;
}

namespace {
bool is_option_word(std::string_view w) { return w.size() >= 2 && w.starts_with("--"); }
}  // namespace

ArgResult<SessionPresetArgs> parse_mapping_preset_args(Words words) {
  SessionPresetArgs a;
  bool named = false;
  for (const auto& w : words) {
    if (w == "--json") a.json = true;
    else if (w == "--dry-run") a.dry_run = true;
    else if (w == "--readback") a.readback = true;
    else if (!is_option_word(w) && !named) {
      a.name = w;
      named = true;
    } else {
      return std::unexpected("unknown preset option: " + w);
    }
  }
  return a;
}

ArgResult<SessionReadbackFlags> parse_readback_json_flags(Words words) {
  SessionReadbackFlags a;
  for (const auto& w : words) {
    if (w == "--readback") a.readback = true;
    else if (w == "--json") a.json = true;
    else return std::unexpected("unknown option: " + w);
  }
  return a;
}

ArgResult<SessionMappingFileArgs> parse_mapping_file_arg(Words words, bool allow_write_flags) {
  SessionMappingFileArgs a;
  bool have_path = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--file") {
      if (i + 1 >= words.size()) return std::unexpected(std::string("missing value after --file"));
      a.path = words[++i];
      have_path = true;
    } else if (w.starts_with("--file=")) {
      a.path = w.substr(7);
      have_path = true;
    } else if (w == "--json") {
      a.json = true;
    } else if (allow_write_flags && w == "--dry-run") {
      a.dry_run = true;
    } else if (allow_write_flags && w == "--readback") {
      a.readback = true;
    } else if (!is_option_word(w) && !have_path) {
      a.path = w;
      have_path = true;
    } else {
      return std::unexpected("unknown mapping file option: " + w);
    }
  }
  if (!have_path) return std::unexpected(std::string("missing --file <path>"));
  return a;
}

ArgResult<nlohmann::json> read_json_list_file(const std::string& path) {
  auto text = jc2::read_text_file(path);
  if (!text) return std::unexpected(text.error());
  return jc2::parse_json_text(path, *text);
}

ArgResult<void> parse_field_assignment(MappingPatch& patch, std::string_view text) {
  auto value = jc2::field_assignment(text);
  if (!value) return std::unexpected(value.error());
  if (!patch.is_object()) patch = nlohmann::json::object();
  patch[value->first] = std::move(value->second);
  return {};
}

ArgResult<void> merge_patch_file(MappingPatch& patch, const std::string& path) {
  auto value = read_json_list_file(path);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected(fmt::format("Mapping patch '{}' must be a JSON object", path));
  if (!patch.is_object()) patch = nlohmann::json::object();
  for (auto& [k, v] : value->items()) patch[k] = v;
  return {};
}

ArgResult<MappingPatch> parse_set_mapping_args(Words words) {
  MappingPatch patch = nlohmann::json::object();
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    ArgResult<void> r;
    if (w == "--file") {
      if (i + 1 >= words.size()) return std::unexpected(std::string("missing path after --file"));
      r = merge_patch_file(patch, words[++i]);
    } else if (w.starts_with("--file=")) {
      r = merge_patch_file(patch, w.substr(7));
    } else if (w == "--field") {
      if (i + 1 >= words.size()) return std::unexpected(std::string("missing value after --field"));
      r = parse_field_assignment(patch, words[++i]);
    } else if (w.starts_with("--field=")) {
      r = parse_field_assignment(patch, std::string_view(w).substr(8));
    } else if (w.find('=') != std::string::npos) {
      r = parse_field_assignment(patch, w);
    } else {
      return std::unexpected("unknown set-mapping argument: " + w);
    }
    if (!r) return std::unexpected(r.error());
  }
  if (patch.empty()) return std::unexpected(std::string("no mapping patch fields supplied"));
  return patch;
}

}  // namespace zv::cli::commands::ble::session
