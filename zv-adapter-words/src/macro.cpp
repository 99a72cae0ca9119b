#include <zv/adapter_words/macro.hpp>

#include <algorithm>
#include <optional>

#include <fmt/format.h>


namespace zv::adapter_words {

namespace om = zv::protocol::ondrel_macro;

namespace {

constexpr std::string_view set_value_options[] = {"--trigger", "--tap",     "--target",   "--on",       "--tap-ms",
                                                  "--gap-ms",  "--hold-ms", "--deadzone", "--threshold"};

bool takes_value(std::string_view option) {
  return std::ranges::find(set_value_options, option) != std::end(set_value_options);
}

bool has_word(Words words, std::string_view word) { return std::ranges::find(words, word) != words.end(); }

// The daemon's times: an optional "+" and digits up to 65535.
WordResult<std::uint16_t> daemon_time(std::string_view option, std::string_view value) {
  auto n = parse_u16(value);
  if (!n || value.starts_with('-')) return std::unexpected(fmt::format("{} must be an integer", option));
  return n;
}

// One value option of `macro set` into its field.
WordResult<void> take_set_value(om::MacroSetFields& f, std::string_view option, std::string_view value, Dialect d) {
  if (option == "--trigger") {
    f.trigger = value;
  } else if (option == "--tap") {
    f.tap.emplace_back(value);
  } else if (option == "--target") {
    f.target = value;
  } else if (option == "--on") {
    f.on = value;
  } else if (option == "--deadzone" || option == "--threshold") {
    auto n = d == Dialect::session ? parse_u8(value) : parse_u8_option(value, option.substr(2));
    if (!n) return std::unexpected(std::move(n.error()));
    (option == "--deadzone" ? f.deadzone : f.threshold) = *n;
  } else {
    auto n = d == Dialect::session ? parse_u16(value) : daemon_time(option, value);
    if (!n) return std::unexpected(std::move(n.error()));
    (option == "--tap-ms" ? f.tap_ms : option == "--gap-ms" ? f.gap_ms : f.hold_ms) = *n;
  }
  return {};
}

}  // namespace

WordResult<om::MacroSetFields> read_macro_set(Words words, Dialect d) {
  om::MacroSetFields f;
  bool have_name = false;
  bool have_trigger = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    std::optional<std::string_view> option, value;
    if (takes_value(w)) {
      if (i + 1 >= words.size()) {
        if (d == Dialect::daemon) return std::unexpected(fmt::format("missing value after {}", w));
        // The session's last --trigger forgets the trigger given before it.
        if (w != "--trigger") return std::unexpected(fmt::format("{} requires a value", w));
        have_trigger = false;
        f.trigger.clear();
        continue;
      }
      option = w, value = words[++i];
    } else if (const auto eq = w.find('=');
               w.starts_with("--") && eq != std::string_view::npos && takes_value(w.substr(0, eq))) {
      option = w.substr(0, eq), value = w.substr(eq + 1);
    }
    if (option) {
      if (auto taken = take_set_value(f, *option, *value, d); !taken) return std::unexpected(std::move(taken.error()));
      have_trigger = have_trigger || *option == "--trigger";
    } else if (w == "--passthrough") {
      f.passthrough = true;
    } else if (w == "--dry-run") {
      f.dry_run = true;
    } else if (w == "--readback") {
      f.readback = true;
    } else if (w.starts_with("--")) {
      return std::unexpected(fmt::format("unknown macro set option: {}", w));
    } else if (!have_name) {
      f.name = w;
      have_name = true;
    } else {
      return std::unexpected(fmt::format("unexpected macro set argument: {}", w));
    }
  }
  if (!have_name) return std::unexpected(std::string("usage: macro set <name> --trigger <native> --tap <native>"));
  if (!have_trigger) return std::unexpected(std::string("macro set requires --trigger <native>"));
  return f;
}

std::string macro_spec_text(const om::MacroSpecError& error) {
  using K = om::MacroSpecError::Kind;
  switch (error.kind) {
    case K::refused:
      return error.text;
    case K::without_tap:
      return "macro set requires at least one --tap <native>";
    case K::deadzone_needs_jc2_stick:
      return "--deadzone only applies to JoyCon2 stick-direction triggers";
    case K::deadzone_needs_stick:
      return "--deadzone only applies to stick-direction triggers";
    case K::threshold_needs_xbox_trigger:
      return "--threshold only applies to Xbox LT/RT trigger sources";
    case K::deadzone_out_of_range:
      break;
  }
  return "--deadzone must be in the range 5..90";
}

WordResult<om::OndrelMacroV1Config> build_macro_set(const om::MacroSetFields& fields, Dialect d) {
  auto config = om::build_macro_config(
      fields, d == Dialect::session ? om::DeadzoneTriggers::jc2_sticks : om::DeadzoneTriggers::any_sticks);
  if (!config) return std::unexpected(macro_spec_text(config.error()));
  return std::move(*config);
}

WordResult<MacroFile> read_macro_file(Words words, FileMode mode, Dialect d) {
  MacroFile file;
  if (d == Dialect::daemon) {
    auto options = read_file_options(words, mode, d);
    if (!options) return std::unexpected(std::move(options.error()));
    static_cast<FileOptions&>(file) = std::move(*options);
  }
  if (mode == FileMode::import) {
    file.dry_run = has_word(words, "--dry-run");
    file.readback = has_word(words, "--readback");
    file.merge = has_word(words, "--merge");
  }
  if (d == Dialect::daemon) return file;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--file") {
      if (i + 1 >= words.size()) return std::unexpected(std::string("--file requires a path"));
      file.path = words[i + 1];
      return file;
    }
    if (words[i].starts_with("--file=")) {
      file.path = words[i].substr(7);
      return file;
    }
  }
  const auto bare = std::ranges::find_if(words, [](const std::string& w) { return !w.starts_with("--"); });
  if (bare == words.end())
    return std::unexpected(std::string("usage: macro <import|export|diff|validate> --file <path>"));
  file.path = *bare;
  return file;
}

MacroReset read_macro_reset(Words words) { return MacroReset{.readback = has_word(words, "--readback")}; }

}  // namespace zv::adapter_words
