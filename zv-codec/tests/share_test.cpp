#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zv/core/base64.hpp>
#include <zv/core/gzip.hpp>

#include <zv/codec/actionset.hpp>
#include <zv/codec/templates.hpp>

namespace share_test {

namespace {

using nlohmann::json;
namespace as = zv::codec::actionset;

constexpr std::string_view empty_array = "H4sIAAAAAAAA/4uOBQApu0wNAgAAAA==";

std::string decode_error(std::string_view text) {
  auto r = as::decode_share_string(text);
  return r ? "decoded: " + r->dump() : r.error().message();
}

std::string to_base64(const std::vector<std::uint8_t>& bytes) { return zv::core::base64::encode(bytes); }

std::vector<std::uint8_t> from_base64(std::string_view text) { return *zv::core::base64::decode(text); }

std::string gzip_text(std::string_view text) {
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return to_base64(*zv::core::gzip::compress(bytes));
}

TEST(ShareString, OuterLayersReproduceTheKnownStrings) {
  struct Case {
    std::string_view text;
    std::string_view share;
  };
  const Case cases[] = {
      {"[]", empty_array},
      {"{}", "H4sIAAAAAAAA/6uuBQBDv6ajAgAAAA=="},
      {"", "H4sIAAAAAAAA/wMAAAAAAAAAAAA="},
      {"\xff", "H4sIAAAAAAAA//sPAAAAAP8BAAAA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.share);
    EXPECT_EQ(as::share_string_from_text(c.text), std::string(c.share));
  }
  auto bytes = from_base64(empty_array);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0x8B, 0x8E, 0x05,
                                              0x00, 0x29, 0xBB, 0x4C, 0x0D, 0x02, 0, 0, 0}));
}

TEST(ShareString, DecodeFaults) {
  std::string bad_crc;
  {
    auto bytes = from_base64(empty_array);
    bytes[14] ^= 1;
    bad_crc = to_base64(bytes);
  }
  std::string bad_header;
  {
    auto bytes = from_base64(empty_array);
    bytes[1] = 0x8C;
    bad_header = to_base64(bytes);
  }
  std::string cut;
  {
    auto bytes = from_base64(empty_array);
    bytes.pop_back();
    cut = to_base64(bytes);
  }
  std::string bad_deflate = to_base64({0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    std::string_view why;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"padding removed", std::string(empty_array.substr(0, 30)), "Base64 decode error: Invalid padding"},
      {"line feed appended", std::string(empty_array) + "\n", "Base64 decode error: Invalid symbol 10, offset 32."},
      {"29 characters", std::string(empty_array.substr(0, 29)), "Base64 decode error: Invalid input length: 29"},
      {"stray bits", "AB==", "Base64 decode error: Invalid last symbol 66, offset 1."},
      {"url-safe alphabet", "H4sI-AAA", "Base64 decode error: Invalid symbol 45, offset 4."},
      {"empty", "", "Gzip decompress error: unexpected end of file"},
      {"trailer cut short", cut, "Gzip decompress error: unexpected end of file"},
      {"changed crc", bad_crc, "Gzip decompress error: corrupt gzip stream does not have a matching checksum"},
      {"bad magic", bad_header, "Gzip decompress error: invalid gzip header"},
      {"bad deflate", bad_deflate, "Gzip decompress error: corrupt deflate stream"},
      {"not UTF-8", "H4sIAAAAAAAA//sPAAAAAP8BAAAA", "Gzip decompress error: stream did not contain valid UTF-8"},
      {"empty text", "H4sIAAAAAAAA/wMAAAAAAAAAAAA=",
       "JSON parse error: EOF while parsing a value at line 1 column 0"},
      {"trailing characters", gzip_text("[] x"), "JSON parse error: trailing characters at line 1 column 4"},
      {"depth 128", gzip_text(std::string(128, '[')), "JSON parse error: recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(decode_error(c.text), c.message);
  }
}

TEST(ShareString, DecodeValues) {
  EXPECT_EQ(as::decode_share_string(empty_array), json::array());
  EXPECT_EQ(as::decode_share_string("H4sIAAAAAAAA/6uuBQBDv6ajAgAAAA=="), json::object());

  auto trailing = from_base64(empty_array);
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(as::decode_share_string(to_base64(trailing)), json::array());

  auto groups = as::decode_action_set_share(empty_array, 2);
  ASSERT_TRUE(groups.has_value());
  json doc = json::array();
  for (auto& g : *groups) doc.push_back(g);
  EXPECT_EQ(doc, zv::codec::templates::build_default_action_set(2));

  auto object = as::decode_action_set_share("H4sIAAAAAAAA/6uuBQBDv6ajAgAAAA==", 1);
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().message(), "JSON parse error: action set root must be an ActionGroup array");
}

TEST(ShareString, InflatedSizeIsCapped) {
  std::string at_cap = "[]" + std::string(as::max_share_json_bytes - 2, ' ');
  EXPECT_EQ(as::decode_share_string(gzip_text(at_cap)), json::array());
  std::string over = at_cap + " ";
  EXPECT_EQ(decode_error(gzip_text(over)), "Gzip decompress error: decompressed data exceeds 8388608 bytes");
}

TEST(ShareString, EncodeRefusesNonArraysBeforeNormalizing) {
  for (const json& root : {json::object(), json("x"), json(1u)}) {
    auto r = as::encode_action_set_share(root, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "JSON parse error: action set root must be an ActionGroup array");
  }
  auto r = as::encode_action_set_share(R"([{"name":"Foo"}])"_json, 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "JSON parse error: [0].name: unknown group name \"Foo\"");
}

TEST(ShareString, EncodeRoundTripsThroughNormalization) {
  for (std::uint32_t dt : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(dt);
    json input = R"([{"name":"HeadActions","actions":[{"name":"Drink","enabled":true,"keyCodes":[4],
                      "keyboardEnabled":true,"sensitivity":0.05,"description":"é \u0001"}]}])"_json;
    auto share = as::encode_action_set_share(input, dt);
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(share->substr(0, 13), "H4sIAAAAAAAA/");
    EXPECT_EQ(share->size() % 4, 0u);
    EXPECT_EQ(share->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(as::encode_action_set_share(input, dt), share);

    auto groups = as::decode_action_set_share(*share, dt);
    ASSERT_TRUE(groups.has_value());
    json expected = *as::normalize_action_set(input, dt);
    EXPECT_EQ(json(*groups), expected);
    EXPECT_EQ(as::encode_action_groups_share(*groups, dt), share);
  }
}

}  // namespace

}  // namespace share_test
