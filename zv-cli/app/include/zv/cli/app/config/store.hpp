#pragma once
// The login state: the token in the user's credential store (service "zentravoke-cli",
// entry "token"), the profile and the default adapters in the configuration file.
//
// When the credential store cannot be reached, or refuses the token (its keyring is locked),
// the token is written to the configuration file instead (mode 0600) with one notice on stderr;
// a token found in the file is always read. A token kept there that way is newer than any copy
// the store may still hold, and is read before the store's until a login reaches the store
// again; a token that something else left in the file is read only when the store has none.
// The store's token is read only while the configuration records that a login's token may be
// there (a file of an earlier version: its profile names a login whose token the file does not
// hold); any other token found there is none of a login in force. A store that holds the token
// locked, or that cannot be reached, while the record says it may hold one, is not a store
// without one: every command that needs the login says why it has none with `missing_login`. A store that does not answer is waited for
// once per command (its bound, 3 s), however many times the command asks.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <zv/cli/app/config/config.hpp>

namespace zv::platform::credentials {
class CredentialStore;
}

namespace zv::cli::app::config {

inline constexpr std::string_view token_service = "zentravoke-cli";
inline constexpr std::string_view token_user = "token";

using CredentialStorePtr = std::shared_ptr<zv::platform::credentials::CredentialStore>;

// The Secret Service store the program uses, made on first use.
CredentialStorePtr system_credential_store();

inline constexpr std::string_view not_logged_in_message = "Not logged in. Run: zentravoke login";

// Why a command that needs the login goes no further when no usable token is known.
struct MissingLogin {
  enum class Kind {
    none,         // no login is stored: `not_logged_in_message`
    locked,       // the store keeps the token locked: the user unlocks it, not logs in again
    unreachable,  // the store may hold the login's token and cannot be reached: the user starts it
  };
  Kind kind = Kind::none;
  // For `locked` and `unreachable`: why the token cannot be read ("the keyring "Login" is
  // locked") and what gets it back ("Unlock it"), escaped for the terminal.
  std::string why;
  std::string remedy;
  // `not_logged_in_message`, or the sentence built from the two above; escaped.
  std::string message;
  // A token may be held: the command must not treat the user as logged out.
  bool held() const { return kind != Kind::none; }
  // The machine-readable name of the case: "not_logged_in", "keyring_locked" or
  // "credential_store_unreachable".
  std::string_view code() const;
};

struct LogoutResult {
  SaveResult saved;
  std::optional<std::string> store_error;  // the token could not be removed from the store
  // The store may still hold the token (locked, refused, or out of reach while the
  // configuration records that a login's token went there): it would come back with the next
  // unlock or the next start of the store, so the logout is not done and the file is left as it
  // was. The text says why, escaped for the terminal.
  std::optional<std::string> token_kept;
  // No store can be reached from this session (it has no session bus) while one may hold the
  // token: the logout ends the login here, and the token may remain in the store of the session
  // or machine where the login was made.
  bool left_elsewhere = false;
};

struct StoreLink;

class ConfigStore {
 public:
  static ConfigStore load();
  static ConfigStore load(CredentialStorePtr store);

  // The file as last loaded; each change below is a load-change-save of its own under the
  // configuration's lock (Config::update), after which this is the saved copy.
  Config config;
  bool token_store_available = false;

  std::optional<std::string> token() const;
  bool has_token() const;
  // What a command that needs the login says when no usable token is known (it asks the store
  // once more, to tell a locked keyring from no login).
  MissingLogin missing_login() const;
  // Replaces the token of the login in force (a refreshed token).
  SaveResult set_token(std::string_view token);
  // Records a new login: its token and its profile. Whenever the command is stopped, the file
  // and the store together name either the earlier login or this one, never this token beside
  // the earlier account: the file takes both first, in one save, and the token moves on to the
  // store afterwards. Fails, changing nothing, when that first save fails.
  SaveResult set_login(std::string_view token, std::string_view username, std::string_view phone);
  LogoutResult logout();
  SaveResult clear_login();
  SaveResult set_profile(std::string_view username, std::string_view phone);
  std::optional<std::string> default_device() const;
  std::expected<bool, SaveError> set_default_device(std::string_view device_id);
  std::expected<bool, SaveError> remove_default_device();

 private:
  explicit ConfigStore(CredentialStorePtr store);
  bool file_token_overrides_store() const;
  // `held_before`: what the store may have held before this login began (a login's first save
  // already records that it may hold the token being sent); by default what the file says now.
  SaveResult store_token(std::string_view token, bool only_over_itself, std::optional<bool> held_before);
  // The store as this command reached it, shared by copies: one that did not answer is not
  // asked again within the command, so that a command waits for it once at most.
  std::shared_ptr<StoreLink> link_;
};

}  // namespace zv::cli::app::config
