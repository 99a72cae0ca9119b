#include <zv/adapter_words/macro.hpp>

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include <zv/adapter_words/options.hpp>

namespace zv::adapter_words {

namespace om = zv::protocol::ondrel_macro;

namespace {

constexpr std::string_view set_value_options[] = {"--trigger", "--tap",     "--target",   "--on",       "--tap-ms",
                                                  "--gap-ms",  "--hold-ms", "--deadzone", "--threshold"};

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
  const bool session = d == Dialect::session;
  om::MacroSetFields f;
  bool have_name = false;
  bool have_trigger = false;
  const Flag flags[] = {{"--passthrough", &f.passthrough}, {"--dry-run", &f.dry_run}, {"--readback", &f.readback}};
  std::vector<ValueOption> values;
  for (const std::string_view option : set_value_options)
    values.push_back({.option = option, .take = [&f, &have_trigger, option, d](std::string_view v) {
      have_trigger = have_trigger || option == "--trigger";
      return take_set_value(f, option, v, d);
    }});
  // The session's last --trigger forgets the trigger given before it.
  if (session)
    values.front().at_end = [&]() -> WordResult<void> {
      have_trigger = false;
      f.trigger.clear();
      return {};
    };
  const auto other = [&](std::string_view w) -> WordResult<void> {
    if (is_option_word(w)) return std::unexpected(fmt::format("unknown macro set option: {}", w));
    if (have_name) return std::unexpected(fmt::format("unexpected macro set argument: {}", w));
    f.name = w;
    have_name = true;
    return {};
  };
  if (auto r = walk_options(words, flags, values, other, session ? &requires_a_value : &missing_value_after); !r)
    return std::unexpected(std::move(r.error()));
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
  // The first --file names the file, wherever it is.
  bool named = false;
  const ValueOption path[] = {{.option = "--file",
                               .take = [&](std::string_view v) -> WordResult<void> {
                                 if (!named) file.path = v;
                                 named = true;
                                 return {};
                               },
                               .at_end = [&]() -> WordResult<void> {
                                 if (named) return {};
                                 return std::unexpected(std::string("--file requires a path"));
                               }}};
  const auto other = [](std::string_view) -> WordResult<void> { return {}; };
  if (auto r = walk_options(words, {}, path, other); !r) return std::unexpected(std::move(r.error()));
  if (named) return file;
  const auto bare = std::ranges::find_if(words, [](const std::string& w) { return !w.starts_with("--"); });
  if (bare == words.end())
    return std::unexpected(std::string("usage: macro <import|export|diff|validate> --file <path>"));
  file.path = *bare;
  return file;
}

MacroReset read_macro_reset(Words words) { return MacroReset{.readback = has_word(words, "--readback")}; }

}  // namespace zv::adapter_words
