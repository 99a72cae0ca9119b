#include <zv/cli/app/config/store.hpp>

#include <atomic>

#include <zv/cli/app/output.hpp>
#include <zv/platform/credentials.hpp>
#include <zv/platform/folders.hpp>

namespace zv::cli::app::config {

namespace creds = zv::platform::credentials;
using Kind = creds::CredentialError::Kind;

namespace {

std::atomic<bool> file_token_notice_printed{false};

void notice_token_in_file() {
  if (file_token_notice_printed.exchange(true)) return;
  std::string where = "the configuration file";
  if (auto path = config_file_path()) where = zv::platform::folders::display(*path);
  zv::cli::app::output::write_line_stderr(
      "[config] The system credential store cannot be reached; the login token is kept in " + where +
      " (readable only by you).");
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
  auto entry = store.open(token_service, token_user);
  if (!entry) return std::nullopt;
  auto secret = (*entry)->get_password();
  if (!secret) return std::nullopt;
  return std::move(*secret);
}

std::optional<std::string> token_store_set(creds::CredentialStore& store, std::string_view token) {
  auto entry = store.open(token_service, token_user);
  if (!entry) return entry.error().message();
  if (auto r = (*entry)->set_password(token); !r) return r.error().message();
  return std::nullopt;
}

std::optional<std::string> token_store_delete(creds::CredentialStore& store) {
  auto entry = store.open(token_service, token_user);
  if (!entry) return entry.error().message();
  auto r = (*entry)->delete_credential();
  if (!r && r.error().kind != Kind::no_entry) return r.error().message();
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
  if (auto secret = token_store_get(*store_, token_store_available)) return secret;
  return config.auth.token;
}

bool ConfigStore::has_token() const {
  if (auto secret = token_store_get(*store_, token_store_available)) return !secret->empty();
  return config.auth.token && !config.auth.token->empty();
}

SaveResult ConfigStore::set_token(std::string_view token) {
  // A token kept nowhere would log the user out silently: when the store refuses it, the file,
  // readable only by the user, is the next best place.
  const bool in_store = !token_store_set(*store_, token);
  auto saved = config.update([&](Config& c) {
    if (in_store) c.auth.token.reset();
    else c.auth.token = std::string(token);
    return true;
  });
  if (saved && !in_store) notice_token_in_file();
  return saved;
}

LogoutResult ConfigStore::logout() {
  LogoutResult r;
  r.store_error = token_store_delete(*store_);
  r.saved = config.update([](Config& c) {
    c.auth.token.reset();
    return true;
  });
  return r;
}

SaveResult ConfigStore::clear_login() {
  return config.update([](Config& c) {
    c.auth.phoneNumber.clear();
    c.auth.username.clear();
    c.auth.token.reset();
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
