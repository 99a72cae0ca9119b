#include <gtest/gtest.h>

#include <string_view>

#include <zv/ble/dfu.hpp>

namespace dfu_smp_test {

namespace dfu = zv::ble::dfu;
namespace cb = zv::core::cbor;
using zv::core::Bytes;

namespace {

// {"d": h'5A5A…'}: map head (1), key "d" (2), byte-string head (3 for 256..65535 bytes), the bytes.
dfu::SmpRequestBody body_of_size(std::size_t cbor_size) {
  return {{"d", cb::CborValue::bytes(Bytes(cbor_size - 6, 0x5A))}};
}

Bytes reply(std::initializer_list<std::uint8_t> body) {
  Bytes f{3, 0, 0, static_cast<std::uint8_t>(body.size()), 0, 1, 4, 1};
  f.insert(f.end(), body);
  return f;
}

}  // namespace

TEST(SmpFrameLimits, BodyMustFitTheLengthField) {
  auto fits = dfu::build_smp_frame(2, 1, 0, 1, body_of_size(65535));
  ASSERT_TRUE(fits) << fits.error().message();
  ASSERT_EQ(fits->size(), 8u + 65535u);
  EXPECT_EQ((*fits)[2], 0xFF);
  EXPECT_EQ((*fits)[3], 0xFF);

  // The length would wrap to zero and the body would follow as garbage.
  auto over = dfu::build_smp_frame(2, 1, 0, 1, body_of_size(65536));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "invalid frame: SMP body too large: 65536 bytes (at most 65535)");
}

// The result check reads the legacy {"rc": N} with the code's text and the version 2
// {"err": {"rc": N, "group": G}} with the group and code; the device's reason "rsn" follows
// either, escaped.
TEST(SmpResultCheck, RefusalsInEitherForm) {
  struct Case {
    std::string_view why;
    Bytes frame;
    std::string_view message;
  };
  const Case cases[] = {
      {"version 2 err, as the adapter answers a test mark",
       {0x03, 0x00, 0x00, 0x11, 0x00, 0x01, 0x7f, 0x00, 0xa1, 0x63, 0x65, 0x72, 0x72,
        0xa2, 0x62, 0x72, 0x63, 0x02, 0x65, 0x67, 0x72, 0x6f, 0x75, 0x70, 0x01},
       "dfu error: adapter refused the request: group 1, code 2"},
      {"legacy rc", reply({0xA1, 0x62, 'r', 'c', 0x08}), "dfu error: Not supported"},
      {"legacy rc with a reason", reply({0xA2, 0x62, 'r', 'c', 0x08, 0x63, 'r', 's', 'n', 0x63, 'n', 0x1B, 'o'}),
       "dfu error: Not supported (reason: n\\u{1b}o)"},
      {"version 2 err with a reason", reply({0xA2, 0x63, 'e', 'r', 'r',  0xA2, 0x62, 'r', 'c', 0x03, 0x65, 'g',
                                             'r',  'o',  'u', 'p', 0x00, 0x63, 'r',  's', 'n', 0x62, 'n',  'o'}),
       "dfu error: adapter refused the request: group 0, code 3 (reason: no)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto parsed = dfu::parse_smp_frame(c.frame);
    ASSERT_TRUE(parsed) << parsed.error().message();
    auto checked = dfu::check_smp_rc(parsed->body);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), c.message);
  }
  auto passes = dfu::parse_smp_frame(
      reply({0xA1, 0x63, 'e', 'r', 'r', 0xA2, 0x62, 'r', 'c', 0x00, 0x65, 'g', 'r', 'o', 'u', 'p', 0x01}));
  ASSERT_TRUE(passes);
  EXPECT_TRUE(dfu::check_smp_rc(passes->body)) << "an err with code 0 refuses nothing";
}

TEST(SmpFrameLimits, BodyThatIsNoCborIsReported) {
  Bytes too_deep{3, 0, 0, 41, 0, 1, 4, 1};
  too_deep.insert(too_deep.end(), 40, 0x81);  // [[[…0…]]], deeper than any reply
  too_deep.push_back(0);
  struct Case {
    std::string_view why;
    Bytes frame;
    std::string_view message;
  };
  const Case cases[] = {
      {"map cut inside its first key", reply({0xA1, 0x62, 'r'}),
       "invalid frame: smp body: CBOR decode: unexpected end of input at offset 3"},
      {"reserved additional information", reply({0x1C}),
       "invalid frame: smp body: CBOR decode: reserved additional information at offset 0"},
      {"nesting deeper than the limit", too_deep,
       "invalid frame: smp body: CBOR decode: nesting too deep at offset 32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto parsed = dfu::parse_smp_frame(c.frame);
    ASSERT_FALSE(parsed) << "read as a reply without \"rc\", the failure would pass for success";
    EXPECT_EQ(parsed.error().message(), c.message);

    // The reassembly hands the error on instead of a reply.
    Bytes buffer = c.frame;
    auto taken = dfu::take_smp_frame(buffer);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), parsed.error());
  }

  // A body that is CBOR but no map is no reply without fields either.
  for (const auto& body : {Bytes{0x80}, Bytes{0x82, 0x01, 0x02}, Bytes{0x02}, Bytes{0x61, 'x'}, Bytes{0xF5}}) {
    SCOPED_TRACE(static_cast<int>(body[0]));
    auto frame = reply({});
    frame[3] = static_cast<std::uint8_t>(body.size());
    frame.insert(frame.end(), body.begin(), body.end());
    auto parsed = dfu::parse_smp_frame(frame);
    ASSERT_FALSE(parsed) << "an empty body would pass the result check";
    EXPECT_EQ(parsed.error().message(), "invalid frame: smp body: expected map");
  }
}

// Any non-zero integer refuses, named as the reply wrote it; an "rc" or "err" of any other shape
// is a malformed reply. Each of these passed the check before, and the update went on.
TEST(SmpResultCheck, CodesOfEveryShape) {
  using V = cb::CborValue;
  const auto err_of = [](V code) {
    return V(cb::CborMap{{V::text("group"), V::unsigned_integer(1)}, {V::text("rc"), std::move(code)}});
  };
  const V bignum = cb::CborTagged(2, V::bytes(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  const V least = cb::CborInteger{.negative = true, .raw = UINT64_MAX};
  struct Case {
    std::string_view why;
    std::string_view key;
    V value;
    std::string_view message;
  };
  const Case cases[] = {
      {"rc 2^63", "rc", V::unsigned_integer(1ull << 63), "dfu error: Device returned error code 9223372036854775808"},
      {"rc 2^64 - 1", "rc", V::unsigned_integer(UINT64_MAX),
       "dfu error: Device returned error code 18446744073709551615"},
      {"rc -2^64", "rc", least, "dfu error: Device returned error code -18446744073709551616"},
      {"rc a bignum", "rc", bignum, "dfu error: Device returned error code 18446744073709551616"},
      {"rc a bignum of a known code", "rc", cb::CborTagged(2, V::bytes(Bytes{8})), "dfu error: Not supported"},
      {"err code 2^64 - 1", "err", err_of(V::unsigned_integer(UINT64_MAX)),
       "dfu error: adapter refused the image test: group 1, code 18446744073709551615"},
      {"err code -2^64", "err", err_of(least),
       "dfu error: adapter refused the image test: group 1, code -18446744073709551616"},
      {"err code a bignum", "err", err_of(bignum),
       "dfu error: adapter refused the image test: group 1, code 18446744073709551616"},
      {"rc a text", "rc", V::text("2"),
       "dfu error: malformed reply to the image test: \"rc\" holds Text, not an integer"},
      {"rc a float", "rc", V::floating(2.0),
       "dfu error: malformed reply to the image test: \"rc\" holds Float, not an integer"},
      {"rc a boolean", "rc", V::boolean(true),
       "dfu error: malformed reply to the image test: \"rc\" holds Bool, not an integer"},
      {"err code a text", "err", err_of(V::text("2")),
       "dfu error: malformed reply to the image test: \"rc\" in \"err\" holds Text, not an integer"},
      {"err code a float", "err", err_of(V::floating(2.0)),
       "dfu error: malformed reply to the image test: \"rc\" in \"err\" holds Float, not an integer"},
      {"err code a boolean", "err", err_of(V::boolean(true)),
       "dfu error: malformed reply to the image test: \"rc\" in \"err\" holds Bool, not an integer"},
      {"err without rc", "err", V(cb::CborMap{{V::text("group"), V::unsigned_integer(1)}}),
       "dfu error: malformed reply to the image test: \"err\" has no \"rc\""},
      {"err empty", "err", V(cb::CborMap{}), "dfu error: malformed reply to the image test: \"err\" has no \"rc\""},
      {"err an integer", "err", V::unsigned_integer(2),
       "dfu error: malformed reply to the image test: \"err\" holds Integer, not a map"},
      {"err a text", "err", V::text("refused"),
       "dfu error: malformed reply to the image test: \"err\" holds Text, not a map"},
      {"err an array", "err", V(cb::CborArray{V::unsigned_integer(1), V::unsigned_integer(2)}),
       "dfu error: malformed reply to the image test: \"err\" holds Array, not a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto body = cb::encode(V(cb::CborMap{{V::text(c.key), c.value}}));
    auto frame = reply({});
    frame[3] = static_cast<std::uint8_t>(body.size());
    frame.insert(frame.end(), body.begin(), body.end());
    auto parsed = dfu::parse_smp_frame(frame);
    ASSERT_TRUE(parsed) << parsed.error().message();
    auto checked = dfu::check_smp_rc(parsed->body, "image test");
    ASSERT_FALSE(checked) << "read as success";
    EXPECT_EQ(checked.error().message(), c.message);
  }
}

}  // namespace dfu_smp_test
