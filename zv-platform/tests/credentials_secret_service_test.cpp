// The Secret Service store against the real services, each on a private session bus:
// gnome-keyring-daemon, unlocked, locked through the service's own Lock method, and killed; and
// KeePassXC, whose locked database lists nothing, locked through its own methods, killed and
// stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <zv/platform/credentials.hpp>
#include <zv/testkit/private_keepassxc.hpp>
#include <zv/testkit/private_keyring.hpp>

namespace zv::platform {
namespace credentials_secret_service_test {

namespace {

using credentials::CredentialError;
using Kind = CredentialError::Kind;

class SecretServiceKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyring) GTEST_SKIP() << peer.why_not;
  }
  zv::testkit::KeyringForThisProcess peer;
  zv::testkit::PrivateKeyring* keyring = peer.keyring;
  // Far above what a slow machine needs: only a hang reaches it.
  std::shared_ptr<credentials::CredentialStore> store =
      credentials::make_secret_service_store(std::chrono::seconds(60));
};

std::unique_ptr<credentials::CredentialEntry> open(credentials::CredentialStore& store) {
  auto entry = store.open("zentravoke-cli", "token");
  EXPECT_TRUE(entry) << entry.error().message();
  return entry ? std::move(*entry) : nullptr;
}

// `lookup` reads the entry as another client of the same service does.
void stores_reads_and_removes(credentials::CredentialStore& store,
                              const std::function<std::optional<std::string>()>& lookup) {
  auto entry = open(store);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->get_password().error().kind, Kind::no_entry);
  ASSERT_TRUE(entry->set_password("tok-1"));
  ASSERT_TRUE(entry->set_password("tok-2")) << "a second login replaces the token";
  EXPECT_EQ(entry->get_password().value_or("?"), "tok-2");
  EXPECT_EQ(lookup(), "tok-2") << "other clients see the one entry";
  auto removed = entry->delete_credential(true);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, std::vector<std::string>{"tok-2"}) << "a removal that gives back what it removed";
  EXPECT_EQ(entry->get_password().error().kind, Kind::no_entry);
  EXPECT_EQ(entry->delete_credential().error().kind, Kind::no_entry);
  EXPECT_EQ(lookup(), std::nullopt);
}

TEST_F(SecretServiceKeyring, StoresReadsAndRemovesTheToken) {
  stores_reads_and_removes(*store, [&] { return keyring->lookup("zentravoke-cli", "token"); });
}

// A locked token is neither read nor removed, and says so, naming the keyring: it is there, and
// it is back with the next unlock. A token cannot go into a locked keyring either.
TEST_F(SecretServiceKeyring, ALockedKeyringIsLockedNotEmpty) {
  ASSERT_TRUE(keyring->store("zentravoke-cli", "token", "tok-1"));
  ASSERT_TRUE(keyring->lock());
  auto entry = open(*store);
  ASSERT_TRUE(entry);
  auto read = entry->get_password();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, Kind::locked);
  EXPECT_EQ(read.error().message(), "the keyring \"Login\" is locked");
  auto removed = entry->delete_credential();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, Kind::locked);
  auto stored = entry->set_password("tok-2");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, Kind::locked) << stored.error().message();
  EXPECT_EQ(stored.error().message(), "the keyring \"Login\" is locked");

  ASSERT_TRUE(keyring->kill_service());
  ASSERT_TRUE(keyring->start_service(true));
  EXPECT_EQ(keyring->lookup("zentravoke-cli", "token"), "tok-1") << "the token outlived the refused removal";
}

// gnome-keyring lists a locked keyring's items: one that shows other items but no token of ours
// holds none, and says so, while an empty locked keyring cannot be told from one that hides it.
TEST_F(SecretServiceKeyring, ALockedKeyringThatShowsItsItemsHoldsNoToken) {
  ASSERT_TRUE(keyring->store("another-program", "token", "theirs"));
  ASSERT_TRUE(keyring->lock());
  auto entry = open(*store);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->get_password().error().kind, Kind::no_entry);
  EXPECT_EQ(entry->delete_credential().error().kind, Kind::no_entry);
}

// A service that has gone is out of reach, for a new entry and for one opened before; the next
// one to start holds the token again, locked until the user unlocks it: what a read then says.
template <class Peer>
std::optional<CredentialError> gone_then_back_locked(credentials::CredentialStore& store, Peer& peer) {
  auto entry = open(store);
  if (!entry) return std::nullopt;
  EXPECT_TRUE(entry->set_password("tok-1"));
  EXPECT_TRUE(peer.kill_service());
  EXPECT_EQ(entry->get_password().error().kind, Kind::unavailable);
  EXPECT_EQ(entry->delete_credential().error().kind, Kind::unavailable);
  auto again = store.open("zentravoke-cli", "token");
  EXPECT_EQ(again ? std::nullopt : std::optional(again.error().kind), Kind::unavailable);

  EXPECT_TRUE(peer.start_service(false));
  auto next = open(store);
  if (!next) return std::nullopt;
  auto read = next->get_password();
  EXPECT_FALSE(read);
  return read ? std::nullopt : std::optional(read.error());
}

TEST_F(SecretServiceKeyring, AServiceThatHasGoneIsOutOfReach) {
  auto read = gone_then_back_locked(*store, *keyring);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, Kind::locked);
}

// An operation on an entry, and the error it ends with (nothing when it succeeds).
struct Operation {
  const char* why;
  std::function<std::optional<CredentialError>()> run;
};
template <class R>
std::optional<CredentialError> error_of(const R& r) {
  return r ? std::nullopt : std::optional(r.error());
}

class SecretServiceKeePassXC : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keepassxc) GTEST_SKIP() << peer.why_not;
  }
  std::optional<std::string> lookup() { return keepassxc->lookup("zentravoke-cli", "token"); }
  zv::testkit::KeePassXCForThisProcess peer;
  zv::testkit::PrivateKeePassXC* keepassxc = peer.keepassxc;
  std::shared_ptr<credentials::CredentialStore> store =
      credentials::make_secret_service_store(std::chrono::seconds(60));
};

const std::string database_locked =
    "the keyring \"" + std::string(zv::testkit::PrivateKeePassXC::database_name) + "\" is locked";

TEST_F(SecretServiceKeePassXC, StoresReadsAndRemovesTheToken) {
  stores_reads_and_removes(*store, [&] { return lookup(); });
}

// A locked KeePassXC database lists nothing: a search finds no token there whether it holds one
// or not. Every operation says the database is locked, naming it, and the token outlives them.
TEST_F(SecretServiceKeePassXC, ALockedDatabaseIsLockedNotEmpty) {
  ASSERT_TRUE(keepassxc->store("zentravoke-cli", "token", "tok-1"));
  ASSERT_TRUE(keepassxc->lock());
  auto entry = open(*store);
  ASSERT_TRUE(entry);
  const Operation cases[] = {
      {"a read would take the missing token for no login", [&] { return error_of(entry->get_password()); }},
      {"a removal would report a logout while the token stays", [&] { return error_of(entry->delete_credential()); }},
      {"a login cannot put its token into a locked database", [&] { return error_of(entry->set_password("tok-2")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto e = c.run();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Kind::locked) << e->message();
    EXPECT_EQ(e->message(), database_locked);
  }

  ASSERT_TRUE(keepassxc->unlock());
  EXPECT_EQ(lookup(), "tok-1") << "the token outlived the refused removal and login";
  auto unlocked = open(*store);
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(unlocked->get_password().value_or("?"), "tok-1");
  ASSERT_TRUE(unlocked->delete_credential());

  // An empty database, locked, cannot be told from one that holds the token.
  ASSERT_TRUE(keepassxc->lock());
  auto empty = open(*store);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->get_password().error().kind, Kind::locked);
}

// KeePassXC gone (killed, or closed by the user) is out of reach; started again, its database
// is locked until the user types the password, and says so.
TEST_F(SecretServiceKeePassXC, AServiceThatHasGoneIsOutOfReach) {
  auto read = gone_then_back_locked(*store, *keepassxc);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->message(), database_locked);
}

// KeePassXC stopped (SIGSTOP) keeps its bus name and answers nothing: every operation gives up
// after the store's bound, as out of reach, and the token is there once it goes on.
TEST_F(SecretServiceKeePassXC, AStoppedServiceIsOutOfReachWithinTheBound) {
  const auto bound = std::chrono::seconds(1);
  auto bounded = credentials::make_secret_service_store(bound);
  ASSERT_TRUE(keepassxc->store("zentravoke-cli", "token", "tok-1"));
  auto entry = open(*bounded);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(keepassxc->pause_service());
  const Operation cases[] = {
      {"opening an entry", [&] { return error_of(bounded->open("zentravoke-cli", "token")); }},
      {"a read", [&] { return error_of(entry->get_password()); }},
      {"a login", [&] { return error_of(entry->set_password("tok-2")); }},
      {"a logout", [&] { return error_of(entry->delete_credential()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto began = std::chrono::steady_clock::now();
    auto e = c.run();
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, Kind::unavailable) << e->message();
    // Only a call that waits on the service for good comes near this.
    EXPECT_LT(took, 10 * bound);
  }
  ASSERT_TRUE(keepassxc->resume_service());
  auto back = open(*store);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get_password().value_or("?"), "tok-1");
}

// A secret is named by its SHA-256 the same way whichever store computes it: the Secret Service
// store with GLib, any other with OpenSSL. A record written beside one store is read beside the
// other (a machine that gets a Secret Service later, the tests' in-memory store).
TEST(SecretServiceDigest, IsTheSha256OfTheWholeSecretWhateverComputesIt) {
  struct NoStore final : credentials::CredentialStore {
    credentials::CredentialResult<std::unique_ptr<credentials::CredentialEntry>> open(std::string_view,
                                                                                      std::string_view) override {
      return std::unexpected(CredentialError{Kind::unavailable, {}});
    }
  };
  const NoStore other;
  const auto secret_service = credentials::make_secret_service_store();
  struct Case {
    const char* why;
    std::string secret;
    const char* sha256;
  };
  const Case cases[] = {
      {"a text", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"nothing", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"a NUL inside: the whole secret, not up to it", std::string("a\0b", 3),
       "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(secret_service->sha256_hex(c.secret), c.sha256);
    EXPECT_EQ(other.sha256_hex(c.secret), c.sha256);
  }
}

}  // namespace

}  // namespace credentials_secret_service_test
}  // namespace zv::platform
