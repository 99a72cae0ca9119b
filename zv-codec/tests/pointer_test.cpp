#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/codec/mutation.hpp>

namespace pointer_test {

using nlohmann::json;
namespace mu = zv::codec::mutation;
using Op = mu::PatchOpKind;

json doc() {
  return R"([{"name":"A","actions":[0,1,2],"a/b":"slash","~1":"tilde","s":"x"},{"name":"B"}])"_json;
}

TEST(JsonPatch, Operations) {
  struct Case {
    std::string_view why;
    Op op;
    std::string path;
    std::optional<json> value;
    std::function<void(json&)> expect;  // the change made to doc()
  };
  const Case cases[] = {
      {"append with -", Op::add, "/0/actions/-", json(9u), [](json& d) { d[0]["actions"].push_back(9u); }},
      {"insert at 2", Op::add, "/0/actions/2", json(9u),
       [](json& d) { d[0]["actions"] = {0u, 1u, 9u, 2u}; }},
      {"index equal to length appends", Op::add, "/0/actions/3", json(9u),
       [](json& d) { d[0]["actions"].push_back(9u); }},
      {"leading zeros and plus in the last token", Op::add, "/0/actions/+01", json(9u),
       [](json& d) { d[0]["actions"] = {0u, 9u, 1u, 2u}; }},
      {"add replaces an object member", Op::add, "/0/name", json("Z"), [](json& d) { d[0]["name"] = "Z"; }},
      {"add creates an empty key", Op::add, "/1/", json(1u), [](json& d) { d[1][""] = 1u; }},
      {"escaped slash", Op::replace, "/0/a~1b", json(1u), [](json& d) { d[0]["a/b"] = 1u; }},
      {"escaped tilde", Op::replace, "/0/~01", json(1u), [](json& d) { d[0]["~1"] = 1u; }},
      {"replace a whole group", Op::replace, "/1", json(nullptr), [](json& d) { d[1] = nullptr; }},
      {"remove +1", Op::remove, "/0/actions/+1", std::nullopt, [](json& d) { d[0]["actions"] = {0u, 2u}; }},
      {"remove 01", Op::remove, "/0/actions/01", std::nullopt, [](json& d) { d[0]["actions"] = {0u, 2u}; }},
      {"remove ignores a value", Op::remove, "/0/s", json(1u), [](json& d) { d[0].erase("s"); }},
      {"remove a group", Op::remove, "/0", std::nullopt, [](json& d) { d.erase(0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json d = doc();
    json expected = doc();
    c.expect(expected);
    auto r = mu::apply_json_patch(d, c.op, c.path, c.value);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(d, expected);
  }
}

TEST(JsonPatch, Errors) {
  struct Case {
    std::string_view why;
    Op op;
    std::string path;
    std::optional<json> value;
    std::string message;
  };
  const std::string p = "JSON parse error: ";
  const Case cases[] = {
      {"empty path", Op::replace, "", json(1u), p + "JSON Pointer path must start with '/'"},
      {"add without value, bad path", Op::add, "0", std::nullopt, p + "JSON Pointer path must start with '/'"},
      {"add without value", Op::add, "/0/x", std::nullopt, p + "add operation requires a value"},
      {"root slash add", Op::add, "/", json(1u), p + "Invalid array index: "},
      {"root slash remove", Op::remove, "/", std::nullopt, p + "Invalid array index: "},
      {"root slash replace", Op::replace, "/", json(1u), p + "Path not found: /"},
      {"add past the end", Op::add, "/0/actions/4", json(1u), p + "Array index 4 is out of bounds for add"},
      {"remove at length", Op::remove, "/0/actions/3", std::nullopt, p + "Array index 3 is out of bounds"},
      {"remove -", Op::remove, "/0/actions/-", std::nullopt, p + "Invalid array index: -"},
      {"add +", Op::add, "/0/actions/+", json(1u), p + "Invalid array index: +"},
      {"add negative", Op::add, "/0/actions/-1", json(1u), p + "Invalid array index: -1"},
      {"add beyond 64 bits", Op::add, "/0/actions/18446744073709551616", json(1u),
       p + "Invalid array index: 18446744073709551616"},
      {"replace with lax index", Op::replace, "/0/actions/+1", json(1u), p + "Path not found: /0/actions/+1"},
      {"lax index in the parent", Op::add, "/01/actions/-", json(1u), p + "Parent path not found: /01/actions"},
      {"remove missing member", Op::remove, "/0/nope", std::nullopt, p + "Path not found: /0/nope"},
      {"bad escape ~2 in add", Op::add, "/0/x~2", json(1u), p + "Invalid JSON Pointer escape in path: /0/x~2"},
      {"bad escape at end in remove", Op::remove, "/0/x~", std::nullopt,
       p + "Invalid JSON Pointer escape in path: /0/x~"},
      {"replace makes no escape test", Op::replace, "/0/x~2", json(1u), p + "Path not found: /0/x~2"},
      {"replace missing, no value", Op::replace, "/9", std::nullopt, p + "Path not found: /9"},
      {"replace without value", Op::replace, "/0", std::nullopt, p + "replace operation requires a value"},
      {"parent is a string", Op::add, "/0/s/k", json(1u), p + "Parent path /0/s is not an object or array"},
      {"parent path re-escaped", Op::remove, "/0/a~1b/k", std::nullopt,
       p + "Parent path /0/a~1b is not an object or array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    json d = doc();
    auto r = mu::apply_json_patch(d, c.op, c.path, c.value);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(d, doc());
  }
}

TEST(JsonPatch, TokenHelpers) {
  EXPECT_EQ(mu::unescape_pointer_token("~01", "/p"), "~1");
  EXPECT_EQ(mu::unescape_pointer_token("a~1b~0", "/p"), "a/b~");
  EXPECT_EQ(mu::escape_pointer_token("~/"), "~0~1");
  EXPECT_EQ(mu::split_pointer_path("/a//b"), (std::pair<std::string, std::string>{"/a/", "b"}));
  EXPECT_EQ(mu::split_pointer_path("/a~1b/c"), (std::pair<std::string, std::string>{"/a~1b", "c"}));
  json d = doc();
  EXPECT_EQ(mu::resolve_pointer(d, ""), &d);
  EXPECT_EQ(mu::resolve_pointer(d, "0"), nullptr);
  EXPECT_EQ(mu::resolve_pointer(d, "/0/actions/00"), nullptr);
  EXPECT_EQ(*mu::resolve_pointer(d, "/1/name"), "B");
}

TEST(JsonPatch, RecordForm) {
  json d = doc();
  ASSERT_TRUE(mu::apply_json_patch(d, mu::JsonPatchOp{Op::add, "/-", json("end")}).has_value());
  EXPECT_EQ(d.back(), "end");
}

}  // namespace pointer_test
