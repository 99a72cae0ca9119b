#include <gtest/gtest.h>

#include <zv/cli/app/config/store.hpp>
#include <zv/platform/credentials.hpp>
#include <zv/testkit/memory_credentials.hpp>

#include "temp_dir.hpp"

namespace zv::cli::app::config {
namespace token_store_test {

using zv::cli::testing::read_file;
using zv::cli::testing::ScopedEnv;
using zv::cli::testing::TempDir;
using zv::cli::testing::write_file;
using zv::testkit::MemoryCredentialStore;

class TokenStore : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path path = dir / "config.json";
  ScopedEnv env{"ZENTRAVOKE_CONFIG", path.string()};
  std::shared_ptr<MemoryCredentialStore> creds = std::make_shared<MemoryCredentialStore>();

  ConfigStore load() { return ConfigStore::load(creds); }
  std::optional<std::string> stored() const { return creds->secret(token_service, token_user); }
};

TEST_F(TokenStore, EmptyStoreAndNoFileMeansLoggedOut) {
  auto s = load();
  EXPECT_TRUE(s.token_store_available());
  EXPECT_FALSE(s.has_token());
  EXPECT_FALSE(s.token());
}

TEST_F(TokenStore, SetTokenGoesToTheStoreNotTheFile) {
  auto s = load();
  ASSERT_TRUE(s.set_token("secret-token"));
  EXPECT_EQ(stored(), "secret-token");
  EXPECT_EQ(read_file(path).find("secret-token"), std::string::npos);
  auto again = load();
  EXPECT_EQ(again.token(), "secret-token");
  EXPECT_TRUE(again.has_token());
}

TEST_F(TokenStore, TokenLeftInTheFileIsReadAndLogoutRemovesIt) {
  write_file(path, R"({"auth": {"phoneNumber": "1", "username": "u", "token": "file-token"}})");
  auto s = load();
  EXPECT_EQ(s.token(), "file-token");
  EXPECT_TRUE(s.has_token());
  auto r = s.logout();
  EXPECT_TRUE(r.saved);
  EXPECT_FALSE(r.store_error);  // nothing stored counts as removed
  EXPECT_EQ(read_file(path).find("file-token"), std::string::npos);
  EXPECT_FALSE(load().has_token());
}

TEST_F(TokenStore, EmptyTokensCountAsNoLogin) {
  struct Case {
    const char* why;
    std::optional<std::string> in_store;
    const char* file;
    std::optional<std::string> token;
    bool has;
  };
  const Case cases[] = {
      {"empty token in the file", std::nullopt, R"({"auth": {"token": ""}})", std::string(""), false},
      {"empty secret in a store that may hold one wins over the file", std::string(""),
       R"({"auth": {"token": "file", "storeMayHoldToken": true}})", std::string(""), false},
      {"store secret wins over the file", std::string("store"),
       R"({"auth": {"token": "file", "storeMayHoldToken": true}})", std::string("store"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    creds = std::make_shared<MemoryCredentialStore>();
    if (c.in_store) creds->put(token_service, token_user, *c.in_store);
    write_file(path, c.file);
    auto s = load();
    EXPECT_EQ(s.token(), c.token);
    EXPECT_EQ(s.has_token(), c.has);
  }
}

// The store's token is the login's only while the record says the store may hold one (or, in
// a file without the record, its profile names a login whose token the file does not hold):
// any other token found there was left by a login that a logout elsewhere ended.
TEST_F(TokenStore, AStoreTokenTheRecordDoesNotAccountForIsNoLogin) {
  struct Case {
    const char* why;
    const char* file;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {"no file", nullptr, std::nullopt},
      {"a file after a logout", R"({"auth": {"phoneNumber": "", "username": ""}})", std::nullopt},
      {"a record set to false by hand", R"({"auth": {"phoneNumber": "1", "username": "u", "storeMayHoldToken": false}})",
       std::nullopt},
      {"an older file whose login kept its token in the file",
       R"({"auth": {"phoneNumber": "1", "username": "u", "token": "file"}})", std::string("file")},
      {"an older file whose login reached the store", R"({"auth": {"phoneNumber": "1", "username": "u"}})",
       std::string("store")},
      {"a record that says the store may hold one", R"({"auth": {"storeMayHoldToken": true}})", std::string("store")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(path);
    if (c.file != nullptr) write_file(path, c.file);
    creds->put(token_service, token_user, "store");
    auto s = load();
    EXPECT_EQ(s.token(), c.token);
    EXPECT_EQ(s.has_token(), c.token.has_value());
    if (!c.token) {
      EXPECT_FALSE(s.missing_login().held());
      EXPECT_EQ(s.missing_login().message, not_logged_in_message);
    }
    // A logout that reaches the store takes the token away, accounted for or not.
    auto r = s.logout();
    EXPECT_FALSE(r.store_error);
    EXPECT_FALSE(r.token_kept);
    EXPECT_EQ(stored(), std::nullopt);
  }
}

// The record names the token the login stored, by its SHA-256, never the token itself.
TEST_F(TokenStore, TheRecordNamesTheTokenTheLoginStoredNeverTheToken) {
  EXPECT_EQ(load().token_digest("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_TRUE(load().set_login("tok-A", "ann", "1"));
  const auto text = read_file(path);
  EXPECT_EQ(text.find("tok-A"), std::string::npos) << text;
  EXPECT_NE(text.find("\"storeTokenDigest\": \"" + load().token_digest("tok-A") + "\""), std::string::npos) << text;
  // A refreshed token is named in its place.
  ASSERT_TRUE(load().set_token("tok-A2"));
  EXPECT_EQ(load().config.auth.storeTokenDigest, load().token_digest("tok-A2"));
  EXPECT_EQ(load().token(), "tok-A2");
  EXPECT_EQ(read_file(path).find("tok-A2"), std::string::npos) << read_file(path);
}

// A token in the store that is not the one the record names is another login's (one made while
// another program served the Secret Service): no command reads it, the command says the
// login's token cannot be read here, and a logout removes it and ends the login, saying that
// the login's own token may remain where it was made. A file without the digest reads as
// earlier versions read it: any token the store holds.
TEST_F(TokenStore, AStoreTokenTheRecordDoesNotNameIsNotTheLogins) {
  const std::string profile = R"("phoneNumber": "1", "username": "ann")";
  const std::string names_mine = R"(, "storeTokenDigest": ")" + load().token_digest("mine") + R"(")";
  struct Case {
    const char* why;
    std::string auth;
    std::optional<std::string> token;  // what the command reads, when the store holds "theirs"
    bool ends_elsewhere;               // the logout ends the login, its token maybe elsewhere
  };
  const Case cases[] = {
      {"the record names another token", profile + names_mine, std::nullopt, true},
      {"a file of an earlier version names none", profile, std::string("theirs"), false},
      {"a digest that is no text names no token", profile + R"(, "storeTokenDigest": 7)", std::nullopt, true},
      {"the file's own token is read first", profile + names_mine + R"(, "token": "mine", "tokenOverridesStore": true)",
       std::string("mine"), false},
      {"a record that says the store holds none of ours", profile + names_mine + R"(, "storeMayHoldToken": false)",
       std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    write_file(path, R"({"auth": {)" + c.auth + "}}");
    creds->put(token_service, token_user, "theirs");
    auto s = load();
    EXPECT_EQ(s.token(), c.token);
    EXPECT_EQ(s.has_token(), c.token.has_value());
    const auto missing = s.missing_login();
    EXPECT_EQ(missing.held(), c.ends_elsewhere) << missing.message;
    if (c.ends_elsewhere) {
      EXPECT_EQ(missing.code(), "credential_store_unreachable");
      EXPECT_EQ(missing.message,
                "The login token cannot be read: the Secret Service that answers here holds another login's token, not "
                "this login's. Log in again (zentravoke login), or let the Secret Service where the login was made "
                "serve and run the command again.");
    }
    auto r = s.logout();
    EXPECT_FALSE(r.token_kept);
    EXPECT_EQ(r.left_elsewhere.has_value(), c.ends_elsewhere);
    EXPECT_EQ(stored(), std::nullopt) << "another login's token is removed all the same";
    EXPECT_FALSE(load().has_token());
    EXPECT_EQ(read_file(path).find("storeTokenDigest"), std::string::npos) << read_file(path);
  }
  // The store that holds the token the record names gives the login back whole.
  write_file(path, R"({"auth": {)" + profile + names_mine + "}}");
  creds->put(token_service, token_user, "mine");
  EXPECT_EQ(load().token(), "mine");
  auto r = load().logout();
  EXPECT_FALSE(r.left_elsewhere);
  EXPECT_FALSE(r.token_kept);
}

TEST_F(TokenStore, UnreachableStoreKeepsTheTokenInThePrivateFileWithOneNotice) {
  creds->set_reachable(false);
  auto s = load();
  EXPECT_FALSE(s.token_store_available());
  // Tokens that no folder name holds: the notice names the file's folder, a random one here.
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(s.set_token("tok#first"));
  ASSERT_TRUE(s.set_token("tok#second"));
  std::string err = ::testing::internal::GetCapturedStderr();
  auto first = err.find("credential store cannot be reached");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("credential store cannot be reached", first + 1), std::string::npos);
  EXPECT_EQ(err.find("tok#second"), std::string::npos);  // the token itself is never shown
  EXPECT_NE(read_file(path).find("\"token\": \"tok#second\""), std::string::npos);
  EXPECT_EQ(load().token(), "tok#second");
  // Once the store answers again, the next login moves the token out of the file.
  creds->set_reachable(true);
  auto back = load();
  ASSERT_TRUE(back.set_token("tok#third"));
  EXPECT_EQ(read_file(path).find("tok#second"), std::string::npos);
  EXPECT_EQ(stored(), "tok#third");
}

TEST_F(TokenStore, LogoutReportsAStoreThatCannotBeReached) {
  auto s = load();
  ASSERT_TRUE(s.set_token("tok"));
  creds->set_reachable(false);
  auto r = s.logout();
  EXPECT_TRUE(r.store_error);
}

// Whether a logout that cannot reach the store is done depends on whether the store may hold
// a token of ours. Files of older versions do not say; a profile that names a login then
// counts as one whose token may be there. A login that never reached the store says so.
TEST_F(TokenStore, WhatTheStoreMayHoldSurvivesInTheFile) {
  struct Case {
    const char* why;
    const char* file;  // nothing: made by a login with the store out of reach
    bool kept;
  };
  const Case cases[] = {
      {"an older file naming a login", R"({"auth": {"phoneNumber": "1", "username": "u"}})", true},
      {"an older file whose login kept its token in the file, as earlier versions read it: on a machine "
       "that never had a store its logout must end",
       R"({"auth": {"phoneNumber": "1", "username": "u", "token": "t", "tokenOverridesStore": true}})", false},
      {"an older file after a logout", R"({"auth": {"phoneNumber": "", "username": ""}})", false},
      {"no file at all", nullptr, false},
      {"a login whose token the store never took", "", false},
      {"a file that says the store holds nothing", R"({"auth": {"phoneNumber": "1", "storeMayHoldToken": false}})",
       false},
      {"a file that says the store may hold one", R"({"auth": {"storeMayHoldToken": true}})", true},
      // A record that cannot be read counts as "may hold", beside a token in the file too.
      {"a record that is a text",
       R"({"auth": {"phoneNumber": "1", "username": "u", "token": "t", "storeMayHoldToken": "yes"}})", true},
      {"a record that is a number", R"({"auth": {"token": "t", "storeMayHoldToken": 1}})", true},
      {"a record that is null", R"({"auth": {"token": "t", "storeMayHoldToken": null}})", true},
      {"a record that is an object", R"({"auth": {"token": "t", "storeMayHoldToken": {}}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(path);
    creds->set_reachable(false);
    if (c.file != nullptr && *c.file != '\0') write_file(path, c.file);
    if (c.file != nullptr && *c.file == '\0') {
      ::testing::internal::CaptureStderr();
      ASSERT_TRUE(load().set_login("t", "u", "1"));
      (void)::testing::internal::GetCapturedStderr();
      // The token in the file already says the store holds none, as a file of an earlier version would.
      EXPECT_EQ(read_file(path).find("\"storeMayHoldToken\": true"), std::string::npos) << read_file(path);
    }
    auto r = load().logout();
    EXPECT_TRUE(r.store_error);
    EXPECT_EQ(r.token_kept.has_value(), c.kept);
  }
  // A login that reached the store leaves a file that says nothing more than an older one would.
  creds->set_reachable(true);
  std::filesystem::remove(path);
  ASSERT_TRUE(load().set_login("t", "u", "1"));
  EXPECT_EQ(read_file(path).find("storeMayHoldToken"), std::string::npos) << read_file(path);
  EXPECT_EQ(read_file(path).find("\"t\""), std::string::npos) << "the token went to the store";
  EXPECT_EQ(stored(), "t");
}

// A write the store took but never answered may hold the token all the same: a logout that
// cannot reach the store afterwards must not report it gone.
TEST_F(TokenStore, ATokenSentToAStoreThatNeverAnsweredMayBeHeld) {
  creds->set_writes_unanswered(true);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(load().set_login("t", "u", "1"));
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(stored(), "t");
  creds->set_reachable(false);
  auto r = load().logout();
  EXPECT_TRUE(r.token_kept) << read_file(path);
}

TEST_F(TokenStore, ClearLoginLeavesTheStoreEntry) {
  auto s = load();
  ASSERT_TRUE(s.set_profile("user", "+86 1"));
  ASSERT_TRUE(s.set_token("tok"));
  ASSERT_TRUE(s.clear_login());
  auto again = load();
  EXPECT_TRUE(again.has_token());
  EXPECT_EQ(again.config.auth.phoneNumber, "");
  EXPECT_EQ(again.config.auth.username, "");
}

TEST_F(TokenStore, DefaultDevicePerPhoneNumber) {
  auto s = load();
  EXPECT_FALSE(s.default_device());
  EXPECT_EQ(s.set_default_device("AAAA"), false);
  EXPECT_EQ(s.remove_default_device(), false);
  EXPECT_FALSE(std::filesystem::exists(path));  // nothing saved without a phone number

  ASSERT_TRUE(s.set_profile("u", "111"));
  EXPECT_EQ(s.set_default_device("0123456789ABCDEF"), true);
  ASSERT_TRUE(s.set_profile("u", "222"));
  EXPECT_EQ(s.set_default_device("FEDCBA9876543210"), true);
  EXPECT_EQ(load().default_device(), "FEDCBA9876543210");
  ASSERT_TRUE(s.set_profile("u", "111"));
  EXPECT_EQ(load().default_device(), "0123456789ABCDEF");

  auto before = read_file(path);
  auto other = load();
  ASSERT_TRUE(other.set_profile("u", "333"));
  before = read_file(path);
  EXPECT_EQ(other.remove_default_device(), false);
  EXPECT_EQ(read_file(path), before);

  EXPECT_EQ(other.set_default_device(""), true);
  EXPECT_FALSE(load().default_device());
}

// (Last in the suite: it prints the notice of a token kept in the file, which a process prints
// once.) A refresh of the token names the new one beside the old before it sends it: a command stopped
// while the store takes it (or any command that reads the login then) reads the old token as this
// login's, and once the store took it the record is already whole, with no save after the write.
TEST_F(TokenStore, ARefreshStoppedWhileTheStoreTakesItLeavesTheLoginWhole) {
  ASSERT_TRUE(load().set_login("tok#old", "ann", "1"));
  std::optional<std::string> read_then;
  std::string file_then;
  std::string written;
  creds->on_write([&](std::string_view secret) {
    written = std::string(secret);
    read_then = load().token();
    file_then = read_file(path);
  });
  auto s = load();
  ASSERT_TRUE(s.set_token("tok#new"));
  creds->on_write({});
  EXPECT_EQ(written, "tok#new");
  EXPECT_EQ(read_then, "tok#old");
  EXPECT_EQ(file_then.find("tok#"), std::string::npos) << file_then;
  EXPECT_EQ(read_file(path), file_then);  // nothing saved after the store took it
  EXPECT_EQ(load().token(), "tok#new");
  EXPECT_EQ(stored(), "tok#new");

  // Another login's token is still none of this one's, the one before included.
  creds->put(token_service, token_user, "tok#bob");
  EXPECT_EQ(load().token(), std::nullopt);
  // A refresh the store does not answer keeps the new token in the file, read first.
  creds->put(token_service, token_user, "tok#new");
  creds->set_writes_unanswered(true);
  ::testing::internal::CaptureStderr();
  auto unanswered = load();
  (void)unanswered.set_token("tok#newer");
  (void)::testing::internal::GetCapturedStderr();
  creds->set_writes_unanswered(false);
  creds->put(token_service, token_user, "tok#new");
  EXPECT_EQ(load().token(), "tok#newer");
  // The next login names its own token alone.
  ASSERT_TRUE(load().set_login("tok#bob", "bob", "2"));
  creds->put(token_service, token_user, "tok#new");
  EXPECT_EQ(load().token(), std::nullopt);
}

}  // namespace token_store_test
}  // namespace zv::cli::app::config
