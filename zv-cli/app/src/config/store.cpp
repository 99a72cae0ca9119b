#include <zv/cli/app/config/store.hpp>

#include <algorithm>
#include <atomic>
#include <vector>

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

}  // namespace

CredentialStorePtr system_credential_store() {
  static CredentialStorePtr store = creds::make_secret_service_store();
  return store;
}

// The entry of the login token as this command reached it. A store that did not answer (or
// cannot be reached at all) is remembered as such: asking it again would only wait out the
// bound once more.
struct StoreLink {
  CredentialStorePtr store;
  std::unique_ptr<creds::CredentialEntry> entry;
  std::optional<creds::CredentialError> unreachable;

  creds::CredentialResult<creds::CredentialEntry*> open() {
    if (unreachable) return std::unexpected(*unreachable);
    if (!entry) {
      auto opened = store->open(token_service, token_user);
      if (!opened) return std::unexpected(noted(std::move(opened.error())));
      entry = std::move(*opened);
    }
    return entry.get();
  }
  // Runs `op` on the entry; an answer that says the store went out of reach is remembered.
  template <class F>
  auto call(F op) -> decltype(op(std::declval<creds::CredentialEntry&>())) {
    auto e = open();
    if (!e) return std::unexpected(std::move(e.error()));
    auto r = op(**e);
    if (!r) return std::unexpected(noted(std::move(r.error())));
    return r;
  }
  creds::CredentialError noted(creds::CredentialError e) {
    if (e.kind == Kind::unavailable) {
      unreachable = e;
      entry.reset();
    }
    return e;
  }
  creds::CredentialResult<std::string> read() {
    return call([](creds::CredentialEntry& e) { return e.get_password(); });
  }
  creds::CredentialResult<void> write(std::string_view token) {
    return call([&](creds::CredentialEntry& e) { return e.set_password(token); });
  }
  // The secrets of the copies removed, with `give_back` (see CredentialEntry).
  creds::CredentialResult<std::vector<std::string>> remove(bool give_back) {
    auto r = call([give_back](creds::CredentialEntry& e) { return e.delete_credential(give_back); });
    if (!r && r.error().kind == Kind::no_entry) return std::vector<std::string>{};
    return r;
  }
};

ConfigStore::ConfigStore(CredentialStorePtr store) : link_(std::make_shared<StoreLink>()) {
  link_->store = std::move(store);
}

ConfigStore ConfigStore::load() { return load(system_credential_store()); }

// The store is not reached here: a command whose record says the store holds no token of its
// login never waits on it.
ConfigStore ConfigStore::load(CredentialStorePtr store) {
  ConfigStore s(std::move(store));
  s.config = Config::load();
  return s;
}

bool ConfigStore::token_store_available() const { return link_->open().has_value(); }

std::string ConfigStore::token_digest(std::string_view token) const {
  return "sha256:" + link_->store->sha256_hex(token);
}

bool ConfigStore::names_store_token(const std::string& secret) const {
  if (!config.auth.storeTokenDigest) return true;
  const auto digest = token_digest(secret);
  return *config.auth.storeTokenDigest == digest || config.auth.storeTokenDigestBefore == digest;
}

std::optional<std::string> ConfigStore::token() const {
  if (file_token_overrides_store()) return config.auth.token;
  // A token the record does not account for belongs to no login in force: a logout that did
  // not reach this store (another provider served, or no session bus was there) ended its login,
  // or another login made while another provider served took the record since.
  if (config.auth.store_may_hold_token()) {
    auto secret = link_->read();
    if (secret && names_store_token(*secret)) return std::move(*secret);
  }
  return config.auth.token;
}

bool ConfigStore::has_token() const {
  auto t = token();
  return t && !t->empty();
}

bool ConfigStore::file_token_overrides_store() const {
  return config.auth.tokenOverridesStore && config.auth.token.has_value();
}

std::string_view MissingLogin::code() const {
  switch (kind) {
    case Kind::none: return "not_logged_in";
    case Kind::locked: return "keyring_locked";
    case Kind::unreachable: return "credential_store_unreachable";
  }
  return "not_logged_in";
}

std::string StoreTrouble::what_works(std::string_view then) const {
  const std::string after(then);
  switch (remedy) {
    case Remedy::unlock: return "Unlock it and " + after;
    case Remedy::start_or_wait:
      return "Start it (the keyring or password manager that provides the Secret Service) or wait until it answers, "
             "and " + after;
    case Remedy::end_here: return "To end the login on this machine, run: zentravoke logout";
    case Remedy::log_in_again:
      return "Log in again (zentravoke login), or let the Secret Service where the login was made serve and " + after;
    case Remedy::retry: break;
  }
  // "Run: zentravoke logout", "Run the command again."
  std::string again = after;
  if (!again.empty() && again[0] >= 'a' && again[0] <= 'z') again[0] = static_cast<char>(again[0] - 'a' + 'A');
  return again;
}

namespace {

// A store error as the user is told it: why, and what will work.
StoreTrouble trouble_of(const creds::CredentialError& e) {
  using Remedy = StoreTrouble::Remedy;
  StoreTrouble t{.why = zv::core::escape_controls(e.message())};
  if (e.kind == Kind::locked) t.remedy = Remedy::unlock;
  else if (e.kind == Kind::unavailable) t.remedy = e.no_session_bus ? Remedy::end_here : Remedy::start_or_wait;
  return t;
}

// A store that answers with a token the record does not name.
StoreTrouble another_logins_token() {
  return {.why = "the Secret Service that answers here holds another login's token, not this login's",
          .remedy = StoreTrouble::Remedy::log_in_again};
}

}  // namespace

MissingLogin ConfigStore::missing_login() const {
  MissingLogin m;
  // A usable token in the file is read whatever the store says; a store that answers "none" (or
  // fails otherwise) holds no login the user could get back, and neither does one that holds no
  // token of ours by the record, locked or out of reach.
  if (config.auth.token && !config.auth.token->empty()) return m;
  if (!config.auth.store_may_hold_token()) return m;
  auto secret = link_->read();
  StoreTrouble trouble;
  if (secret) {
    // The login's token (an empty one is none), or another login's, which says nothing of
    // where this login's is.
    if (names_store_token(*secret)) return m;
    m.kind = MissingLogin::Kind::unreachable;
    trouble = another_logins_token();
  } else if (secret.error().kind == Kind::locked) {
    m.kind = MissingLogin::Kind::locked;
    trouble = trouble_of(secret.error());
  } else if (secret.error().kind == Kind::unavailable) {
    m.kind = MissingLogin::Kind::unreachable;
    trouble = trouble_of(secret.error());
  } else {
    return m;
  }
  static_cast<StoreTrouble&>(m) = std::move(trouble);
  m.message = "The login token cannot be read: " + m.why + ". " + m.what_works("run the command again.");
  return m;
}

ConfigStore::Stored ConfigStore::store_token(std::string_view token, std::optional<Profile> profile) {
  // A write the store was sent may land even when its answer never comes (a provider that hangs,
  // then goes on): before the token is sent, the file says that the store may hold one, and
  // which. The file's copy, read first, keeps a command stopped at any moment after this save
  // from reading the store's, whichever login's token that is by then. A token that is not sent
  // leaves the record naming what the store held.
  const bool sent = link_->open().has_value();
  const std::optional<std::string> digest = sent ? std::optional(token_digest(token)) : std::nullopt;
  // A refresh of a login whose token the store holds by the record names the new token beside
  // the one it replaces, and not in the file: stopped before the store takes it, the earlier
  // token is still read as this login's, and once the store has taken it there is nothing more
  // to save. The record is taken as this command read it; another login's or a logout's since
  // goes the long way, as a login does.
  const std::optional<std::string> replaced =
      !profile && sent && !file_token_overrides_store() && config.auth.store_may_hold_token()
          ? config.auth.storeTokenDigest
          : std::nullopt;
  bool held = false;
  bool beside = false;
  auto recorded = config.update([&](Config& c) {
    held = c.auth.store_may_hold_token();
    beside = replaced && !replaced->empty() && c.auth.storeTokenDigest == replaced && !c.auth.tokenOverridesStore &&
             held;
    if (beside) {
      c.auth.storeTokenDigestBefore = replaced;
      c.auth.storeTokenDigest = digest;
      return true;
    }
    if (profile) c.auth.set_profile(profile->first, profile->second);
    c.auth.storeMayHoldToken = held || sent;
    if (digest) c.auth.storeTokenDigest = digest;
    c.auth.storeTokenDigestBefore.reset();
    c.auth.token = std::string(token);
    c.auth.tokenOverridesStore = true;
    return true;
  });
  if (!recorded) return {recorded, recorded};
  // A token kept nowhere would log the user out silently: when the store refuses it, the file,
  // readable only by the user, is the next best place, and stays read first: the token is newer
  // than whatever copy the store still holds.
  auto stored = link_->write(token);
  if (beside && stored) return {recorded, recorded};
  if (beside) {
    // Refused, or not answered: the file holds the token from here on, read first.
    auto kept = config.update([&](Config& c) {
      if (c.auth.storeTokenDigest != digest || c.auth.tokenOverridesStore) return false;
      c.auth.token = std::string(token);
      c.auth.tokenOverridesStore = true;
      return true;
    });
    if (kept) notice_token_in_file(stored.error().kind != Kind::unavailable ? std::optional(stored.error()) : std::nullopt);
    return {recorded, kept};
  }
  // A store that answered no holds no more than it did; one that did not answer may have taken it.
  const bool may_hold = stored || (sent && stored.error().kind == Kind::unavailable) || held;
  auto saved = config.update([&](Config& c) {
    // Another login, or a logout, saved since: the record is theirs.
    if (!c.auth.tokenOverridesStore || c.auth.token != token) return false;
    if (stored) {
      c.auth.token.reset();
      c.auth.tokenOverridesStore = false;
      c.auth.storeMayHoldToken = true;
      c.auth.storeTokenDigest = digest;
      return true;
    }
    const bool changed = c.auth.store_may_hold_token() != may_hold;
    c.auth.storeMayHoldToken = may_hold;
    return changed;
  });
  if (saved && !stored) {
    std::optional<creds::CredentialError> refusal;
    if (stored.error().kind != Kind::unavailable) refusal = stored.error();
    notice_token_in_file(refusal);
  }
  return {recorded, saved};
}

SaveResult ConfigStore::set_token(std::string_view token) {
  auto stored = store_token(token, std::nullopt);
  return stored.recorded ? stored.moved : stored.recorded;
}

// The login is in force once its first save is made; a failure to move the token out of the
// file afterwards only leaves it there (the save routine has said why).
SaveResult ConfigStore::set_login(std::string_view token, std::string_view username, std::string_view phone) {
  return store_token(token, Profile{username, phone}).recorded;
}

LogoutResult ConfigStore::logout() {
  LogoutResult r;
  // A token the store holds that the record does not name is another login's: it goes all the
  // same, and this login's own may remain in the Secret Service that served when it was made.
  // Which one it was is read in the removal's own search, only where the record names one.
  const bool whose =
      !file_token_overrides_store() && config.auth.store_may_hold_token() && config.auth.storeTokenDigest.has_value();
  auto removed = link_->remove(whose);
  const bool others = removed && !removed->empty() &&
                      std::none_of(removed->begin(), removed->end(),
                                   [this](const std::string& secret) { return names_store_token(secret); });
  if (!removed) {
    r.store_error = removed.error().message();
    // A store out of reach, or a locked keyring that shows nothing of what it holds, keeps
    // nothing of ours unless a login put the token there; every other error leaves a token that
    // outlives the logout.
    const bool unseen = removed.error().kind == Kind::unavailable || removed.error().out_of_sight;
    if (!unseen || config.auth.store_may_hold_token()) {
      // No store can answer in a session without a bus, whatever the user starts: the login
      // ends here all the same. Once the file says the store holds none of our tokens, a token
      // left in the store of the session where the login was made is no login here any more.
      if (removed.error().no_session_bus) {
        r.left_elsewhere = StoreTrouble{.why = zv::core::escape_controls(removed.error().detail),
                                        .remedy = StoreTrouble::Remedy::end_here};
      } else {
        r.token_kept = trouble_of(removed.error());
      }
    }
  } else if (others) {
    r.left_elsewhere = another_logins_token();
  }
  // A logout that leaves a token in the store changes nothing in the file: a token kept there
  // belongs to a newer login than the store's copy, and without it that older token (perhaps
  // another account's) would come back beside this login's profile.
  if (r.token_kept) return r;
  r.saved = config.update([&](Config& c) {
    c.auth.token.reset();
    c.auth.tokenOverridesStore = false;
    c.auth.storeMayHoldToken = false;
    c.auth.storeTokenDigest.reset();
    c.auth.storeTokenDigestBefore.reset();
    return true;
  });
  return r;
}

SaveResult ConfigStore::clear_login() {
  return config.update([](Config& c) {
    c.auth.set_profile("", "");
    c.auth.token.reset();
    c.auth.tokenOverridesStore = false;
    return true;
  });
}

SaveResult ConfigStore::set_profile(std::string_view username, std::string_view phone) {
  return config.update([&](Config& c) {
    c.auth.set_profile(username, phone);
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
