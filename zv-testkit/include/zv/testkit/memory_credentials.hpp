#pragma once
// The credential store the tests use instead of the Secret Service.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <zv/platform/credentials.hpp>

namespace zv::testkit {

using zv::platform::credentials::CredentialEntry;
using zv::platform::credentials::CredentialError;
using zv::platform::credentials::CredentialResult;
using zv::platform::credentials::CredentialStore;

// An in-process credential store. `set_reachable(false)` makes every open fail with
// `unavailable`, as a machine without a Secret Service does.
class MemoryCredentialStore final : public CredentialStore {
 public:
  CredentialResult<std::unique_ptr<CredentialEntry>> open(std::string_view service,
                                                          std::string_view user) override;
  void set_reachable(bool reachable);
  // Writes land but are never answered, as with a provider that hangs once it took the call and
  // goes on later: each set gives `unavailable` and keeps the secret all the same.
  void set_writes_unanswered(bool unanswered);
  // Runs `seen` in each set, before the secret lands (the moment a command stopped there
  // leaves), without the store's lock: the test may read the store from it.
  void on_write(std::function<void(std::string_view secret)> seen);
  // Direct access for assertions.
  std::optional<std::string> secret(std::string_view service, std::string_view user) const;
  void put(std::string_view service, std::string_view user, std::string secret);

 private:
  friend class MemoryEntry;
  mutable std::mutex mu_;
  bool reachable_ = true;
  bool writes_unanswered_ = false;
  std::function<void(std::string_view)> on_write_;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
};

}  // namespace zv::testkit
