/*
 * Tests reading and writing of C++ structs through record descriptions. The structs in rec are
 * plain data, and the json_record and json_enum functions beside them tell the library which keys,
 * defaults and rules apply. The tests send them through zj::read for text, zj::from_value for
 * nlohmann trees, and zj::to_text or zj::to_value for output. Failures are compared by their full
 * message, with a line and column for text and none for trees. Changing a name or the order of
 * members in a record changes the expected strings below.
 */
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zv/core/json_record.hpp>

namespace record_test {

namespace zj = zv::core::json;
using nlohmann::json;

namespace rec {

struct Item {
  std::string name;
  bool on = false;
};

// A page of any item type that has a description of its own. page_size is the one member that may
// be missing from the object form.
template <class T>
struct Paged {
  std::int64_t total = 0;
  std::vector<T> items;
  std::int64_t current_page = 0;
  std::int64_t total_pages = 0;
  std::optional<std::int64_t> page_size;
};

enum class Target { kbm, nspro, xbox360 };

// The order of members matters to the tests, as one of them fills a Frame by position with a
// braced list. The initial values here are also what a reader leaves in place when a defaulted key
// is absent.
struct Frame {
  Target target_device = Target::kbm;
  std::uint8_t flags = 0;
  std::uint16_t duration_ms = 0;
  std::array<std::uint8_t, 3> buttons{};
  std::int16_t scale = 0;
  float gain = 0;
};

// Its record refuses unlisted keys, and the map member shows how free-form keys differ from record
// keys.
struct Strict {
  std::uint32_t a = 0;
  std::string b;
  std::map<std::string, std::uint8_t> c;
};

struct Files {
  std::filesystem::path model;
  std::optional<std::filesystem::path> cache;
  std::uint64_t count = 0;
};

// Holds JSON of any shape in two ways: extra is a plain value where null is an ordinary content,
// while maybe tells an absent value from a present one.
struct Loose {
  std::string id;
  std::optional<std::string> note;
  json extra;
  std::optional<json> maybe;
};

// The library finds this overload by argument-dependent lookup through zj::For<Item>, so it has to
// stay in the same namespace as Item. The static is built on the first call and shared afterwards,
// which keeps the returned reference valid.
const zj::Record<Item>& json_record(zj::For<Item>) {
  static const zj::Record<Item> r{"Item", {zj::required("name", &Item::name), zj::defaulted("on", &Item::on)}};
  return r;
}

// One template describes each Paged<T>, with a separate static record per T. The list order sets
// the order of written keys, the positions in the array form and which missing member is reported
// first. The name "PagedResult" is the one shown in messages, not the C++ name. skip_if_absent
// leaves page_size out of the output instead of writing null.
template <class T>
const zj::Record<Paged<T>>& json_record(zj::For<Paged<T>>) {
  using P = Paged<T>;
  static const zj::Record<P> r{"PagedResult",
                               {
                                   zj::required("total", &P::total),
                                   zj::required("items", &P::items),
                                   zj::required("current_page", &P::current_page),
                                   zj::required("total_pages", &P::total_pages),
                                   zj::optional("page_size", &P::page_size).skip_if_absent(),
                               }};
  return r;
}

// One table serves both reading and writing. Its order is also the order in which an unknown
// variant message lists the names, and matching is case-sensitive: "KBM" is refused.
const zj::EnumNames<Target>& json_enum(zj::For<Target>) {
  static const zj::EnumNames<Target> names{{"kbm", Target::kbm}, {"nspro", Target::nspro}, {"xbox360", Target::xbox360}};
  return names;
}

// A defaulted member may be absent but not null: "flags":null fails with "expected u8".
// skip_if_default drops zero members on output, so a frame that sets just a duration is written
// with two keys.
const zj::Record<Frame>& json_record(zj::For<Frame>) {
  static const zj::Record<Frame> r{"OndrelMacroFrameV1",
                                   {
                                       zj::required("target_device", &Frame::target_device),
                                       zj::defaulted("flags", &Frame::flags).skip_if_default(),
                                       zj::defaulted("duration_ms", &Frame::duration_ms).skip_if_default(),
                                       zj::defaulted("buttons", &Frame::buttons).skip_if_default(),
                                       zj::defaulted("scale", &Frame::scale).skip_if_default(),
                                       zj::defaulted("gain", &Frame::gain).skip_if_default(),
                                   }};
  return r;
}

// Unknown::deny turns an unlisted key into an error. The other records here leave it out and skip
// such keys.
const zj::Record<Strict>& json_record(zj::For<Strict>) {
  static const zj::Record<Strict> r{"Strict",
                                    {zj::required("a", &Strict::a), zj::required("b", &Strict::b),
                                     zj::defaulted("c", &Strict::c)},
                                    zj::Unknown::deny};
  return r;
}

// read_with swaps the reader of count, so a bad number is reported as "expected usize" where a
// plain std::uint64_t member would say u64.
const zj::Record<Files>& json_record(zj::For<Files>) {
  static const zj::Record<Files> r{"Files",
                                   {zj::required("model", &Files::model), zj::optional("cache", &Files::cache),
                                    zj::defaulted("count", &Files::count).read_with(zj::read_usize)}};
  return r;
}

const zj::Record<Loose>& json_record(zj::For<Loose>) {
  // `id` accepts a number or a string, as some service records do.
  static const zj::Record<Loose> r{
      "Loose",
      {
          zj::required("id", &Loose::id).read_with([](zj::Source& s) -> zj::Result<std::string> {
            // next_value takes one value from the source, and its kind decides which field of the
            // result to use. An integer is stored as decimal text, so 42 is kept as "42" and
            // written back as a string. Other kinds go to invalid_type, which builds the message
            // from the value found and the given description.
            auto f = s.next_value();
            if (!f) return std::unexpected(f.error());
            if (f->kind == zj::Found::Kind::string) return f->s;
            if (f->kind == zj::Found::Kind::unsigned_integer) return std::to_string(f->u);
            return std::unexpected(s.invalid_type(*f, "a string or an integer"));
          }),
          zj::optional("note", &Loose::note),
          zj::defaulted("extra", &Loose::extra),
          zj::optional("maybe", &Loose::maybe).skip_if_absent(),
      }};
  return r;
}

}  // namespace rec

namespace {

using Page = rec::Paged<rec::Item>;

TEST(JsonRecord, PageReadsAndWritesBack) {
  auto p = zj::read<Page>(R"({"total":3,"items":[{"name":"a"}],"current_page":1,"total_pages":1})");
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_EQ(p->total, 3);
  ASSERT_EQ(p->items.size(), 1u);
  EXPECT_EQ(p->items[0].name, "a");
  EXPECT_FALSE(p->page_size.has_value());
  // "on" was absent from the input but is written, because that member is defaulted without
  // skip_if_default. The absent page_size is left out.
  EXPECT_EQ(*zj::to_text(*p), R"({"total":3,"items":[{"name":"a","on":false}],"current_page":1,"total_pages":1})");

  // Keys may come in any order: page_size is first here and last in the output, which follows the
  // record.
  auto with_size = zj::read<Page>(R"({"page_size":20,"total":-1,"items":[],"current_page":1,"total_pages":1})");
  ASSERT_TRUE(with_size.has_value());
  EXPECT_EQ(with_size->total, -1);
  EXPECT_EQ(*zj::to_text(*with_size), R"({"total":-1,"items":[],"current_page":1,"total_pages":1,"page_size":20})");
  auto tree = zj::to_value(*with_size);
  ASSERT_TRUE(tree.has_value());
  // A tree sorts its keys, so the same page has a different member order here than in to_text.
  EXPECT_EQ(zj::write(*tree), R"({"current_page":1,"items":[],"page_size":20,"total":-1,"total_pages":1})");

  // The array form gives members by position without keys, here read from raw bytes rather than a
  // string.
  const std::string bytes = R"([1,[],1,1,2])";
  auto from_bytes = zj::read<Page>(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(from_bytes.has_value());
  EXPECT_EQ(from_bytes->page_size, 2);
  // emit writes into a Writer that is already inside an object, so a record can be nested in
  // hand-built output. key must come first, because the emitted record becomes that key's value.
  zj::Writer w;
  w.begin_object().key("page");
  zj::emit(w, *from_bytes);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"page":{"total":1,"items":[],"current_page":1,"total_pages":1,"page_size":2}})");

  // For an optional member null means the same as leaving the key out.
  auto null_size = zj::read<Page>(R"({"total":3,"items":[],"current_page":1,"total_pages":1,"page_size":null})");
  ASSERT_TRUE(null_size.has_value());
  EXPECT_FALSE(null_size->page_size.has_value());
}

TEST(JsonRecord, TextFailuresCarryTheirPlace) {
  struct Case {
    const char* why;
    const char* text;
    const char* message;
  };
  // A wrong scalar is placed at its last byte: in {"total":3.0 the number fills columns 10 to 12,
  // so 12 is reported. A duplicate is placed at the end of the second key, and a missing member at
  // the closing brace. "invalid type" means the wrong kind of value, "invalid value" the right
  // kind but out of range. The array form needs page_size too, if just as null: four elements are
  // too few. A skipped value is still checked for syntax, as the last case shows.
  const Case cases[] = {
      {"float for an integer", R"({"total":3.0,"items":[],"current_page":1,"total_pages":1})",
       "invalid type: floating point `3.0`, expected i64 at line 1 column 12"},
      {"string for an integer", R"({"total":"3"})", "invalid type: string \"3\", expected i64 at line 1 column 12"},
      {"integer beyond i64", R"({"total":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 28"},
      // Read as floating point, as serde reads it, but written as an integer: out of range.
      {"integer beyond 64 bits", R"({"total":99999999999999999999999})",
       "invalid value: integer `99999999999999999999999`, expected i64 at line 1 column 32"},
      {"negative integer beyond 64 bits", R"({"total":-99999999999999999999999})",
       "invalid value: integer `-99999999999999999999999`, expected i64 at line 1 column 33"},
      {"the same with a fraction is floating point", R"({"total":99999999999999999999999.0})",
       "invalid type: floating point `1e23`, expected i64 at line 1 column 34"},
      {"and shows as it was written for a string", R"({"total":1,"items":[{"name":99999999999999999999999}]})",
       "invalid type: integer `99999999999999999999999`, expected a string at line 1 column 51"},
      {"null list", R"({"total":1,"items":null})", "invalid type: null, expected a sequence at line 1 column 23"},
      {"missing members reported in declaration order", R"({"items":[],"current_page":1})",
       "missing field `total` at line 1 column 29"},
      {"member given twice", R"({"items":[],"items":[]})", "duplicate field `items` at line 1 column 19"},
      {"short array form", "[3,[],1,1]", "invalid length 4, expected struct PagedResult with 5 elements at line 1 column 10"},
      {"long array form", "[3,[],1,1,null,0]", "trailing characters at line 1 column 16"},
      {"text after the record", R"({"total":1,"items":[],"current_page":1,"total_pages":1} x)",
       "trailing characters at line 1 column 57"},
      {"comma before ]", R"({"total":1,"items":[{"name":"a"},]})", "trailing comma at line 1 column 34"},
      {"number key", R"({"total":1,1:2})", "key must be a string at line 1 column 12"},
      {"scalar for the record", "5", "invalid type: integer `5`, expected struct PagedResult at line 1 column 1"},
      {"boolean member given 1", R"({"total":1,"items":[{"name":"a","on":1}]})",
       "invalid type: integer `1`, expected a boolean at line 1 column 38"},
      {"failure on a later line", "{\n  \"total\": 1,\n  \"items\": [\n    {\"name\": 7}\n  ]\n}",
       "invalid type: integer `7`, expected a string at line 4 column 14"},
      {"syntax error in an unlisted value", R"({"zz":[1,}],"total":1})", "expected value at line 1 column 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = zj::read<Page>(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
  // The same digits fail for an i64 member above, so the range error must come from the target
  // type and not from reading the number.
  EXPECT_EQ(zj::read<double>("99999999999999999999999"), 1e23) << "a float member still takes it";
}

TEST(JsonRecord, ArrayFormAndUnlistedKeys) {
  auto p = zj::read<Page>("[3,[],1,1,null]");
  ASSERT_TRUE(p.has_value()) << p.error().message();
  EXPECT_EQ(p->total, 3);
  EXPECT_FALSE(p->page_size.has_value());

  // Unlisted keys are skipped whatever they hold, repeated or nested far
  // beyond the recursion limit.
  std::string deep = std::string(500, '[') + std::string(500, ']');
  // The key x appears twice and its second value is 500 levels deep. Neither the duplicate check
  // nor the nesting limit applies to skipped values.
  auto q = zj::read<Page>(R"({"x":{"a":[1,"s"]},"total":2,"x":)" + deep +
                          R"(,"items":[],"current_page":1,"total_pages":1})");
  ASSERT_TRUE(q.has_value()) << q.error().message();
  EXPECT_EQ(q->total, 2);
}

TEST(JsonRecord, RecursionLimitCountsTheRecordsOwnLevels) {
  // The record's object is one level, so its free value may open 126 more.
  auto nested = [](int n) { return R"({"id":"x","extra":)" + std::string(n, '[') + std::string(n, ']') + "}"; };
  // One level for the record and 126 for the lists make 127, the most that is accepted. One more
  // list makes 128 and fails.
  EXPECT_TRUE(zj::read<rec::Loose>(nested(126)).has_value());
  auto r = zj::read<rec::Loose>(nested(127));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "recursion limit exceeded");
}

TEST(JsonRecord, TreeReadingFollowsKeyOrderAndHasNoPlace) {
  struct Case {
    const char* why;
    const char* tree;
    const char* message;
  };
  // A nlohmann object keeps its keys sorted, so "items" is visited before "total" and its error
  // wins although both are bad. Bad values are found during that walk, and missing members are
  // reported after it. An overlong array is reported by its length here, while reading text calls
  // the extra element trailing characters.
  const Case cases[] = {
      {"members are visited in key order", R"({"total":"x","items":"y","current_page":1,"total_pages":1})",
       "invalid type: string \"y\", expected a sequence"},
      {"bad value before missing member", R"({"total":"x"})", "invalid type: string \"x\", expected i64"},
      {"missing member", R"({"items":[],"current_page":1,"total_pages":1})", "missing field `total`"},
      {"long array", "[3,[],1,1,null,0]", "invalid length 6, expected fewer elements in array"},
      {"short array", "[3,[],1]", "invalid length 3, expected struct PagedResult with 5 elements"},
      {"number out of range", R"([18446744073709551616,[],1,1,null])",
       "invalid type: floating point `1.8446744073709552e19`, expected i64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The tree comes from nlohmann's own parser, which turns 18446744073709551616 into a double.
    // The written digits are gone by then, so the message shows a floating point number where
    // reading text would show the integer.
    auto r = zj::from_value<Page>(json::parse(c.tree));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(r.error().line, 0u);
  }
  auto ok = zj::from_value<Page>(json::parse(R"({"total":3,"items":[],"current_page":1,"total_pages":1,"x":[]})"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->total, 3);
}

TEST(JsonRecord, IntegerMembersFromTrees) {
  // Folds success and failure into one string, so that an input accepted by mistake shows as "ok"
  // in the comparison instead of calling error() on a value.
  auto err = [](auto r) { return r ? std::string("ok") : r.error().message(); };
  // A floating point number is refused for an integer even when it is whole, as 1.0 is. The other
  // direction is allowed: a float takes the integer 1.
  const json one = 1.0;
  EXPECT_EQ(err(zj::from_value<std::uint8_t>(one)), "invalid type: floating point `1.0`, expected u8");
  EXPECT_EQ(err(zj::from_value<std::uint8_t>(json(256))), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(err(zj::from_value<std::uint16_t>(json(-1))), "invalid value: integer `-1`, expected u16");
  EXPECT_EQ(err(zj::from_value<std::int16_t>(json(32768))), "invalid value: integer `32768`, expected i16");
  EXPECT_EQ(err(zj::from_value<std::uint8_t>(json(nullptr))), "invalid type: null, expected u8");
  EXPECT_EQ(err(zj::from_value<std::uint64_t>(json(18446744073709551616.0))),
            "invalid type: floating point `1.8446744073709552e19`, expected u64");
  EXPECT_EQ(err(zj::from_value<std::uint64_t>(json("7"))), "invalid type: string \"7\", expected u64");
  // The ends of each range must pass: -32768 and 32767 for i16 and 255 for u8, next to 32768 and
  // 256 refused above.
  EXPECT_EQ(*zj::from_value<std::int16_t>(json(-32768)), -32768);
  EXPECT_EQ(*zj::from_value<std::int16_t>(json(32767)), 32767);
  EXPECT_EQ(*zj::from_value<std::uint8_t>(json(255)), 255);
  EXPECT_EQ(*zj::from_value<float>(json(1)), 1.0f);
  EXPECT_EQ(err(zj::from_value<double>(json("1"))), "invalid type: string \"1\", expected f64");
  EXPECT_EQ(err(zj::from_value<bool>(json(1))), "invalid type: integer `1`, expected a boolean");
}

TEST(JsonRecord, FixedArraysEnumerationsAndDefaults) {
  struct Case {
    const char* why;
    const char* text;
    const char* from_text;  // message when read from text
    const char* from_tree;  // message when read from a value tree
  };
  // The two message columns differ by more than the place. Text is judged as it is read, so a
  // fourth button is trailing characters and a number for a variant is "expected value". A tree
  // knows the whole value first and can name its length or kind. A variant may also be an object
  // with a single key, whose value must be null.
  const Case cases[] = {
      {"short fixed array", R"({"target_device":"kbm","buttons":[1,2]})",
       "invalid length 2, expected an array of length 3 at line 1 column 38",
       "invalid length 2, expected an array of length 3"},
      {"long fixed array", R"({"target_device":"kbm","buttons":[1,2,3,4]})", "trailing characters at line 1 column 41",
       "invalid length 4, expected fewer elements in array"},
      {"unknown variant", R"({"target_device":"KBM"})",
       "unknown variant `KBM`, expected one of `kbm`, `nspro`, `xbox360` at line 1 column 22",
       "unknown variant `KBM`, expected one of `kbm`, `nspro`, `xbox360`"},
      {"variant as a number", R"({"target_device":1})", "expected value at line 1 column 18",
       "invalid type: integer `1`, expected string or map"},
      {"empty variant object", R"({"target_device":{}})", "expected value at line 1 column 19",
       "invalid value: map, expected map with a single key"},
      {"variant object with two members", R"({"target_device":{"kbm":null,"nspro":null}})",
       "expected value at line 1 column 28", "invalid value: map, expected map with a single key"},
      {"variant object with a value", R"({"target_device":{"kbm":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 25", "invalid type: integer `1`, expected unit"},
      {"null for a defaulted member", R"({"target_device":"kbm","flags":null})",
       "invalid type: null, expected u8 at line 1 column 35", "invalid type: null, expected u8"},
      {"missing required enumeration", R"({"flags":1})", "missing field `target_device` at line 1 column 11",
       "missing field `target_device`"},
      {"array form with null for a fixed array", R"(["kbm",0,40,null])",
       "invalid type: null, expected an array of length 3 at line 1 column 16",
       "invalid type: null, expected an array of length 3"},
      {"i16 out of range", R"({"target_device":"kbm","scale":-32769})",
       "invalid value: integer `-32769`, expected i16 at line 1 column 37",
       "invalid value: integer `-32769`, expected i16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto t = zj::read<rec::Frame>(c.text);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().message(), c.from_text);
    // json::parse throws on malformed text, so each case must be valid JSON that is wrong just for
    // Frame.
    auto v = zj::from_value<rec::Frame>(json::parse(c.text));
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().message(), c.from_tree);
  }

  // Three spellings of one frame: an object, a list by position, and a variant given as an object.
  // The list may stop after three elements because the members after them are defaulted, unlike
  // the optional page_size of a page.
  for (const char* text : {R"({ "target_device": "kbm", "flags": 0, "duration_ms": 40 })", R"([ "kbm", 0, 40 ])",
                           R"({"target_device":{"kbm":null},"duration_ms":40})"}) {
    SCOPED_TRACE(text);
    auto f = zj::read<rec::Frame>(text);
    ASSERT_TRUE(f.has_value()) << f.error().message();
    EXPECT_EQ(f->target_device, rec::Target::kbm);
    EXPECT_EQ(f->duration_ms, 40);
    EXPECT_EQ(f->buttons, (std::array<std::uint8_t, 3>{}));
    auto g = zj::from_value<rec::Frame>(json::parse(text));
    ASSERT_TRUE(g.has_value()) << g.error().message();
    EXPECT_EQ(g->duration_ms, 40);
    // Zero defaulted members are left out when written.
    EXPECT_EQ(*zj::to_text(*f), R"({"target_device":"kbm","duration_ms":40})");
  }
  // No member is zero, so all six are written. gain must print as 0.1, the short form for a float.
  // Widened to double, 0.1f would print as 0.10000000149011612.
  rec::Frame full{rec::Target::xbox360, 1, 2, {3, 4, 5}, -6, 0.1f};
  EXPECT_EQ(*zj::to_text(full),
            R"({"target_device":"xbox360","flags":1,"duration_ms":2,"buttons":[3,4,5],"scale":-6,"gain":0.1})");
  auto back = zj::read<rec::Frame>(*zj::to_text(full));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->buttons, full.buttons);
  EXPECT_EQ(back->gain, 0.1f);
}

TEST(JsonRecord, UnknownFieldsCanBeRefused) {
  struct Case {
    const char* why;
    const char* text;
    const char* message;
  };
  // An unknown key is refused at the end of the key, before its value is read. The last two rows
  // also lack other required members, yet the bad value is reported since it is met first.
  const Case cases[] = {
      {"unknown key", R"({"a":1,"zz":2})", "unknown field `zz`, expected one of `a`, `b`, `c` at line 1 column 11"},
      {"map member out of range", R"({"a":1,"b":"x","c":{"k":300}})",
       "invalid value: integer `300`, expected u8 at line 1 column 27"},
      {"map of wrong kind", R"({"a":1,"b":"x","c":[]})", "invalid type: sequence, expected a map at line 1 column 19"},
      {"u32 negative", R"({"a":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = zj::read<rec::Strict>(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.message);
  }
  auto ok = zj::read<rec::Strict>(R"({"c":{"k":1,"k":2},"b":"x","a":7})");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  // A repeated key inside a map keeps the last value, whereas a repeated record member is an
  // error.
  EXPECT_EQ(ok->c.at("k"), 2);
  // The wording depends on how many names there are: one alone, two joined by "or", three or more
  // after "one of", and a separate sentence for none.
  EXPECT_EQ(zj::unknown_field_text("x", {"a"}), "unknown field `x`, expected `a`");
  EXPECT_EQ(zj::unknown_field_text("x", {"a", "b"}), "unknown field `x`, expected `a` or `b`");
  EXPECT_EQ(zj::unknown_field_text("x", {}), "unknown field `x`, there are no fields");
}

TEST(JsonRecord, OptionalFreeValuesAndCustomReaders) {
  auto a = zj::read<rec::Loose>(R"({"id":42,"note":null,"extra":{"b":1,"a":[2]},"maybe":null})");
  ASSERT_TRUE(a.has_value()) << a.error().message();
  EXPECT_EQ(a->id, "42");
  EXPECT_FALSE(a->note.has_value());
  // null leaves maybe empty and does not store a JSON null in it. A null deeper inside, as in
  // {"k":null} below, is kept as content.
  EXPECT_FALSE(a->maybe.has_value());
  EXPECT_EQ(zj::write(a->extra), R"({"a":[2],"b":1})");
  // An absent optional member is written as null unless it skips itself.
  EXPECT_EQ(*zj::to_text(*a), R"({"id":"42","note":null,"extra":{"a":[2],"b":1}})");

  auto b = zj::read<rec::Loose>(R"({"id":true})");
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().message(), "invalid type: boolean `true`, expected a string or an integer at line 1 column 10");

  auto c = zj::from_value<rec::Loose>(json::parse(R"({"id":"x","maybe":{"k":null}})"));
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c->maybe.has_value());
  EXPECT_EQ(zj::write(*c->maybe), R"({"k":null})");
}

TEST(JsonRecord, PathsAndCounts) {
  auto f = zj::read<rec::Files>(R"({"model":"/m/a.onnx","cache":null,"count":3})");
  ASSERT_TRUE(f.has_value()) << f.error().message();
  EXPECT_EQ(f->model, std::filesystem::path("/m/a.onnx"));
  EXPECT_FALSE(f->cache.has_value());
  EXPECT_EQ(*zj::to_text(*f), R"({"model":"/m/a.onnx","cache":null,"count":3})");

  auto bad_path = zj::read<rec::Files>(R"({"model":1})");
  ASSERT_FALSE(bad_path.has_value());
  EXPECT_EQ(bad_path.error().message(), "invalid type: integer `1`, expected path string at line 1 column 10");
  auto bad_count = zj::read<rec::Files>(R"({"model":"m","count":-2})");
  ASSERT_FALSE(bad_count.has_value());
  EXPECT_EQ(bad_count.error().message(), "invalid value: integer `-2`, expected usize at line 1 column 23");

  // On systems where paths are plain bytes, a path can hold \xff, which has no place in UTF-8
  // text. Writing can therefore fail, so to_text returns a result that has to be checked before
  // use.
  rec::Files not_utf8{"/m/\xff", std::nullopt, 0};
  auto written = zj::to_text(not_utf8);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "path contains invalid UTF-8 characters");
}

TEST(JsonRecord, StringsInMessagesUseDebugEscapes) {
  auto r = zj::read<std::uint8_t>(R"("a\"b\n\u0001é")");
  ASSERT_FALSE(r.has_value());
  // Compares text without the place. Quotes, line feeds and control characters are escaped in the
  // message, while a printable letter such as é stays as it is.
  EXPECT_EQ(r.error().text, "invalid type: string \"a\\\"b\\n\\u{1}é\", expected u8");
  auto seq = zj::read<std::uint8_t>("  [1]");
  ASSERT_FALSE(seq.has_value());
  // A list is reported before its bracket is consumed: after two blanks the column is 2, though
  // the bracket is the third byte.
  EXPECT_EQ(seq.error().message(), "invalid type: sequence, expected u8 at line 1 column 2");
}

}  // namespace

}  // namespace record_test
