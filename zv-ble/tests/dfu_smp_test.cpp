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

  // A body that is CBOR but no map still reads as a reply without fields.
  auto list = dfu::parse_smp_frame(reply({0x80}));
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->body.empty());
}

}  // namespace dfu_smp_test
