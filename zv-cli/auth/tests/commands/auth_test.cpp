#include <zv/cli/auth/family.hpp>

#include <deque>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/app/rbac.hpp>
#include <zv/cli/capabilities/family.hpp>

#include <zv/cli/testing/cloud_fixture.hpp>
#include <zv/cli/app/context.hpp>

namespace zv::cli::commands::auth {
namespace auth_test {

using namespace zv::cli::commands::testing;
using zv::testkit::Origin;
using zv::testkit::StubReply;

constexpr const char* secret_token = "tok-SECRET-0123";

// The answers a user types, in order; each question is recorded. Running out of answers is
// what a missing console looks like.
struct TypedAnswers {
  std::shared_ptr<std::deque<std::string>> answers = std::make_shared<std::deque<std::string>>();
  std::shared_ptr<std::vector<std::string>> questions = std::make_shared<std::vector<std::string>>();
  auth::LinePrompt prompt() const {
    return [a = answers, q = questions](std::string_view question,
                                        std::optional<std::string_view>) -> std::optional<std::string> {
      q->emplace_back(question);
      if (a->empty()) return std::nullopt;
      auto s = a->front();
      a->pop_front();
      return s;
    };
  }
};

using AuthTest = CloudCommandTest;

TEST(NormalizePhone, DigitsKeptAndChinesePrefixAdded) {
  struct Case { const char* why; const char* typed; const char* expected; };
  const Case cases[] = {
      {"11 digits starting with 1 get 86", "15800000000", "8615800000000"},
      {"13 digits with punctuation keep their digits", "+86 158-0000-0000", "8615800000000"},
      {"already prefixed", "8615800000000", "8615800000000"},
      {"ten digits stay", "1580000000", "1580000000"},
      {"11 digits starting with 2 stay", "25800000000", "25800000000"},
      {"no digits", "  ", ""},
      {"other scripts' digits dropped", "\xd9\xa1" "15800000000", "8615800000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(auth::normalize_phone(c.typed), c.expected);
  }
}

TEST_F(AuthTest, StatusTextAndJson) {
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, yellow("Not logged in. Run: zentravoke login"));

  log_in(secret_token, "8613800000000", "ann");
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.out, green("Logged in") + cyan("Username: ann") + cyan("Phone:    8613800000000"));
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); }, true);
  EXPECT_EQ(out.out, "{\n  \"logged_in\": true,\n  \"phone\": \"8613800000000\",\n  \"username\": \"ann\"\n}\n");
  EXPECT_EQ(out.out.find(secret_token), std::string::npos);
}

TEST_F(AuthTest, StatusShowsStoredNamesEscaped) {
  log_in(secret_token, "86138\x1b[2J", "ann\x1b]0;x\x07");
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.out, green("Logged in") + cyan("Username: ann\\u{1b}]0;x\\u{7}") + cyan("Phone:    86138\\u{1b}[2J"));
}

TEST_F(AuthTest, StatusWithTokenButNoPhoneIsLoggedIn) {
  log_in(secret_token, "", "ann");
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.out, green("Logged in") + cyan("Username: ann"));
}

TEST_F(AuthTest, LogoutForgetsTokenAndProfile) {
  log_in(secret_token, "8613800000000", "ann");
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_logout(s, ctx.out()); }, true);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "");
  EXPECT_FALSE(creds->secret("zentravoke-cli", "token").has_value());
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); }, true);
  EXPECT_EQ(out.out, "{\n  \"logged_in\": false,\n  \"phone\": \"\",\n  \"username\": \"\"\n}\n");
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_logout(s, ctx.out()); });
  EXPECT_EQ(out.out, green("Logged out."));
}

// The store was there when the command began and then refused the removal: the token would
// outlive "Logged out.", so the user is told.
TEST_F(AuthTest, LogoutWarnsWhenTheStoreKeepsTheToken) {
  log_in(secret_token, "8613800000000");
  auto out = capture([&](Context& ctx) {
    auto s = load();
    creds->set_reachable(false);
    return auth::run_logout(s, ctx.out());
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, green("Logged out."));
  EXPECT_TRUE(out.err.starts_with("[config] The login token could not be removed from the credential store: "))
      << out.err;
  EXPECT_EQ(out.err.find(secret_token), std::string::npos);
  // A store that was never reachable holds nothing to warn about.
  out = capture([&](Context& ctx) { auto s = load(); return auth::run_logout(s, ctx.out()); });
  EXPECT_EQ(out.err, "");
}

TEST_F(AuthTest, LogoutWithoutCredentialStoreRemovesFileToken) {
  creds->set_reachable(false);
  log_in(secret_token, "8613800000000");
  EXPECT_NE(config_text().find(secret_token), std::string::npos);
  capture([&](Context& ctx) { auto s = load(); return auth::run_logout(s, ctx.out()); });
  EXPECT_EQ(config_text().find(secret_token), std::string::npos);
  auto out = capture([&](Context& ctx) { auto s = load(); return auth::run_status(s, ctx.out()); });
  EXPECT_EQ(out.out, yellow("Not logged in. Run: zentravoke login"));
}

TEST_F(AuthTest, LoginStoresTokenAndProfileWithExactBodies) {
  stub.on_api("/send-code", "{}");
  stub.script(Origin::api, "/verify-code",
              {StubReply{.status = 402, .body = "wrong"},
               StubReply{.status = 200, .body = R"({"token":"tok-SECRET-0123","username":"","message":"ok"})"}});
  TypedAnswers typed;
  *typed.answers = {"15800000000", " 1111 ", "2222"};
  auto out = run([&]() -> asio::awaitable<int> {
    auto s = load();
    co_return co_await auth::run_login(s, typed.prompt(), text_output);
  });
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, dim("Using phone number: 8615800000000") + cyan("Sending verification code...") +
                         green("Verification code sent.") + yellow("Invalid verification code. Please try again.") +
                         green("Logged in as 8615800000000"));
  EXPECT_EQ(out.out.find(secret_token), std::string::npos);
  EXPECT_EQ(out.err.find(secret_token), std::string::npos);
  auto sent = stub.requests_to(Origin::api, "/send-code");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"phoneNumber":"8615800000000"})");
  auto verified = stub.requests_to(Origin::api, "/verify-code");
  ASSERT_EQ(verified.size(), 2u);
  EXPECT_EQ(verified[0].body,
            R"({"phoneNumber":"8615800000000","verificationCode":"1111","region":"CN","platform":"cli"})");
  EXPECT_EQ(creds->secret("zentravoke-cli", "token"), secret_token);
  auto s = load();
  EXPECT_EQ(s.config.auth.phoneNumber, "8615800000000");
}

TEST_F(AuthTest, LoginFailures) {
  struct Case {
    const char* why;
    std::vector<std::string> answers;  // running out = no console
    StubReply send;
    std::string err;
  };
  const Case cases[] = {
      {"no console: the phone answer is empty", {}, {}, red("Phone number is required.")},
      {"code rate limit", {"8615800000000"}, StubReply{.status = 429, .body = "slow"},
       red("Too many requests. Please wait 60 seconds before requesting another code.")},
      {"other failure uses the common message", {"8615800000000"}, StubReply{.status = 500, .body = "boom"},
       red("API error (500): boom")},
      {"spaces-only code", {"8615800000000", "   "}, StubReply{.body = "{}"}, red("Verification code is required.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    stub.on(Origin::api, "/send-code", c.send);
    TypedAnswers typed;
    typed.answers->assign(c.answers.begin(), c.answers.end());
    auto out = run([&]() -> asio::awaitable<int> {
      auto s = load();
      co_return co_await auth::run_login(s, typed.prompt(), text_output);
    });
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.err, c.err);
    EXPECT_FALSE(creds->secret("zentravoke-cli", "token").has_value());
  }
}

TEST_F(AuthTest, ReloginNeedsExactlyY) {
  log_in("old-token", "8613800000000", "ann");
  for (const char* answer : {"yes", ""}) {
    TypedAnswers typed;
    typed.answers->push_back(answer);
    auto out = run([&]() -> asio::awaitable<int> {
      auto s = load();
      co_return co_await auth::run_login(s, typed.prompt(), text_output);
    });
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, dim("Aborted."));
    EXPECT_EQ(typed.questions->at(0), "Already logged in as ann. Log in again? [y/N]");
  }
  EXPECT_EQ(stub.calls(Origin::api, "/send-code"), 0u);
  EXPECT_EQ(creds->secret("zentravoke-cli", "token"), "old-token");
}

TEST_F(AuthTest, ChangeUsername) {
  auto out = run([&]() -> asio::awaitable<int> {
    auto s = load();
    profile::Username args{"bob"};
    co_return co_await auth::run_change_username(s, args, text_output);
  });
  EXPECT_EQ(out.status, 1);
  EXPECT_EQ(out.err, red("Not logged in. Run: zentravoke login"));

  log_in(secret_token, "8613800000000", "ann");
  stub.script(Origin::api, "/change-username", {StubReply{.status = 402, .body = "taken"}, StubReply{.body = "{}"}});
  out = run([&]() -> asio::awaitable<int> {
    auto s = load();
    profile::Username args{" bob "};
    co_return co_await auth::run_change_username(s, args, text_output);
  });
  EXPECT_EQ(out.err, red("That username is already taken. Please choose another."));
  out = run([&]() -> asio::awaitable<int> {
    auto s = load();
    profile::Username args{" bob "};
    co_return co_await auth::run_change_username(s, args, text_output);
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, green("Username changed to:  bob "));
  EXPECT_EQ(stub.requests_to(Origin::api, "/change-username").back().body,
            R"({"token":"tok-SECRET-0123","newUsername":" bob "})");
  EXPECT_EQ(load().config.auth.username, " bob ");
}

// ---- roles and capabilities ----------------------------------------------------------------

TEST(ParseRole, TrimsAndLowerCases) {
  using app::rbac::RoleKind;
  EXPECT_EQ(app::rbac::parse_role(" Admin ").kind, RoleKind::Admin);
  EXPECT_EQ(app::rbac::parse_role("ADMINISTRATOR"), (app::rbac::Role{RoleKind::Other, "administrator"}));
  EXPECT_EQ(app::rbac::parse_role("").kind, RoleKind::Guest);
  EXPECT_EQ(app::rbac::parse_role("  ").kind, RoleKind::Guest);
  EXPECT_EQ(app::rbac::display_name(app::rbac::parse_role("Owner")), "owner");
  EXPECT_EQ(capabilities::hidden_commands_for_role(app::rbac::parse_role("developer")).size(), 9u);
  EXPECT_EQ(capabilities::hidden_commands_for_role(app::rbac::parse_role("admin")).back(), "device register");
}

TEST_F(AuthTest, RoleLookupCases) {
  struct Case {
    const char* why;
    std::vector<StubReply> role_replies;
    std::vector<StubReply> refresh_replies;
    app::rbac::RoleLookup expected;
    std::size_t refreshes;
  };
  const std::string phone = "8613800000000";
  const Case cases[] = {
      {"admin in capitals",
       {StubReply{.body = R"({"role":" ADMIN "})"}},
       {},
       {phone, true, {app::rbac::RoleKind::Admin, {}}, std::nullopt},
       0},
      {"401 is no refresh",
       {StubReply{.status = 401, .body = "x"}},
       {},
       {phone, true, {app::rbac::RoleKind::Guest, {}}, "status_401"},
       0},
      {"undecodable answer",
       {StubReply{.body = "not json"}},
       {},
       {phone, true, {app::rbac::RoleKind::Guest, {}}, "network"},
       0},
      {"expired twice: one refresh",
       {StubReply{.body = R"({"role":"expired"})"}},
       {StubReply{.body = R"({"token":"fresh"})"}},
       {phone, true, {app::rbac::RoleKind::Expired, {}}, std::nullopt},
       1},
      {"refresh fails",
       {StubReply{.body = R"({"role":"expired"})"}},
       {StubReply{.status = 500}},
       {phone, true, {app::rbac::RoleKind::Expired, {}}, "status_500"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    log_in("tok-1", phone);
    stub.clear_requests();
    stub.script(Origin::api, "/get-user-role", c.role_replies);
    if (!c.refresh_replies.empty()) stub.script(Origin::api, "/refresh-token", c.refresh_replies);
    app::rbac::RoleLookup got;
    run([&]() -> asio::awaitable<int> {
      auto s = load();
      got = co_await app::rbac::lookup_role(s);
      co_return 0;
    });
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(stub.calls(Origin::api, "/refresh-token"), c.refreshes);
    EXPECT_EQ(stub.requests_to(Origin::api, "/get-user-role").at(0).body,
              R"({"phoneNumber":"8613800000000","token":"tok-1"})");
    if (c.refreshes == 1 && !c.expected.role_lookup_error) {
      EXPECT_EQ(creds->secret("zentravoke-cli", "token"), "fresh");
      EXPECT_EQ(stub.requests_to(Origin::api, "/get-user-role").at(1).body,
                R"({"phoneNumber":"8613800000000","token":"fresh"})");
    }
  }
}

TEST_F(AuthTest, CapabilitiesTextAndJson) {
  auto caps = [&](bool json) {
    return run([&]() -> asio::awaitable<int> {
      auto s = load();
      const zv::cli::app::output::Sink sink(json);
      co_return co_await capabilities::run_capabilities(s, sink);
    });
  };
  std::string public_text = cyan("Public commands:");
  for (auto p : capabilities::PUBLIC_COMMANDS) public_text += dim("  " + std::string(p));

  auto out = caps(false);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.out, public_text + yellow("Not logged in. Run: zentravoke login"));
  out = caps(true);
  auto j = nlohmann::json::parse(out.out);
  EXPECT_EQ(j["logged_in"], false);
  EXPECT_EQ(j["role"], "guest");
  EXPECT_TRUE(j["phone"].is_null());
  EXPECT_TRUE(j["role_lookup_error"].is_null());
  EXPECT_EQ(j["hidden_commands"], nlohmann::json::array());
  EXPECT_EQ(j["public_commands"].size(), 15u);
  EXPECT_EQ(stub.calls(Origin::api, "/get-user-role"), 0u);

  log_in(secret_token, "", "ann");
  out = caps(false);
  EXPECT_EQ(out.out, public_text + yellow("Not logged in. Run: zentravoke login") +
                         yellow("Could not refresh role capabilities (missing_phone)."));

  log_in(secret_token, "8613800000000", "ann");
  stub.on_api("/get-user-role", R"({"role":"moderator"})");
  out = caps(false);
  EXPECT_EQ(out.out, public_text + cyan("Role: moderator") + cyan("Authorized hidden commands:") + dim("  oa"));
  out = caps(true);
  EXPECT_EQ(out.out,
            "{\n  \"hidden_commands\": [\n    \"oa\"\n  ],\n  \"logged_in\": true,\n  \"phone\": \"8613800000000\",\n"
            "  \"public_commands\": [\n    \"login\",\n    \"logout\",\n    \"status\",\n    \"profile\",\n"
            "    \"actionset\",\n    \"community\",\n    \"game-skills\",\n    \"games\",\n    \"my-games\",\n"
            "    \"doctor\",\n    \"ondrel\",\n    \"ble\",\n    \"joycon\",\n    \"config\",\n    \"capabilities\"\n"
            "  ],\n  \"role\": \"moderator\",\n  \"role_lookup_error\": null\n}\n");
  EXPECT_EQ(out.out.find(secret_token), std::string::npos);
}

}  // namespace auth_test
}  // namespace zv::cli::commands::auth
