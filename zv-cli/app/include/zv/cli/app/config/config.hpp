#pragma once
// The per-user configuration file: its location, the in-memory model and the two moves
// between memory and disk, plus the free key/value settings kept in it.
//
// Nothing stays in memory between operations: each one loads the file, changes its copy and
// saves the whole file (atomically, mode 0600, folder 0700; a file kept as a link is replaced
// where the link leads, the link kept). A save that would make the file larger than
// `max_config_file_bytes`, which no load would read, is refused. A file that exists but cannot
// be read or parsed is never silently replaced: loading it gives the defaults (with one notice
// on stderr per process) and saving over it is refused, except by the explicit repair. A file
// of nothing but white space holds nothing to lose: it reads as the defaults and is saved over.
//
// A change is made with `update`: under the lock on the lock file beside the file, it loads the
// file afresh, changes that copy and saves it, so that two commands never overwrite each
// other's changes. The lock is held for those three steps only, never while a command waits for
// its user or the network: a login at its prompts keeps no `config set` waiting. A save without
// the lock takes it for the write alone.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::platform::files {
class FileLock;
}

namespace zv::cli::app::config {

// The largest configuration file read; a bigger one is treated as unreadable.
inline constexpr std::size_t max_config_file_bytes = 1024 * 1024;

struct AuthConfig {
  std::string phoneNumber;
  std::string username;
  std::optional<std::string> token;  // only a token kept while the credential store was unreachable
  // The token above was kept here because the credential store refused it or could not be
  // reached, so it is newer than any copy the store still holds (a locked keyring keeps the
  // token of an earlier login): it is read first. Written only when true.
  bool tokenOverridesStore = false;
  // Whether the credential store may hold a token of ours: a login reached it and no logout has
  // removed it since. A logout that cannot reach the store then leaves a token behind, and a
  // command that cannot read one cannot say "Not logged in". Without it (older files, a value
  // made in code), a profile that names a login whose token the file does not hold counts as one
  // whose token may be in the store, as earlier versions read it. Written only where it differs
  // from that reading; set before the file's token changes, which changes that reading.
  std::optional<bool> storeMayHoldToken;
  // Which token this login sent to the store (`ConfigStore::token_digest`, never the token
  // itself): a token the store holds that is not this one belongs to another login (one made
  // while another program served the Secret Service, say) and is never read as this one's.
  // Written with the record above, before the token is sent, and gone with it at the logout.
  // Without it (older files) whatever token the store holds is the login's, as earlier versions
  // read it; one that is there but is no text names no token.
  std::optional<std::string> storeTokenDigest;
  // The token this login sent before the one above, named beside it while a refresh of the
  // token is on its way to the store: a refresh stopped before the store took the new token
  // leaves the earlier one read as this login's, and one that the store took needs no second
  // save. Gone at the next login or logout.
  std::optional<std::string> storeTokenDigestBefore;

  bool store_may_hold_token() const;
  // Sets the profile; what the store may hold is fixed first, as the old profile implied it.
  void set_profile(std::string_view username, std::string_view phone);
};

struct OaConfig {
  std::optional<std::string> token;
  std::optional<std::string> username;
  std::optional<std::string> role;
};

struct BleConfig {
  std::map<std::string, std::string> defaultDeviceByPhone;  // phone number -> device id
};

struct DefaultsConfig {
  std::uint32_t pageSize = 10;
  std::string outputFormat = "table";
};

// Why the path of the configuration file could not be worked out.
struct PathError {
  std::string message;
};

// The path: $ZENTRAVOKE_CONFIG when set (valid UTF-8, used unchanged), else
// <config dir>/zentravoke/config.toml when something exists there, else
// <home>/.zentravoke/config.json. Without a home folder there is no path.
std::expected<std::filesystem::path, PathError> config_file_path();

// A failed save; its "[config] ..." line has already been printed on stderr.
struct SaveError {
  std::string message;
};
using SaveResult = std::expected<void, SaveError>;

enum class SaveMode {
  keep_unreadable,     // refuse to write over a file that exists but could not be loaded
  replace_unreadable,  // the explicit repair (`config init --new`)
};

// The built-in settings, in table order. They are never written to the file.
inline constexpr std::pair<std::string_view, std::string_view> SETTING_DEFAULTS[] = {
    {"daemon.autostart", "true"},
    {"daemon.max_sessions", "8"},
    {"api.server", "china-prod"},
    {"perception.default_classifier", "v1"},
    {"perception.default_fps", "30"},
    {"log.level", "info"},
    {"log.format", "pretty"},
};

// Keys `config set` may not change: `api.server` and everything under `auth.`.
bool is_protected_key(std::string_view key);

struct Config {
  AuthConfig auth;
  OaConfig oa;
  BleConfig ble;
  DefaultsConfig defaults;
  std::map<std::string, std::string> settings;

  // Every member at its default.
  static Config make_default();
  // Never fails: a missing file gives the defaults silently; a file that cannot be read or
  // parsed gives the defaults and, when `notify`, one notice per process on stderr.
  static Config load(bool notify = true);
  // As `load`, holding the configuration's lock first until the value and its copies are gone,
  // for a repair that must move the file aside and save in one step (`config init`). Without a
  // folder for the lock file it loads unlocked; the save then reports the folder.
  static Config load_for_update(bool notify = true);
  // The file text: pretty JSON, two-space indent, no trailing line feed.
  std::string to_file_text() const;
  // Parses a file text; the error is the reader's message.
  static std::expected<Config, std::string> from_file_text(std::string_view text);

  SaveResult save(SaveMode mode = SaveMode::keep_unreadable) const;
  // The load-change-save under the lock (see above): `change` is applied to the file as it
  // is now and returns whether there is anything to save. On success this value becomes the
  // changed copy; on a failed save (already printed) it stays as it was.
  SaveResult update(const std::function<bool(Config&)>& change);

  std::optional<std::string> get_setting(std::string_view key) const;
  // Stores without the guard and saves, through `update` (how `api.server` is changed).
  SaveResult set_setting(std::string_view key, std::string_view value);
  // false (nothing stored or saved) for a protected key; else stores and saves.
  std::expected<bool, SaveError> set_setting_checked(std::string_view key, std::string_view value);
  // Built-in defaults overlaid with the stored settings, sorted by key.
  std::vector<std::pair<std::string, std::string>> effective_settings() const;

  // Where this value came from, for the save guard.
  enum class Source { defaults, file, unreadable_file, no_path };
  Source source = Source::defaults;
  std::string load_problem;  // why the file was ignored (unreadable_file, no_path)
  // The lock of `load_for_update`, shared by copies of this value.
  std::shared_ptr<zv::platform::files::FileLock> update_lock;
};

}  // namespace zv::cli::app::config
