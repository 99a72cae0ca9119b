// The Secret Service store against the real service: gnome-keyring-daemon on a private session
// bus, unlocked, locked through the service's own Lock method, and killed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <zv/platform/credentials.hpp>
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

TEST_F(SecretServiceKeyring, StoresReadsAndRemovesTheToken) {
  auto entry = open(*store);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->get_password().error().kind, Kind::no_entry);
  ASSERT_TRUE(entry->set_password("tok-1"));
  ASSERT_TRUE(entry->set_password("tok-2")) << "a second login replaces the token";
  EXPECT_EQ(entry->get_password().value_or("?"), "tok-2");
  EXPECT_EQ(keyring->lookup("zentravoke-cli", "token"), "tok-2") << "other clients see the one entry";
  ASSERT_TRUE(entry->delete_credential());
  EXPECT_EQ(entry->get_password().error().kind, Kind::no_entry);
  EXPECT_EQ(entry->delete_credential().error().kind, Kind::no_entry);
  EXPECT_EQ(keyring->lookup("zentravoke-cli", "token"), std::nullopt);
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

// A service that has gone is out of reach, for a new entry and for one opened before; the
// next service to start holds the token again, locked until the user unlocks it.
TEST_F(SecretServiceKeyring, AServiceThatHasGoneIsOutOfReach) {
  auto entry = open(*store);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(entry->set_password("tok-1"));
  ASSERT_TRUE(keyring->kill_service());
  EXPECT_EQ(entry->get_password().error().kind, Kind::unavailable);
  EXPECT_EQ(entry->delete_credential().error().kind, Kind::unavailable);
  auto again = store->open("zentravoke-cli", "token");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Kind::unavailable);

  ASSERT_TRUE(keyring->start_service(false));
  auto next = open(*store);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->get_password().error().kind, Kind::locked);
}

}  // namespace

}  // namespace credentials_secret_service_test
}  // namespace zv::platform
