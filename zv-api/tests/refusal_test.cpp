#include <zv/api/client.hpp>

#include <gtest/gtest.h>

#include <string>

#include <zv/api/endpoints/actionset.hpp>
#include <zv/api/endpoints/my_games.hpp>
#include <zv/testkit/cloud_stub.hpp>

#include "run_awaitable.hpp"

namespace zv::api::client {
namespace refusal_test {

using testkit::CloudStub;
using testkit::Origin;
using testkit::StubReply;
using test::run;

TEST(Refusals, SuccessFalseFailsWhateverTheStatus) {
  struct Case {
    const char* why;
    StubReply reply;
    ApiResult<std::string> result;
  };
  const Case cases[] = {
      {"success true", {.body = R"({"success":true})"}, std::string(R"({"success":true})")},
      {"no success member", {.body = R"({"id":3})"}, std::string(R"({"id":3})")},
      {"success given as a text is not a refusal", {.body = R"({"success":"false"})"},
       std::string(R"({"success":"false"})")},
      {"an empty body", {.body = ""}, std::string()},
      {"success false with 200", {.body = R"({"success":false,"msg":"x"})"},
       std::unexpected(ApiError::status(200, R"({"success":false,"msg":"x"})"))},
      {"any 2xx status", {.status = 201, .body = R"({"success":false})"},
       std::unexpected(ApiError::status(200, R"({"success":false})"))},
      {"an error status stays what it was", {.status = 500, .body = R"({"success":false})"},
       std::unexpected(ApiError::status(500, R"({"success":false})"))},
  };
  CloudStub stub;
  ApiClient client(stub.api_url());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    stub.on(Origin::api, "/p", c.reply);
    EXPECT_EQ(run(post_refusable(client, "/p", "{}")), c.result);
  }

  // The endpoints that used to judge by status alone see the refusal too.
  stub.on_api("/activate-configuration-with-id", R"({"success":false})");
  EXPECT_EQ(run(endpoints::actionset::activate_configuration(client, "t", 5)).error().status_code, 200);
  stub.on_api("/my-games/remove", R"({"success":false})");
  EXPECT_FALSE(run(endpoints::my_games::remove_my_game(client, "t", 5)).has_value());
  stub.on_api("/upload-configuration-with-game", R"({"success":false,"id":4})");
  EXPECT_FALSE(run(endpoints::actionset::upload_configuration(client, "t", {})).has_value());
}

}  // namespace refusal_test
}  // namespace zv::api::client
