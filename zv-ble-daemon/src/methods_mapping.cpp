// `peripheral.jc2 mapping …` and the `button` shortcut: the adapter's v7 mapping table shown,
// edited (set, bind, vector), reset, compared with, exported to and imported from files, and
// validated. Every edit holds the exchange lock from its read to its write.
#include "methods_mapping.hpp"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include <zv/core/number.hpp>
#include <zv/core/text.hpp>
#include <zv/protocol/jc2_grammar.hpp>
#include <zv/protocol/jc2_mapping_settings.hpp>

#include "client_file.hpp"
#include "jc2_table.hpp"
#include "options.hpp"

namespace zv::ble_daemon::methods {
namespace {

namespace jc2 = zv::protocol::jc2;
using jc2_table::V7;
using nlohmann::json;
using rpc::RpcError;


json short_reply(std::string action) {
  json r = json::object();
  r["ok"] = true;
  r["action"] = std::move(action);
  return r;
}

// Writes the edited table, or shows it on a dry run; with readback shows the table read again.
asio::awaitable<Result> finish_edit(const PeripheralHandle& p, V7 table, const std::string& action, bool dry_run,
                                    bool readback, std::chrono::milliseconds timeout) {
  table.finalize();
  if (dry_run) co_return jc2_table::mapping_reply(action + "_dry_run", table);
  auto written = co_await jc2_table::write_v7(p, table, timeout);
  if (!written) co_return std::unexpected(written.error());
  if (!readback) co_return short_reply(action);
  auto again = co_await jc2_table::read_v7(p, timeout);
  if (!again) co_return std::unexpected(again.error());
  co_return jc2_table::mapping_reply(action + "_readback", *again);
}

// --- Options -------------------------------------------------------------------------------

struct SetOptions {
  std::optional<std::string> imu_priority, left_buttons, right_buttons, punch_haptic;
  std::optional<std::string> switches[4];  // left-stick, right-stick, left-imu, right-imu
  std::optional<std::uint8_t> stick_deadzone, stab, mouse, combo;
  bool dry_run = false, readback = false;
};
constexpr std::string_view switch_names[4] = {"left-stick", "right-stick", "left-imu", "right-imu"};

std::expected<SetOptions, RpcError> parse_set_options(const std::vector<std::string>& w) {
  SetOptions o;
  for (std::size_t i = 0; i < w.size(); ++i) {
    auto text = [&](std::string_view opt, std::optional<std::string>& into) -> std::optional<std::expected<void, RpcError>> {
      auto v = options::value_option(w, i, opt);
      if (!v) return std::nullopt;
      if (!*v) return std::unexpected(v->error());
      into = **v;
      return std::expected<void, RpcError>{};
    };
    auto number = [&](std::string_view opt, std::string_view name, std::optional<std::uint8_t>& into,
                      std::string_view missing) -> std::optional<std::expected<void, RpcError>> {
      auto v = options::value_option(w, i, opt);
      if (!v) return std::nullopt;
      if (!*v) return std::unexpected(RpcError::invalid_params("missing value after " + std::string(missing)));
      auto n = options::parse_u8_option(**v, name);
      if (!n) return std::unexpected(n.error());
      into = *n;
      return std::expected<void, RpcError>{};
    };
    std::optional<std::expected<void, RpcError>> r;
    if (!(r = text("--imu-priority", o.imu_priority)) && !(r = text("--left-buttons", o.left_buttons)) &&
        !(r = text("--right-buttons", o.right_buttons)) && !(r = text("--punch-haptic", o.punch_haptic)) &&
        !(r = number("--stick-deadzone", "stick-deadzone", o.stick_deadzone, "--stick-deadzone")) &&
        !(r = number("--stab-sensitivity", "stab-sensitivity", o.stab, "--stab-sensitivity")) &&
        !(r = number("--imu-punch-sensitivity", "stab-sensitivity", o.stab, "--stab-sensitivity")) &&
        !(r = number("--imu-mouse-sensitivity", "imu-mouse-sensitivity", o.mouse, "--imu-mouse-sensitivity")) &&
        !(r = number("--punch-combo-window-level", "punch-combo-window-level", o.combo, "--punch-combo-window-level"))) {
      for (std::size_t k = 0; k < 4 && !r; ++k) r = text("--" + std::string(switch_names[k]), o.switches[k]);
    }
    if (r) {
      if (!*r) return std::unexpected(r->error());
      continue;
    }
    if (w[i] == "--dry-run") o.dry_run = true;
    else if (w[i] == "--readback") o.readback = true;
    else if (w[i] != "--json") return fail("unknown jc2 mapping set option: " + w[i]);
  }
  return o;
}

// The settings of `set` on the table, in the daemon's words: the session's switch words.
std::expected<void, RpcError> apply_set(V7& t, const SetOptions& o) {
  const jc2::MappingSettings settings{.imu_priority = o.imu_priority,
                                      .left_buttons = o.left_buttons,
                                      .right_buttons = o.right_buttons,
                                      .left_stick = o.switches[0],
                                      .right_stick = o.switches[1],
                                      .left_imu = o.switches[2],
                                      .right_imu = o.switches[3],
                                      .stick_deadzone = o.stick_deadzone,
                                      .stab_sensitivity = o.stab,
                                      .imu_mouse_sensitivity = o.mouse,
                                      .punch_combo_window_level = o.combo,
                                      .punch_haptic = o.punch_haptic};
  if (auto applied = jc2::apply_mapping_settings(t, settings, jc2::yes_no_setting_words); !applied)
    return fail(std::move(applied.error()));
  return {};
}

struct BindOptions {
  std::string target, source, to;
  jc2::BindOptions values;
  bool append = false, dry_run = false, readback = false;
};

std::expected<BindOptions, RpcError> parse_bind_options(const std::vector<std::string>& w) {
  BindOptions o;
  for (std::size_t i = 0; i < w.size(); ++i) {
    bool taken = false;
    for (auto [opt, into] : {std::pair{"--target", &o.target}, std::pair{"--source", &o.source}, std::pair{"--to", &o.to}}) {
      if (auto v = options::value_option(w, i, opt)) {
        if (!*v) return std::unexpected(v->error());
        *into = **v;
        taken = true;
        break;
      }
    }
    if (taken) continue;
    for (auto [opt, name, into] : {std::tuple{"--scale", "scale", &o.values.scale}, std::tuple{"--value", "value", &o.values.value},
                                   std::tuple{"--wheel-delta", "value", &o.values.value},
                                   std::tuple{"--sensitivity", "sensitivity", &o.values.sensitivity}}) {
      if (auto v = options::value_option(w, i, opt)) {
        if (!*v) return fail(std::string("missing value after ") + (std::string_view(name) == "value" ? "--value" : opt));
        auto n = core::parse_int<std::int16_t>(**v);
        if (!n) return fail(std::string("invalid ") + name + ": " + std::string(core::message(n.error())));
        *into = *n;
        taken = true;
        break;
      }
    }
    if (taken) continue;
    for (auto [opt, name, into] : {std::tuple{"--param", "param", &o.values.param}, std::tuple{"--threshold", "threshold", &o.values.threshold},
                                   std::tuple{"--deadzone", "deadzone", &o.values.deadzone}}) {
      if (auto v = options::value_option(w, i, opt)) {
        if (!*v) return std::unexpected(v->error());
        auto n = options::parse_u8_option(**v, name);
        if (!n) return std::unexpected(n.error());
        *into = *n;
        taken = true;
        break;
      }
    }
    if (taken) continue;
    if (w[i] == "--invert") o.values.invert = true;
    else if (w[i] == "--append") o.append = true;
    else if (w[i] == "--dry-run") o.dry_run = true;
    else if (w[i] == "--readback") o.readback = true;
    else if (w[i] != "--json") return fail("unknown jc2 mapping bind option: " + w[i]);
  }
  if (o.target.empty() || o.source.empty() || o.to.empty())
    return fail("usage: jc2 mapping bind --target <kbm|nspro|xbox360> --source <source> --to <target> "
                "[--sensitivity <n>|--scale <n>] [--deadzone <n>] [--value <n>] [--threshold <n>]");
  return o;
}

struct VectorOptions {
  std::string target = "kbm", source;
  std::optional<std::int16_t> axes[6];  // x, y, left, right, up, down
  std::optional<std::uint8_t> deadzone;
  bool append = false, dry_run = false, readback = false;
};

std::expected<VectorOptions, RpcError> parse_vector_options(const std::vector<std::string>& w) {
  static constexpr std::string_view names[6] = {"x", "y", "left", "right", "up", "down"};
  VectorOptions o;
  for (std::size_t i = 0; i < w.size(); ++i) {
    bool taken = false;
    for (auto [opt, into] : {std::pair{"--target", &o.target}, std::pair{"--source", &o.source}}) {
      if (auto v = options::value_option(w, i, opt)) {
        if (!*v) return std::unexpected(v->error());
        *into = **v;
        taken = true;
        break;
      }
    }
    for (std::size_t k = 0; k < 6 && !taken; ++k) {
      if (auto v = options::value_option(w, i, "--" + std::string(names[k]))) {
        if (!*v) return std::unexpected(v->error());
        auto n = options::parse_i16_option(**v, names[k]);
        if (!n) return std::unexpected(n.error());
        o.axes[k] = *n;
        taken = true;
      }
    }
    if (!taken) {
      if (auto v = options::value_option(w, i, "--deadzone")) {
        if (!*v) return std::unexpected(v->error());
        auto n = options::parse_u8_option(**v, "deadzone");
        if (!n) return std::unexpected(n.error());
        o.deadzone = *n;
        taken = true;
      }
    }
    if (taken) continue;
    if (w[i] == "--append") o.append = true;
    else if (w[i] == "--dry-run") o.dry_run = true;
    else if (w[i] == "--readback") o.readback = true;
    else if (w[i] != "--json") return fail("unknown jc2 mapping vector option: " + w[i]);
  }
  if (o.source.empty() || std::none_of(std::begin(o.axes), std::end(o.axes), [](const auto& a) { return a.has_value(); }))
    return fail("usage: jc2 mapping vector --source <left.stick.up|right.stick.left|left.dpad.up|right.a> [--x <n>|--left <n>|"
                "--right <n>] [--y <n>|--up <n>|--down <n>] [--deadzone <n>] [--append] [--readback] [--dry-run]");
  return o;
}

// --- Files ---------------------------------------------------------------------------------

std::expected<V7, RpcError> parse_mapping_file(const std::string& path, const std::string& text, bool import) {
  auto table = V7::deserialize_json(text);
  if (!table) return fail("Invalid JSON in '" + path + "': " + table.error().message);
  if (import) table->finalize();
  auto decoded = V7::parse(table->to_bytes());
  if (!decoded) return fail("invalid mapping v7: " + decoded.error().message());
  return std::move(*decoded);
}

asio::awaitable<std::expected<V7, RpcError>> load_mapping_file(std::string path, bool import) {
  auto text = co_await read_client_file(path);
  if (!text) co_return fail("Failed to read '" + path + "': " + text.error());
  co_return parse_mapping_file(path, *text, import);
}

std::expected<void, RpcError> save_mapping_file(const std::string& path, const V7& table) {
  const std::filesystem::path p(path);
  std::error_code ec;
  if (p.has_parent_path() && !std::filesystem::create_directories(p.parent_path(), ec) && ec)
    return fail("create '" + p.parent_path().string() + "': " + ec.message());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << table.write_json(true);
  out.flush();
  if (!out) return fail("write '" + path + "': " + std::error_code(errno, std::generic_category()).message());
  return {};
}

}  // namespace

asio::awaitable<Result> write_mapping_entry(const PeripheralHandle& p, std::chrono::milliseconds timeout, std::string action,
                                            jc2::Jc2MappingV7Entry entry, bool append, bool dry_run, bool readback) {
  auto table = co_await jc2_table::read_v7(p, timeout);
  if (!table) co_return std::unexpected(table.error());
  if (!append) std::erase_if(table->entries, [&](const auto& e) { return e.same_replacement_key(entry); });
  if (table->entries.size() >= jc2::mapping_v7_max_entries) co_return fail("JC2 mapping table is full; remove an entry or use --append");
  table->entries.push_back(entry);
  co_return co_await finish_edit(p, std::move(*table), action, dry_run, readback, timeout);
}

asio::awaitable<Result> handle_jc2_mapping(std::shared_ptr<state::DaemonState> st, std::vector<std::string> words,
                                           std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  const std::string sub = words.empty() ? "" : words[0];
  const std::vector<std::string> rest(words.begin() + (words.empty() ? 0 : 1), words.end());
  const bool read = sub.empty() || sub == "get" || sub == "show" || sub == "print";
  std::optional<SetOptions> set;
  std::optional<BindOptions> bind;
  std::optional<jc2::Jc2MappingV7Entry> bound;
  std::optional<VectorOptions> vector;
  std::vector<jc2::Jc2MappingV7Entry> vector_entries;
  std::optional<options::FileOptions> file;
  std::optional<V7> loaded;
  std::string preset = "default";
  bool preset_dry = false, preset_readback = false;
  // Every option scan and file load comes before any adapter traffic.
  if (sub == "set") {
    auto o = parse_set_options(rest);
    if (!o) co_return std::unexpected(o.error());
    set = std::move(*o);
  } else if (sub == "bind") {
    auto o = parse_bind_options(rest);
    if (!o) co_return std::unexpected(o.error());
    auto e = jc2::bind_mapping(o->target, o->source, o->to, o->values);
    if (!e) co_return fail("invalid mapping bind: " + e.error());
    bind = std::move(*o);
    bound = *e;
  } else if (sub == "vector") {
    auto o = parse_vector_options(rest);
    if (!o) co_return std::unexpected(o.error());
    auto axes = jc2::resolve_vector_axes(o->axes[0], o->axes[1], o->axes[2], o->axes[3], o->axes[4], o->axes[5]);
    if (!axes) co_return fail("invalid mapping vector: " + axes.error());
    auto entries = jc2::bind_mouse_vector(o->target, o->source, axes->x, axes->y, o->deadzone);
    if (!entries) co_return fail("invalid mapping vector: " + entries.error());
    if (entries->empty()) co_return fail("JC2 mapping vector produced no entries");
    vector = std::move(*o);
    vector_entries = std::move(*entries);
  } else if (sub == "diff" || sub == "export" || sub == "import" || sub == "validate") {
    auto o = options::parse_file_options(rest, sub == "import" ? options::FileMode::import : options::FileMode::plain);
    if (!o) co_return std::unexpected(o.error());
    file = std::move(*o);
    if (sub != "export") {
      auto t = co_await load_mapping_file(file->path, sub == "import");
      if (!t) co_return std::unexpected(t.error());
      loaded = std::move(*t);
    }
  } else if (sub == "preset") {
    bool named = false;
    for (const auto& w : rest) {
      if (w == "--dry-run") preset_dry = true;
      else if (w == "--readback") preset_readback = true;
      else if (!w.starts_with("--") && !named) preset = w, named = true;
      else co_return fail("unknown preset option: " + w);
    }
    if (preset != "default") co_return fail("unknown mapping preset '" + preset + "'; valid preset: default");
  } else if (!read && sub != "reset") {
    co_return fail("unknown jc2 mapping subcommand '" + sub + "'");
  }
  if (sub == "validate") {
    if (auto ok = jc2::check_nspro_y_directions(*loaded); !ok) co_return fail("invalid mapping v7: " + ok.error().message());
    co_return jc2_table::mapping_reply("mapping_validate", *loaded);
  }
  if (sub == "import" && file->dry_run) co_return jc2_table::mapping_reply("mapping_import_dry_run", *loaded);
  if (sub == "preset" && preset_dry) co_return jc2_table::mapping_reply("mapping_preset_dry_run", V7::default_template());

  auto guard = co_await st->exchange_lock().lock();
  if (!guard) co_return std::unexpected(RpcError::make(-32000, "mapping request cancelled"));
  if (bind) co_return co_await write_mapping_entry(*p, timeout, "mapping_bind", *bound, bind->append, bind->dry_run, bind->readback);
  if (sub == "import") co_return co_await finish_edit(*p, *loaded, "mapping_import", false, file->readback, timeout);
  if (sub == "reset" || sub == "preset") {
    const bool readback = sub == "reset" ? std::find(rest.begin(), rest.end(), "--readback") != rest.end() : preset_readback;
    auto reset = co_await jc2_table::reset_v7(*p, timeout);
    if (!reset) co_return std::unexpected(reset.error());
    if (readback) {
      auto t = co_await jc2_table::read_v7(*p, timeout);
      if (!t) co_return std::unexpected(t.error());
      co_return jc2_table::mapping_reply(sub == "reset" ? "mapping_reset_readback" : "mapping_preset_readback", *t);
    }
    if (sub == "reset") co_return short_reply("mapping_reset");
    json r = short_reply("mapping_preset");
    r["preset"] = preset;
    co_return r;
  }
  auto table = co_await jc2_table::read_v7(*p, timeout);
  if (!table) co_return std::unexpected(table.error());
  if (read) co_return jc2_table::mapping_reply("mapping_get", *table);
  if (set) {
    auto applied = apply_set(*table, *set);
    if (!applied) co_return std::unexpected(applied.error());
    co_return co_await finish_edit(*p, std::move(*table), "mapping_set", set->dry_run, set->readback, timeout);
  }
  if (vector) {
    if (!vector->append)
      std::erase_if(table->entries, [&](const auto& e) { return e.same_replacement_key(vector_entries.front()); });
    if (table->entries.size() + vector_entries.size() > jc2::mapping_v7_max_entries)
      co_return fail("JC2 mapping table is full; remove an entry or use --append");
    table->entries.insert(table->entries.end(), vector_entries.begin(), vector_entries.end());
    co_return co_await finish_edit(*p, std::move(*table), "mapping_vector", vector->dry_run, vector->readback, timeout);
  }
  if (sub == "export") {
    auto saved = save_mapping_file(file->path, *table);
    if (!saved) co_return std::unexpected(saved.error());
    json r = short_reply("mapping_export");
    r["file"] = file->path;
    co_return r;
  }
  json r = short_reply("mapping_diff");
  r["result"] = *table == *loaded ? "same" : "different";
  r["device_crc16"] = table->crc16;
  r["file_crc16"] = loaded->crc16;
  r["device_entries"] = table->entry_count;
  r["file_entries"] = loaded->entry_count;
  co_return r;
}

asio::awaitable<Result> handle_button_shortcut(std::shared_ptr<state::DaemonState> st, std::vector<std::string> w,
                                               std::string current_mode, std::chrono::milliseconds timeout) {
  auto p = require_peripheral(*st);
  if (!p) co_return std::unexpected(p.error());
  if (w.empty()) co_return fail("usage: jc2 button <source> <target> [--target kbm|nspro|xbox360]");
  const std::string source = w[0];
  std::optional<std::string> target, device;
  std::optional<std::uint8_t> param;
  bool append = false, readback = false, dry_run = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (auto v = options::value_option(w, i, "--target")) {
      if (!*v) co_return std::unexpected(v->error());
      device = **v;
    } else if (auto pv = options::value_option(w, i, "--param")) {
      if (!*pv) co_return std::unexpected(pv->error());
      auto n = options::parse_u8_option(**pv, "param");
      if (!n) co_return std::unexpected(n.error());
      param = *n;
    } else if (w[i] == "--append") {
      append = true;
    } else if (w[i] == "--readback") {
      readback = true;
    } else if (w[i] == "--dry-run") {
      dry_run = true;
    } else if (w[i].starts_with("--")) {
      co_return fail("unknown jc2 button option: " + w[i]);
    } else if (!target) {
      target = w[i];
    } else {
      co_return fail("unexpected jc2 button argument: " + w[i]);
    }
  }
  if (!target) co_return fail("usage: jc2 button <source> <target>");
  const std::string mode = device.value_or(current_mode);
  auto normal = jc2::normalize_mapping_source(source);
  if (!normal) co_return fail("invalid button source: " + normal.error());
  auto parsed = jc2::parse_mapping_target(mode, *target);
  if (!parsed) co_return fail("invalid button target: " + parsed.error());
  auto entry = jc2::parse_source_and_target(mode, *normal, parsed->target, 100, 0,
                                            param.value_or(parsed->trigger ? 255 : 0));
  if (!entry) co_return fail("invalid button shortcut: " + entry.error());
  auto guard = co_await st->exchange_lock().lock();
  if (!guard) co_return std::unexpected(RpcError::make(-32000, "mapping request cancelled"));
  co_return co_await write_mapping_entry(*p, timeout, "button", *entry, append, dry_run, readback);
}

}  // namespace zv::ble_daemon::methods
