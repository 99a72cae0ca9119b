#include <zv/cli/app/config/config.hpp>


#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/core/async_stop.hpp>
#include <zv/core/json.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>
#include <zv/platform/folders.hpp>

namespace zv::cli::app::config {

namespace fs = std::filesystem;
namespace folders = zv::platform::folders;

std::expected<fs::path, PathError> config_file_path() {
  if (const char* v = std::getenv("ZENTRAVOKE_CONFIG"); v != nullptr && zv::core::is_valid_utf8(v)) {
    return fs::path(v);
  }
  if (auto dir = folders::config_dir()) {
    fs::path candidate = *dir / "zentravoke" / "config.toml";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(candidate, ec))) return candidate;
  }
  auto home = folders::home_dir();
  if (!home) return std::unexpected(PathError{folders::message(home.error())});
  return *home / ".zentravoke" / "config.json";
}

namespace {

enum class ReadOutcome { ok, missing, failed };

// The reader's bound, as its messages give it.
std::string bound_text() { return std::to_string(max_config_file_bytes / 1024 / 1024) + " MiB"; }

// Reads the whole file, up to the size bound; `problem` says why it could not be read.
ReadOutcome read_file(const fs::path& path, std::string& text, std::string& problem) {
  auto read = zv::platform::files::read_regular_file_bounded(path, max_config_file_bytes);
  if (read) {
    text = std::move(*read);
    return ReadOutcome::ok;
  }
  if (read.error().too_large) {
    problem = "the file is larger than " + bound_text();
    return ReadOutcome::failed;
  }
  if (read.error().error == ENOENT || read.error().error == ENOTDIR) return ReadOutcome::missing;
  problem = zv::platform::files::read_failure_reason(read.error());
  return ReadOutcome::failed;
}

std::atomic<bool> ignored_notice_printed{false};

// The lock of the configuration at `path`, on a lock file beside it so that every process that
// uses this configuration finds the same one. A process asks for it once: a second lock of its
// own on the same file would wait for the first forever.
std::shared_ptr<zv::platform::files::FileLock> lock_beside(const fs::path& path) {
  static std::mutex m;
  static std::map<std::string, std::weak_ptr<zv::platform::files::FileLock>> held;
  std::lock_guard guard(m);
  const std::string lock_path = path.string() + ".lock";
  if (auto mine = held[lock_path].lock()) return mine;
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    if (!folders::create_private_dirs(parent)) return nullptr;
  }
  auto lock = zv::platform::files::lock_file(lock_path);
  if (!lock) return nullptr;
  auto shared = std::make_shared<zv::platform::files::FileLock>(std::move(*lock));
  held[lock_path] = shared;
  return shared;
}

void take_string(const nlohmann::json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) out = it->get<std::string>();
}

void take_optional(const nlohmann::json& obj, const char* key, std::optional<std::string>& out) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string()) out = it->get<std::string>();
}

void take_string_map(const nlohmann::json& obj, std::map<std::string, std::string>& out) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  }
}

const nlohmann::json* section(const nlohmann::json& root, const char* key) {
  if (!root.is_object()) return nullptr;
  auto it = root.find(key);
  if (it == root.end() || !it->is_object()) return nullptr;
  return &*it;
}

// What a file without `storeMayHoldToken` says about the store, read as the versions that wrote
// such files read it: a login that reached the store left its profile and no token in the file;
// one that did not kept its token in the file. Reading those too as "may hold" would leave a user
// whose machine never had a store unable ever to log out.
bool store_implied(const AuthConfig& auth) {
  const bool names_login = !auth.phoneNumber.empty() || !auth.username.empty();
  return names_login && (!auth.token || auth.token->empty());
}

void write_string_map(zv::core::json::Writer& w, const std::map<std::string, std::string>& m) {
  w.begin_object();
  for (const auto& [k, v] : m) w.key(k).string(v);
  w.end_object();
}

}  // namespace

bool AuthConfig::store_may_hold_token() const { return storeMayHoldToken.value_or(store_implied(*this)); }

void AuthConfig::set_profile(std::string_view name, std::string_view phone) {
  storeMayHoldToken = store_may_hold_token();
  username = std::string(name);
  phoneNumber = std::string(phone);
}

bool is_protected_key(std::string_view key) { return key == "api.server" || key.starts_with("auth."); }

Config Config::make_default() { return Config{}; }

std::expected<Config, std::string> Config::from_file_text(std::string_view text) {
  auto parsed = zv::core::json::parse(text);
  if (!parsed) return std::unexpected(parsed.error().message());
  const nlohmann::json& root = *parsed;
  Config c;
  c.source = Source::file;
  if (const auto* auth = section(root, "auth")) {
    take_string(*auth, "phoneNumber", c.auth.phoneNumber);
    take_string(*auth, "username", c.auth.username);
    take_optional(*auth, "token", c.auth.token);
    auto overrides = auth->find("tokenOverridesStore");
    c.auth.tokenOverridesStore = overrides != auth->end() && overrides->is_boolean() && overrides->get<bool>();
    // A record that is there but cannot be read counts as "may hold": on that side no logout is
    // reported done while the store may keep a token.
    auto may_hold = auth->find("storeMayHoldToken");
    if (may_hold != auth->end()) c.auth.storeMayHoldToken = !may_hold->is_boolean() || may_hold->get<bool>();
    // One that is there but is no text matches no token: on that side no other login's token is
    // ever sent.
    auto digest = auth->find("storeTokenDigest");
    if (digest != auth->end()) c.auth.storeTokenDigest = digest->is_string() ? digest->get<std::string>() : "";
    auto before = auth->find("storeTokenDigestBefore");
    if (before != auth->end() && before->is_string()) c.auth.storeTokenDigestBefore = before->get<std::string>();
  }
  if (const auto* oa = section(root, "oa")) {
    take_optional(*oa, "token", c.oa.token);
    take_optional(*oa, "username", c.oa.username);
    take_optional(*oa, "role", c.oa.role);
  }
  if (const auto* ble = section(root, "ble")) {
    if (const auto* map = section(*ble, "defaultDeviceByPhone")) take_string_map(*map, c.ble.defaultDeviceByPhone);
  }
  if (const auto* defaults = section(root, "defaults")) {
    auto it = defaults->find("pageSize");
    if (it != defaults->end() && it->is_number_unsigned()) {
      // Only the low 32 bits are kept, as the field is 32-bit.
      c.defaults.pageSize = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    take_string(*defaults, "outputFormat", c.defaults.outputFormat);
  }
  if (const auto* settings = section(root, "settings")) take_string_map(*settings, c.settings);
  return c;
}

Config Config::load(bool notify) {
  Config c;
  auto path = config_file_path();
  if (!path) {
    c.source = Source::no_path;
    c.load_problem = path.error().message;
    return c;
  }
  std::string text;
  std::string problem;
  switch (read_file(*path, text, problem)) {
    case ReadOutcome::missing:
      return c;
    case ReadOutcome::failed:
      break;
    case ReadOutcome::ok:
      if (!zv::core::is_valid_utf8(text)) {
        problem = "the file is not valid UTF-8";
        break;
      }
      if (zv::core::trim(text).empty()) {
        c.source = Source::file;
        return c;
      }
      if (auto loaded = from_file_text(text)) return std::move(*loaded);
      else problem = loaded.error();
      break;
  }
  c.source = Source::unreadable_file;
  c.load_problem = problem;
  if (notify && !ignored_notice_printed.exchange(true)) {
    zv::cli::app::output::write_line_stderr("[config] Ignoring " + folders::display(*path) + " (" + problem +
                                            "); using the default configuration.");
  }
  return c;
}

Config Config::load_for_update(bool notify) {
  std::shared_ptr<zv::platform::files::FileLock> lock;
  if (auto path = config_file_path()) lock = lock_beside(*path);
  Config c = load(notify);
  c.update_lock = std::move(lock);
  return c;
}

std::string Config::to_file_text() const {
  zv::core::json::Writer w(zv::core::json::Style::pretty);
  w.begin_object();
  w.key("auth").begin_object();
  w.key("phoneNumber").string(auth.phoneNumber);
  w.key("username").string(auth.username);
  if (auth.token) w.key("token").string(*auth.token);
  if (auth.tokenOverridesStore) w.key("tokenOverridesStore").boolean(true);
  if (auth.store_may_hold_token() != store_implied(auth))
    w.key("storeMayHoldToken").boolean(auth.store_may_hold_token());
  if (auth.storeTokenDigest) w.key("storeTokenDigest").string(*auth.storeTokenDigest);
  if (auth.storeTokenDigestBefore) w.key("storeTokenDigestBefore").string(*auth.storeTokenDigestBefore);
  w.end_object();
  w.key("oa").begin_object();
  if (oa.token) w.key("token").string(*oa.token);
  if (oa.username) w.key("username").string(*oa.username);
  if (oa.role) w.key("role").string(*oa.role);
  w.end_object();
  w.key("ble").begin_object();
  if (!ble.defaultDeviceByPhone.empty()) {
    w.key("defaultDeviceByPhone");
    write_string_map(w, ble.defaultDeviceByPhone);
  }
  w.end_object();
  w.key("defaults").begin_object();
  w.key("pageSize").unsigned_integer(defaults.pageSize);
  w.key("outputFormat").string(defaults.outputFormat);
  w.end_object();
  if (!settings.empty()) {
    w.key("settings");
    write_string_map(w, settings);
  }
  w.end_object();
  if (w.failed()) return {};
  return w.take();
}

SaveResult Config::save(SaveMode mode) const {
  auto fail = [](std::string line) -> SaveResult {
    zv::cli::app::output::write_line_stderr(line);
    return std::unexpected(SaveError{std::move(line)});
  };
  auto path = config_file_path();
  if (!path) return fail("[config] Failed to locate config file: " + path.error().message);
  if (source == Source::unreadable_file && mode == SaveMode::keep_unreadable) {
    return fail("[config] Not saving over " + folders::display(*path) + " (" + load_problem +
                "): fix or remove the file, or run: zentravoke config init --new");
  }
  if (fs::path parent = path->parent_path(); !parent.empty()) {
    if (auto made = folders::create_private_dirs(parent); !made) {
      return fail("[config] Failed to create config dir: " + made.error());
    }
  }
  std::string text = to_file_text();
  if (text.empty()) return fail("[config] Failed to serialize config: a value is not valid UTF-8");
  // A file over the reader's bound would be ignored by every later command (the login it holds
  // included) and refused by every later save: the file stays as it was instead.
  if (text.size() > max_config_file_bytes) {
    return fail("[config] Failed to save config: it would be " + std::to_string(text.size()) +
                " bytes, larger than the " + bound_text() + " the program reads; " + folders::display(*path) +
                " was left as it was");
  }
  // Every writer holds the lock while it writes, so that saves of several processes do not
  // interleave. The writer itself clears temporaries of saves that were killed.
  auto lock = update_lock ? update_lock : lock_beside(*path);
  // A command the user stopped (while it waited for the lock, say) changes nothing more: the
  // file stays as it was before the signal.
  if (zv::core::command_stop_signal() != 0) return fail("[config] Not saving config: the command was stopped");
  // A user who keeps the file as a link (into a dotfiles folder) keeps the link.
  if (auto written = zv::platform::files::write_private_file_atomic(*path, text, zv::platform::files::Links::follow);
      !written) {
    return fail("[config] Failed to save config: " + written.error());
  }
  return {};
}

std::optional<std::string> Config::get_setting(std::string_view key) const {
  auto it = settings.find(std::string(key));
  if (it == settings.end()) return std::nullopt;
  return it->second;
}

SaveResult Config::update(const std::function<bool(Config&)>& change) {
  auto lock = update_lock;
  if (auto path = config_file_path(); path && !lock) lock = lock_beside(*path);
  Config fresh = load();
  fresh.update_lock = update_lock;
  if (change(fresh)) {
    if (auto saved = fresh.save(); !saved) return saved;
  }
  *this = std::move(fresh);
  return {};
}

SaveResult Config::set_setting(std::string_view key, std::string_view value) {
  return update([&](Config& c) {
    c.settings[std::string(key)] = std::string(value);
    return true;
  });
}

std::expected<bool, SaveError> Config::set_setting_checked(std::string_view key, std::string_view value) {
  if (is_protected_key(key)) return false;
  if (auto saved = set_setting(key, value); !saved) return std::unexpected(saved.error());
  return true;
}

std::vector<std::pair<std::string, std::string>> Config::effective_settings() const {
  std::map<std::string, std::string> merged;
  for (const auto& [k, v] : SETTING_DEFAULTS) merged.emplace(k, v);
  for (const auto& [k, v] : settings) merged[k] = v;
  return {merged.begin(), merged.end()};
}

}  // namespace zv::cli::app::config
