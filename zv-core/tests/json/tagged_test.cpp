/*
 * Tests objects whose "type" member decides which C++ type they become. read_step takes the tag
 * out of an object, keeps the other members as a JSON tree and reads the chosen struct from that
 * tree. Plan calls it for each element of its list, and the tests run whole plans from text and
 * from trees. Errors found in the tree have no position, so read_step adds one from the source.
 */
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zv/core/json_record.hpp>

namespace tagged_test {

namespace zj = zv::core::json;
using nlohmann::json;

namespace steps {

struct Tap {
  std::string button;
  std::uint16_t ms = 0;
};
struct Wait {
  std::uint32_t ms = 0;
};
using Step = std::variant<Tap, Wait>;

const zj::Record<Tap>& json_record(zj::For<Tap>) {
  static const zj::Record<Tap> r{"Tap", {zj::required("button", &Tap::button), zj::defaulted("ms", &Tap::ms)}};
  return r;
}
const zj::Record<Wait>& json_record(zj::For<Wait>) {
  static const zj::Record<Wait> r{"Wait", {zj::required("ms", &Wait::ms)}};
  return r;
}

// The whole object is consumed before a variant is chosen, so the tag may stand anywhere in it.
// That costs a copy of the members in rest, and errors can point no closer than the end of the
// object.
zj::Result<Step> read_step(zj::Source& s) {
  json rest;
  auto tag = zj::read_tagged(s, "type", "internally tagged enum Step", rest);
  if (!tag) return std::unexpected(tag.error());
  // V cannot be deduced, as the lambda takes no arguments, so the calls below name operator() in
  // full. place gives the error the current position of s.
  auto variant = [&]<class V>() -> zj::Result<Step> {
    auto v = zj::from_value<V>(rest);
    if (!v) return std::unexpected(zj::place(s, v.error()));
    return Step{std::move(*v)};
  };
  if (*tag == "tap") return variant.operator()<Tap>();
  if (*tag == "wait") return variant.operator()<Wait>();
  // These names must be kept in step with the comparisons above, as nothing else links the two.
  return std::unexpected(s.error(zj::unknown_variant_text(*tag, {"tap", "wait"})));
}

struct Plan {
  std::vector<Step> steps;
};
const zj::Record<Plan>& json_record(zj::For<Plan>) {
  static const zj::Record<Plan> r{
      "Plan", {zj::required("steps", &Plan::steps).read_with([](zj::Source& s) -> zj::Result<std::vector<Step>> {
        if (auto r = zj::enter_array(s, "a sequence"); !r) return std::unexpected(r.error());
        std::vector<Step> out;
        for (;;) {
          auto more = s.next_element();
          if (!more) return std::unexpected(more.error());
          if (!*more) break;
          auto step = read_step(s);
          if (!step) return std::unexpected(step.error());
          out.push_back(std::move(*step));
        }
        if (auto r = s.end_array(); !r) return std::unexpected(r.error());
        return out;
      })}};
  return r;
}

}  // namespace steps

namespace {

TEST(JsonTagged, VariantChosenByTagMember) {
  // "ms" comes before "type" in the first step, which would fail if the tag had to lead.
  auto p = zj::read<steps::Plan>(R"({"steps":[{"ms":5,"type":"wait"},{"type":"tap","button":"a"}]})");
  ASSERT_TRUE(p.has_value()) << p.error().message();
  ASSERT_EQ(p->steps.size(), 2u);
  EXPECT_EQ(std::get<steps::Wait>(p->steps[0]).ms, 5u);
  EXPECT_EQ(std::get<steps::Tap>(p->steps[1]).button, "a");
  // The same custom reader serves trees, since zj::Source stands for either kind of input.
  auto t = zj::from_value<steps::Plan>(json::parse(R"({"steps":[{"type":"tap","button":"b","ms":3}]})"));
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(std::get<steps::Tap>(t->steps[0]).ms, 3);
}

TEST(JsonTagged, Failures) {
  struct Case {
    const char* why;
    const char* text;
    const char* message;
  };
  // The bad -1 ends at column 32, but the error is at 33, the closing brace, because the object
  // was already read. An element that is no object fails at once, at column 11.
  const Case cases[] = {
      {"no tag", R"({"steps":[{"ms":5}]})", "missing field `type` at line 1 column 18"},
      {"variant member fails, placed after the object", R"({"steps":[{"type":"wait","ms":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 33"},
      {"unknown tag", R"({"steps":[{"type":"jump"}]})",
       "unknown variant `jump`, expected `tap` or `wait` at line 1 column 25"},
      {"step not an object", R"({"steps":[7]})",
       "invalid type: integer `7`, expected internally tagged enum Step at line 1 column 11"},
      {"tag not a string", R"({"steps":[{"type":1}]})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = zj::read<steps::Plan>(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
}

}  // namespace

}  // namespace tagged_test
