#pragma once
// The user's credential store: entries addressed by a service name and a user name, each
// holding one secret text. On Linux it is the Secret Service (through libsecret); tests hand
// in the test kit's in-memory store instead.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv::platform::credentials {

struct CredentialError {
  enum class Kind {
    no_entry,     // nothing is stored under the entry
    unavailable,  // the store cannot be reached (no session bus, no service, no answer in time)
    failed,       // the store answered with an error
    locked,       // the entry, or the keyring it would go into, is locked: the store can neither
                  // tell nor change what it holds until the user unlocks it
  };
  Kind kind;
  // The store's own text, when it gave one; for `locked`, the name of the locked keyring.
  std::string detail;
  // For `locked` on a read or a removal: no locked copy of the entry was seen, but a locked
  // keyring shows nothing of what it holds (KeePassXC's locked database), so one may be there.
  bool out_of_sight = false;
  // For `unavailable`: this session has no bus, so no store can answer here whatever is
  // started (a server, a container, an SSH session, an address where nothing listens any more),
  // unlike a store that is gone or hangs.
  bool no_session_bus = false;

  std::string message() const;
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

// One entry. Every operation is bounded in time: a store that does not answer gives
// `unavailable` instead of blocking the caller.
class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The secret; `no_entry` only when the store holds none, `locked` when it holds one it keeps
  // locked, or when a locked keyring that shows nothing of what it holds may keep one.
  virtual CredentialResult<std::string> get_password() = 0;
  // Stores or replaces the secret; `locked` when the keyring it goes into is locked.
  virtual CredentialResult<void> set_password(std::string_view secret) = 0;
  // Removes the entry; `no_entry` when there was none, `locked` when a locked copy is left or may
  // be (in a locked keyring that shows nothing of what it holds). With `give_back`, the secrets
  // of the copies it removed, read in the same search, for a caller that must know whose they
  // were; otherwise none.
  virtual CredentialResult<std::vector<std::string>> delete_credential(bool give_back = false) = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Fails with `unavailable` when the store cannot be reached.
  virtual CredentialResult<std::unique_ptr<CredentialEntry>> open(std::string_view service,
                                                                  std::string_view user) = 0;
  // The SHA-256 of `secret`, in lower-case hex, for a caller that names a secret it stored by
  // its digest. A store computes it with the libraries it has loaded to reach its service (the
  // Secret Service store: GLib's), so that naming a secret read from it loads nothing more; this
  // one loads OpenSSL's.
  virtual std::string sha256_hex(std::string_view secret) const;
};

// The Secret Service on the session bus. Without a session bus address nothing is contacted
// and every open fails at once with `unavailable`; otherwise each call waits at most `limit`.
// An address that cannot be connected to (nothing there, refused) is no session bus either,
// and the error names it.
std::shared_ptr<CredentialStore> make_secret_service_store(
    std::chrono::milliseconds limit = std::chrono::seconds(3));

}  // namespace zv::platform::credentials
