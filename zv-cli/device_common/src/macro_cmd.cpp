#include <zv/cli/device_common/macro_cmd.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_value.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/adapter_words/macro.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>

namespace zv::cli::commands::device_common {

namespace out = zv::cli::app::output;
using nlohmann::json;

namespace {

// Macro files are small; a bigger file is no macro file.
constexpr std::size_t max_file_size = 4 * 1024 * 1024;

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::expected<Config, std::string> load_macro_config_file(const std::filesystem::path& path) {
  auto text = platform::files::read_regular_file_bounded(path, max_file_size);
  if (!text)
    return std::unexpected(text.error().too_large ? std::string("file too large")
                                                  : platform::files::read_failure_reason(text.error()));
  if (!core::json::is_valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  auto doc = core::json::parse(*text);
  if (!doc) return std::unexpected(core::json::message(doc.error()));
  auto config = Config::from_document(*doc);
  if (!config) return std::unexpected(config.error().message);
  return std::move(*config);
}

std::expected<void, std::string> write_macro_config_json(const std::filesystem::path& path, const Config& config) {
  // Replaced whole: an export cut short never leaves a half-written macro file behind.
  auto written = platform::files::write_shared_file_in_folders(path, config.serialize() + "\n");
  if (!written) return std::unexpected(system_text(written.error().error));
  return {};
}

std::string read_failure_text(const std::string& path, std::string_view error) {
  return fmt::format("Failed to read '{}': {}", core::escape_controls(path), error);
}

std::string write_failure_text(const std::string& path, std::string_view error) {
  return fmt::format("Failed to write '{}': {}", core::escape_controls(path), error);
}

std::string exported_text(const std::string& path) {
  return fmt::format("Ondrel macro config exported to '{}'.", core::escape_controls(path));
}

std::expected<Config, std::string> finalize_and_validate(Config config) {
  config.finalize();
  if (auto valid = config.validate(); !valid) return std::unexpected(valid.error().message());
  return config;
}

int validate_macro_file(const std::string& file, const out::Sink& sink) {
  auto config = load_macro_config_file(file);
  if (!config) {
    print_red_line(read_failure_text(file, config.error()));
    return 2;
  }
  auto valid = finalize_and_validate(std::move(*config));
  if (!valid) {
    print_macro_error(valid.error(), sink);
    return 2;
  }
  if (sink.json()) {
    nlohmann::ordered_json o;
    o["file"] = file;
    o["result"] = "ok";
    // A path that is not UTF-8 shows its bad bytes as U+FFFD.
    out::write_json_stdout(o.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } else {
    sink.print_green("Ondrel macro JSON is valid.");
  }
  return 0;
}

namespace {

// A trigger's source as `macro set` takes it, with its option when one was given.
std::string as_typed(const om::TriggerSourceText& t) {
  using O = om::TriggerSourceText::Option;
  if (t.option == O::none || t.value == 0) return t.source;
  return fmt::format("{} {} {}", t.source, t.option == O::deadzone ? "--deadzone" : "--threshold", t.value);
}

}  // namespace

std::string format_trigger(const Trigger& t) {
  if (auto s = om::format_jc2_trigger_source(t)) return as_typed(*s);
  if (auto s = om::format_pad_trigger_source(t)) return as_typed(*s);
  using T = om::OndrelMacroTriggerType;
  switch (t.trigger_type) {
    case T::keyboard_key:
      return fmt::format("key:0x{:02x}", t.trigger_id);
    case T::keyboard_modifier:
      return fmt::format("mod:0x{:02x}", t.trigger_id);
    case T::mouse_button:
      return fmt::format("mouse:0x{:02x}", t.trigger_id);
    case T::jc2_button:
      return fmt::format("jc2.button:0x{:04x}", t.trigger_id);
    case T::jc2_stick_dir:
      return fmt::format("jc2.stick:0x{:04x}:{}", t.trigger_id, t.reserved);
    case T::nspro_button:
      return fmt::format("nspro.button:0x{:04x}", t.trigger_id);
    case T::nspro_stick_dir:
      return fmt::format("nspro.stick:0x{:04x}:{}", t.trigger_id, t.reserved);
    case T::xbox_button:
      return fmt::format("xbox.button:0x{:04x}", t.trigger_id);
    case T::xbox_trigger:
      return fmt::format("xbox.trigger:0x{:04x}:{}", t.trigger_id, t.reserved);
    case T::xbox_stick_dir:
      return fmt::format("xbox.stick:0x{:04x}:{}", t.trigger_id, t.reserved);
  }
  return fmt::format("0x{:02x}:0x{:04x}", static_cast<unsigned>(t.trigger_type), t.trigger_id);
}

std::vector<std::vector<std::string>> macro_table_rows(const Config& config) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& t : config.triggers)
    rows.push_back({std::to_string(t.macro_id), std::string(om::name(t.target_device)), format_trigger(t),
                    std::to_string(static_cast<unsigned>(t.activator)), std::to_string(t.frame_count) + " frames"});
  return rows;
}

void print_macro_table(const out::Sink& sink, const Config& config) {
  sink.print_table({"Macro ID", "Target", "Trigger", "Activator", "Timeline"}, macro_table_rows(config));
}

void print_macro_summary(const out::Sink& gates, const Config& config) {
  gates.print_cyan("Ondrel macro v0.12 config");
  gates.print_dim(fmt::format("  triggers={} frames={} total_len={} crc32=0x{:08x}", config.triggers.size(),
                              config.frames.size(), config.total_len, config.crc32));
  print_macro_table(gates, config);
}

void print_macro_config(const out::Sink& sink, const Config& config) {
  if (sink.json())
    out::write_json_stdout(config.serialize());
  else
    print_macro_summary(sink, config);
}

std::string triggers_json(const Config& config) {
  // The configuration's own writer keeps the record order of each trigger's members.
  auto whole = nlohmann::ordered_json::parse(config.serialize());
  return whole["triggers"].dump(2);
}

void print_macro_error(std::string_view message, const out::Sink& sink) {
  if (sink.json()) {
    nlohmann::ordered_json o;
    o["error"] = std::string(message);
    out::write_json_stdout(o.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return;
  }
  print_red_line(message);
}

void print_red_line(std::string_view message) { out::write_line_stderr(out::red(message)); }

int device_failure_status(const device_ondrel::OndrelDeviceError& e) {
  using K = device_ondrel::OndrelDeviceError::Kind;
  if (e.kind == K::Rejected) return 1;
  if (e.kind == K::Timeout) return 5;
  return 2;
}

int report_device_failure(std::string_view action, std::string_view error, const device_ondrel::OndrelDeviceError& e,
                          const out::Sink& sink) {
  if (sink.json()) {
    nlohmann::ordered_json o;
    o["action"] = std::string(action);
    o["error"] = std::string(error);
    out::write_json_stdout(o.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  } else {
    print_red_line(fmt::format("Ondrel {} failed: {}", action, error));
  }
  return device_failure_status(e);
}

std::expected<Config, std::string> apply_macro_set(const om::MacroSpec& spec) {
  auto config = om::build_macro_config(spec, om::DeadzoneTriggers::jc2_sticks);
  if (!config) return std::unexpected(adapter_words::macro_spec_text(config.error()));
  return std::move(*config);
}

const Trigger* find_macro(const Config& config, std::string_view name) {
  auto first_with = [&](std::uint16_t id) -> const Trigger* {
    auto it = std::find_if(config.triggers.begin(), config.triggers.end(),
                           [id](const Trigger& t) { return t.macro_id == id; });
    return it == config.triggers.end() ? nullptr : &*it;
  };
  if (const Trigger* t = first_with(om::macro_id_from_name(name))) return t;
  return first_with(om::macro_id_hash(name));
}

std::vector<std::uint16_t> split_parse_tokens(std::string_view text) {
  std::vector<std::uint16_t> out;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (!piece.empty() && piece.size() <= 5 &&
        std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      const unsigned long v = std::stoul(std::string(piece));
      if (v <= 65535) out.push_back(static_cast<std::uint16_t>(v));
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

bool firmware_supports_macros(std::string_view version) {
  const auto n = split_parse_tokens(version);
  return n.size() >= 2 && (n[0] != 0 || n[1] >= 12);
}

// ---- MacroNames ---------------------------------------------------------------------------------

MacroNames MacroNames::load(std::string adapter) {
  MacroNames names;
  names.adapter_ = std::move(adapter);
  auto dir = platform::folders::config_dir();
  if (!dir) return names;
  names.file_ = *dir / "zentravoke" / "macro-names.json";
  auto text = platform::files::read_regular_file_bounded(names.file_, max_file_size);
  if (!text) return names;
  auto doc = json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc.contains(names.adapter_) || !doc[names.adapter_].is_object()) return names;
  for (const auto& [id, name] : doc[names.adapter_].items()) {
    const auto n = split_parse_tokens(id);
    if (n.size() == 1 && std::to_string(n[0]) == id && name.is_string())
      names.names_.emplace_back(n[0], name.get<std::string>());
  }
  return names;
}

std::optional<std::string> MacroNames::collision(const Config& current, const std::string& name) const {
  const std::uint16_t id = om::macro_id_hash(name);
  const bool held = std::any_of(current.triggers.begin(), current.triggers.end(),
                                [id](const Trigger& t) { return t.macro_id == id; });
  if (!held) return std::nullopt;
  for (const auto& [known, other] : names_)
    if (known == id && other != name)
      return fmt::format(
          "macro name '{}' has the same macro_id {} as the macro '{}' on this Ondrel; choose another name "
          "(or reset or import the macros to replace it)",
          name, id, other);
  return std::nullopt;
}

void MacroNames::after_write(const Config& written, const std::optional<std::string>& name,
                             const std::vector<std::uint16_t>& replaced) {
  std::erase_if(names_, [&](const auto& entry) {
    const bool kept = std::any_of(written.triggers.begin(), written.triggers.end(),
                                  [&](const Trigger& t) { return t.macro_id == entry.first; });
    return !kept || std::find(replaced.begin(), replaced.end(), entry.first) != replaced.end();
  });
  if (name) {
    const std::uint16_t id = om::macro_id_hash(*name);
    std::erase_if(names_, [id](const auto& entry) { return entry.first == id; });
    names_.emplace_back(id, *name);
  }
}

void MacroNames::forget_all() { names_.clear(); }

void MacroNames::save() const {
  if (file_.empty()) return;
  json doc = json::object();
  auto text = platform::files::read_regular_file_bounded(file_, max_file_size);
  if (!text && names_.empty()) return;  // nothing recorded, nothing to forget
  if (text) {
    auto old = json::parse(*text, nullptr, false);
    if (old.is_object()) doc = std::move(old);
  }
  json mine = json::object();
  for (const auto& [id, name] : names_) mine[std::to_string(id)] = name;
  if (mine.empty())
    doc.erase(adapter_);
  else
    doc[adapter_] = std::move(mine);
  if (!platform::folders::create_private_dirs(file_.parent_path())) return;
  (void)platform::files::write_private_file_atomic(file_, doc.dump(2) + "\n");
}

}  // namespace zv::cli::commands::device_common
