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
// hold), and only when it is the token the record names (a file of an earlier version names
// none: any token there); any other token found there is none of a login in force, and the store
// is not even asked. A store that holds the token locked, that cannot be reached, or that holds
// another login's token while the record says it may hold this one's, is not a store without
// one: every command that needs the login says why it has none, and what will work, with
// `missing_login`. The store is reached on first use, and one that does not answer is waited
// for once per command (its bound, 3 s), however many times the command asks.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// Why the login's token cannot be read or removed here, and what gets it back.
struct StoreTrouble {
  enum class Remedy {
    unlock,         // the keyring keeps it locked
    start_or_wait,  // the store is gone, or does not answer
    end_here,       // no session bus: nothing here can reach a store, a logout ends the login here
    log_in_again,   // the store that answers holds another login's token: the login's own may be
                    // in the Secret Service that served when it was made
    retry,          // the store answered with an error
  };
  // Why, escaped for the terminal ("the keyring "Login" is locked").
  std::string why;
  Remedy remedy = Remedy::retry;
  // What will work, as a sentence to stand after `why`; `then` is what to run afterwards
  // ("run: zentravoke status"), where running it again is what will work.
  std::string what_works(std::string_view then) const;
};

// Why a command that needs the login goes no further when no usable token is known.
struct MissingLogin : StoreTrouble {
  enum class Kind {
    none,         // no login is stored: `not_logged_in_message`
    locked,       // the store keeps the token locked: the user unlocks it, not logs in again
    unreachable,  // the login's token may be in a store that cannot be reached from here
  };
  Kind kind = Kind::none;
  // `not_logged_in_message`, or the sentence built from `why` and `what_works`; escaped.
  std::string message = std::string(not_logged_in_message);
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
  // was.
  std::optional<StoreTrouble> token_kept;
  // The logout ends the login here, and its token may remain in another Secret Service: this
  // session has no session bus, or the store that answers held another login's token (removed
  // now) rather than this one's. `why` says which (`end_here` or `log_in_again`), escaped.
  std::optional<StoreTrouble> left_elsewhere;
};

struct StoreLink;

class ConfigStore {
 public:
  static ConfigStore load();
  static ConfigStore load(CredentialStorePtr store);

  // The file as last loaded; each change below is a load-change-save of its own under the
  // configuration's lock (Config::update), after which this is the saved copy.
  Config config;
  // Whether the store can be reached (reaching it, once per command, on first use).
  bool token_store_available() const;
  // How the record names a token: "sha256:" and its SHA-256 in lower-case hex.
  std::string token_digest(std::string_view token) const;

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
  // Whether `secret`, read from the store, is the login's by the record.
  bool names_store_token(const std::string& secret) const;
  // The token of the login in force, or of a new one with its profile: the file takes it first,
  // read before the store's copy and named by the record, in one save, and only then is it sent
  // to the store; a last save takes it out of the file once the store holds it, unless another
  // login or a logout saved since. When that first save fails nothing is changed or sent.
  using Profile = std::pair<std::string_view, std::string_view>;
  struct Stored {
    SaveResult recorded;  // the first save
    SaveResult moved;     // the last
  };
  Stored store_token(std::string_view token, std::optional<Profile> profile);
  // The store as this command reached it, shared by copies: one that did not answer is not
  // asked again within the command, so that a command waits for it once at most.
  std::shared_ptr<StoreLink> link_;
};

}  // namespace zv::cli::app::config
