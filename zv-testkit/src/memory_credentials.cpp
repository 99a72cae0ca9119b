/*
 * Keeps credentials in a map under the pair of service and user, in place of a system credential
 * store. Entries hold no secret themselves: they work on the store's map under the store's mutex.
 * The store's switches make calls fail as unavailable, while secret and put reach the map whatever
 * the switches say.
 */
#include <zv/testkit/memory_credentials.hpp>

namespace zv::testkit {

// Refers to the store without owning it, so the store must outlive its entries. Two entries for
// the same service and user see the same secret.
class MemoryEntry final : public CredentialEntry {
 public:
  MemoryEntry(MemoryCredentialStore& store, std::string service, std::string user)
      : store_(store), key_(std::move(service), std::move(user)) {}

  CredentialResult<std::string> get_password() override {
    std::lock_guard lock(store_.mu_);
    if (!store_.reachable_) return std::unexpected(CredentialError{CredentialError::Kind::unavailable, {}});
    auto it = store_.secrets_.find(key_);
    if (it == store_.secrets_.end()) return std::unexpected(CredentialError{CredentialError::Kind::no_entry, {}});
    return it->second;
  }
  CredentialResult<void> set_password(std::string_view secret) override {
    std::function<void(std::string_view)> seen;
    {
      std::lock_guard lock(store_.mu_);
      // The callback is copied under the lock but called outside it, so it may itself call the
      // store, whose methods take the same mutex.
      seen = store_.on_write_;
    }
    if (seen) seen(secret);
    std::lock_guard lock(store_.mu_);
    // Checked after the callback: one that calls set_reachable(false) makes this very write fail
    // with nothing stored.
    if (!store_.reachable_) return std::unexpected(CredentialError{CredentialError::Kind::unavailable, {}});
    store_.secrets_[key_] = std::string(secret);
    // The secret is already stored here, so the caller gets an error for a write that took effect.
    if (store_.writes_unanswered_) return std::unexpected(CredentialError{CredentialError::Kind::unavailable, {}});
    return {};
  }
  CredentialResult<std::vector<std::string>> delete_credential(bool give_back) override {
    std::lock_guard lock(store_.mu_);
    if (!store_.reachable_) return std::unexpected(CredentialError{CredentialError::Kind::unavailable, {}});
    auto it = store_.secrets_.find(key_);
    if (it == store_.secrets_.end()) return std::unexpected(CredentialError{CredentialError::Kind::no_entry, {}});
    std::vector<std::string> removed;
    // Moving the secret out is fine because its entry is erased next. Without give_back the result
    // is an empty list, which still means success.
    if (give_back) removed.push_back(std::move(it->second));
    store_.secrets_.erase(it);
    return removed;
  }

 private:
  MemoryCredentialStore& store_;
  std::pair<std::string, std::string> key_;
};

CredentialResult<std::unique_ptr<CredentialEntry>> MemoryCredentialStore::open(std::string_view service,
                                                                               std::string_view user) {
  std::lock_guard lock(mu_);
  // Opening checks only that the store is reachable; a missing secret shows up later, as no_entry
  // from the entry.
  if (!reachable_) return std::unexpected(CredentialError{CredentialError::Kind::unavailable, {}});
  return std::make_unique<MemoryEntry>(*this, std::string(service), std::string(user));
}

void MemoryCredentialStore::set_writes_unanswered(bool unanswered) {
  std::lock_guard lock(mu_);
  writes_unanswered_ = unanswered;
}

void MemoryCredentialStore::on_write(std::function<void(std::string_view)> seen) {
  std::lock_guard lock(mu_);
  on_write_ = std::move(seen);
}

void MemoryCredentialStore::set_reachable(bool reachable) {
  std::lock_guard lock(mu_);
  reachable_ = reachable;
}

std::optional<std::string> MemoryCredentialStore::secret(std::string_view service, std::string_view user) const {
  std::lock_guard lock(mu_);
  auto it = secrets_.find({std::string(service), std::string(user)});
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::put(std::string_view service, std::string_view user, std::string secret) {
  std::lock_guard lock(mu_);
  secrets_[{std::string(service), std::string(user)}] = std::move(secret);
}

}  // namespace zv::testkit
