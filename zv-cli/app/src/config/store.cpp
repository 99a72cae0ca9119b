#include <zv/cli/app/config/store.hpp>

#include <atomic>

#include <zv/cli/app/output.hpp>
#include <zv/platform/credentials.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/platform/folders.hpp>

namespace zv::cli::app::config {

namespace creds = zv::platform::credentials;
using Kind = creds::CredentialError::Kind;

namespace {

std::atomic<bool> file_token_notice_printed{false};

// `refusal` is the store's error when it answered and refused (a locked keyring), nothing when
// it could not be reached.
void notice_token_in_file(const std::optional<creds::CredentialError>& refusal) {
  if (file_token_notice_printed.exchange(true)) return;
  std::string where = "the configuration file";
  if (auto path = config_file_path()) where = zv::platform::folders::display(*path);
  const std::string why = refusal ? "The system credential store refused the login token (" +
                                        zv::core::escape_controls(refusal->message()) + ")"
                                  : std::string("The system credential store cannot be reached");
  zv::cli::app::output::write_line_stderr("[config] " + why + "; the login token is kept in " + where +
                                          " (readable only by you).");
}

creds::CredentialResult<std::string> read_token_entry(creds::CredentialStore& store) {
  auto entry = store.open(token_service, token_user);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return (*entry)->get_password();
}

creds::CredentialResult<void> write_token_entry(creds::CredentialStore& store, std::string_view token) {
  auto entry = store.open(token_service, token_user);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return (*entry)->set_password(token);
}

creds::CredentialResult<void> delete_token_entry(creds::CredentialStore& store) {
  auto entry = store.open(token_service, token_user);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto r = (*entry)->delete_credential();
  if (!r && r.error().kind == Kind::no_entry) return {};
  return r;
}

}  // namespace

CredentialStorePtr system_credential_store() {
  static CredentialStorePtr store = creds::make_secret_service_store();
  return store;
}

bool probe_token_store(creds::CredentialStore& store) {
  return store.open(token_service, token_user).has_value();
}

std::optional<std::string> token_store_get(creds::CredentialStore& store, bool available) {
  if (!available) return std::nullopt;
  auto secret = read_token_entry(store);
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

std::optional<std::string> token_store_set(creds::CredentialStore& store, std::string_view token) {
  if (auto r = write_token_entry(store, token); !r) return r.error().message();
  return std::nullopt;
}

std::optional<std::string> token_store_delete(creds::CredentialStore& store) {
  if (auto r = delete_token_entry(store); !r) return r.error().message();
  return std::nullopt;
}

ConfigStore ConfigStore::load() { return load(system_credential_store()); }

ConfigStore ConfigStore::load(CredentialStorePtr store) {
  ConfigStore s(std::move(store));
  s.config = Config::load();
  s.token_store_available = probe_token_store(*s.store_);
  return s;
}

std::optional<std::string> ConfigStore::token() const {
  if (file_token_overrides_store()) return config.auth.token;
  if (auto secret = token_store_get(*store_, token_store_available)) return secret;
  return config.auth.token;
}

bool ConfigStore::has_token() const {
  if (file_token_overrides_store()) return !config.auth.token->empty();
  if (auto secret = token_store_get(*store_, token_store_available)) return !secret->empty();
  return config.auth.token && !config.auth.token->empty();
}

bool ConfigStore::file_token_overrides_store() const {
  return config.auth.tokenOverridesStore && config.auth.token.has_value();
}

std::optional<std::string> ConfigStore::locked_token_store() const {
  if (!token_store_available || (config.auth.token && !config.auth.token->empty())) return std::nullopt;
  auto secret = read_token_entry(*store_);
  if (secret || secret.error().kind != Kind::locked) return std::nullopt;
  return zv::core::escape_controls(secret.error().message());
}

MissingLogin ConfigStore::missing_login() const {
  if (auto locked = locked_token_store())
    return {.locked = true,
            .message = "The login token cannot be read: " + *locked + ". Unlock it and run the command again."};
  return {.locked = false, .message = std::string(not_logged_in_message)};
}

SaveResult ConfigStore::set_token(std::string_view token) {
  // A token kept nowhere would log the user out silently: when the store refuses it, the file,
  // readable only by the user, is the next best place.
  auto stored = write_token_entry(*store_, token);
  // A token the store refused is newer than whatever copy the store still holds: the file's
  // copy is read first until a login reaches the store again.
  auto saved = config.update([&](Config& c) {
    if (stored) c.auth.token.reset();
    else c.auth.token = std::string(token);
    c.auth.tokenOverridesStore = !stored;
    return true;
  });
  if (saved && !stored) {
    std::optional<creds::CredentialError> refusal;
    if (stored.error().kind != Kind::unavailable) refusal = stored.error();
    notice_token_in_file(refusal);
  }
  return saved;
}

LogoutResult ConfigStore::logout() {
  LogoutResult r;
  // The profile names a login whose token the file does not hold: the token went to the store.
  const bool token_in_store = !config.auth.phoneNumber.empty() && (!config.auth.token || config.auth.token->empty());
  auto removed = delete_token_entry(*store_);
  if (!removed) {
    r.store_error = removed.error().message();
    // A store out of reach holds nothing of ours unless the login put the token there; every
    // other error leaves a token that outlives the logout.
    if (removed.error().kind != Kind::unavailable || token_in_store)
      r.token_kept = zv::core::escape_controls(removed.error().message());
  }
  r.saved = config.update([](Config& c) {
    c.auth.token.reset();
    c.auth.tokenOverridesStore = false;
    return true;
  });
  return r;
}

SaveResult ConfigStore::clear_login() {
  return config.update([](Config& c) {
    c.auth.phoneNumber.clear();
    c.auth.username.clear();
    c.auth.token.reset();
    c.auth.tokenOverridesStore = false;
    return true;
  });
}

SaveResult ConfigStore::set_profile(std::string_view username, std::string_view phone) {
  return config.update([&](Config& c) {
    c.auth.username = std::string(username);
    c.auth.phoneNumber = std::string(phone);
    return true;
  });
}

std::optional<std::string> ConfigStore::default_device() const {
  if (config.auth.phoneNumber.empty()) return std::nullopt;
  auto it = config.ble.defaultDeviceByPhone.find(config.auth.phoneNumber);
  if (it == config.ble.defaultDeviceByPhone.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

std::expected<bool, SaveError> ConfigStore::set_default_device(std::string_view device_id) {
  bool stored = false;
  auto saved = config.update([&](Config& c) {
    if (c.auth.phoneNumber.empty()) return false;
    c.ble.defaultDeviceByPhone[c.auth.phoneNumber] = std::string(device_id);
    return stored = true;
  });
  if (!saved) return std::unexpected(saved.error());
  return stored;
}

std::expected<bool, SaveError> ConfigStore::remove_default_device() {
  bool removed = false;
  auto saved = config.update([&](Config& c) {
    if (c.auth.phoneNumber.empty()) return false;
    return removed = c.ble.defaultDeviceByPhone.erase(c.auth.phoneNumber) != 0;
  });
  if (!saved) return std::unexpected(saved.error());
  return removed;
}

}  // namespace zv::cli::app::config
