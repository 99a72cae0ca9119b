/*
 * Posts real HTTP requests to a `CloudStub` and checks both sides of it: the reply the client gets
 * and the requests the stub recorded. Each test builds its own stub, and any scripting comes
 * before the first post. Replies are kept by origin and path, and the two origins answer at
 * different URLs.
 */
#include <zv/testkit/cloud_stub.hpp>

#include <gtest/gtest.h>
#include <httplib.h>

namespace zv::testkit {
namespace cloud_stub_test {

httplib::Result post(const std::string& base, const std::string& path, const std::string& body) {
  httplib::Client c{base};
  c.set_connection_timeout(2);
  c.set_read_timeout(2);
  return c.Post(path.c_str(), body, "application/json");
}

TEST(CloudStub, AnswersScriptedRepliesInOrderAndRepeatsTheLast) {
  CloudStub stub;
  stub.script(Origin::api, "/login", {{.status = 500, .body = "first"}, {.body = R"({"ok":1})"}});
  const char* expected[][2] = {{"500", "first"}, {"200", R"({"ok":1})"}, {"200", R"({"ok":1})"}};
  // Three posts meet two scripted replies, so the third gets the second one again. That reply sets
  // no status; its 200 is the field's default.
  for (const auto& e : expected) {
    auto r = post(stub.api_url(), "/login", "{}");
    ASSERT_TRUE(r);
    EXPECT_EQ(std::to_string(r->status), e[0]);
    EXPECT_EQ(r->body, e[1]);
  }
}

TEST(CloudStub, KeepsOriginsApartAndRecordsExactBodies) {
  CloudStub stub;
  stub.on_api("/x", R"({"from":"api"})");
  stub.on(Origin::factory, "/x", {.body = R"({"from":"factory"})"});
  ASSERT_NE(stub.api_url(), stub.factory_url());
  auto a = post(stub.api_url(), "/x", "{\"token\":\"t\u00e9\"}");
  auto f = post(stub.factory_url(), "/x", "body-2");
  // A failed transport leaves a result empty, so this must hold before `->` reads a reply.
  ASSERT_TRUE(a && f);
  EXPECT_EQ(a->body, R"({"from":"api"})");
  EXPECT_EQ(f->body, R"({"from":"factory"})");
  auto api = stub.requests_to(Origin::api, "/x");
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].method, "POST");
  EXPECT_EQ(api[0].body, "{\"token\":\"t\u00e9\"}");
  EXPECT_EQ(stub.calls(Origin::factory, "/x"), 1u);
}

TEST(CloudStub, UnscriptedPathIsNotFound) {
  CloudStub stub;
  auto r = post(stub.api_url(), "/nothing", "{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(stub.calls(Origin::api, "/nothing"), 1u);
}

}  // namespace cloud_stub_test
}  // namespace zv::testkit
