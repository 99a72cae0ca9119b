#include <zv/api/role_lookup.hpp>

#include <gtest/gtest.h>

#include <zv/testkit/cloud_stub.hpp>

#include "run_awaitable.hpp"

namespace zv::api::role_lookup {
namespace role_lookup_test {

using client::ApiClient;
using testkit::CloudStub;
using testkit::Origin;
using testkit::StubReply;
using test::run;

TEST(RoleLookup, NoRequestWithoutTokenOrPhone) {
  CloudStub stub;
  ApiClient api{stub.api_url()};
  EXPECT_EQ(run(lookup_role(api, "138", std::nullopt)), RoleLookup{});
  EXPECT_EQ(run(lookup_role(api, "138", "")), RoleLookup{});
  EXPECT_EQ(run(lookup_role(api, "", "tok")), (RoleLookup{false, "guest", "missing_phone", {}}));
  EXPECT_TRUE(stub.requests().empty());
}

TEST(RoleLookup, NormalisesTheRoleText) {
  CloudStub stub;
  ApiClient api{stub.api_url()};
  stub.on_api("/get-user-role", R"({"role":"  ADMIN "})");
  EXPECT_EQ(run(lookup_role(api, "138", "tok")), (RoleLookup{true, "admin", {}, {}}));
  EXPECT_EQ(stub.requests_to(Origin::api, "/get-user-role").at(0).body, R"({"phoneNumber":"138","token":"tok"})");
  stub.on_api("/get-user-role", R"({"role":""})");
  EXPECT_EQ(run(lookup_role(api, "138", "tok")).role, "guest");
}

TEST(RoleLookup, RefreshesAnExpiredTokenOnce) {
  CloudStub stub;
  ApiClient api{stub.api_url()};
  stub.script(Origin::api, "/get-user-role", {{.body = R"({"role":"expired"})"}, {.body = R"({"role":"Expired"})"}});
  stub.on_api("/refresh-token", R"({"token":"new"})");
  EXPECT_EQ(run(lookup_role(api, "138", "old")), (RoleLookup{true, "expired", {}, "new"}));
  EXPECT_EQ(stub.calls(Origin::api, "/refresh-token"), 1u);
  auto roles = stub.requests_to(Origin::api, "/get-user-role");
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(roles[1].body, R"({"phoneNumber":"138","token":"new"})");
}

TEST(RoleLookup, FailuresBecomeCodes) {
  CloudStub stub;
  ApiClient api{stub.api_url()};
  stub.on(Origin::api, "/get-user-role", {.status = 401, .body = "expired"});
  EXPECT_EQ(run(lookup_role(api, "138", "tok")), (RoleLookup{true, "guest", "status_401", {}}));
  EXPECT_EQ(stub.calls(Origin::api, "/refresh-token"), 0u);

  stub.on_api("/get-user-role", R"({"role":"expired"})");
  stub.on_api("/refresh-token", R"({})");
  EXPECT_EQ(run(lookup_role(api, "138", "tok")), (RoleLookup{true, "expired", "network", {}}));

  stub.script(Origin::api, "/get-user-role", {{.body = R"({"role":"expired"})"}, {.status = 500, .body = ""}});
  stub.on_api("/refresh-token", R"({"token":"new"})");
  EXPECT_EQ(run(lookup_role(api, "138", "tok")), (RoleLookup{true, "guest", "status_500", "new"}));

  EXPECT_EQ(role_error_code(client::ApiError::timeout()), "timeout");
}

}  // namespace role_lookup_test
}  // namespace zv::api::role_lookup
