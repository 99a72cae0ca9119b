#include "zv/protocol/smp.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace zv::protocol::smp {
namespace smp_test {

namespace cbor = zv::core::cbor;
using test::hex;

TEST(SmpRequests, QuotedFrames) {
  EXPECT_EQ(build_os_reset(7), hex("02 00 00 01 00 00 07 05 A0"));
  EXPECT_EQ(build_image_state_read(0), hex("00 00 00 01 00 01 00 00 A0"));
  std::vector<std::uint8_t> hash(32, 0x11);
  auto set = build_image_state_set(hash, 3);
  ASSERT_TRUE(set);
  ASSERT_EQ(set->size(), 8u + 49u);
  EXPECT_EQ(std::vector<std::uint8_t>(set->begin(), set->begin() + 8), hex("02 00 00 31 00 01 03 00"));
  auto body = std::vector<std::uint8_t>(set->begin() + 8, set->end());
  auto expected = hex("A2 64 68 61 73 68 58 20");
  expected.insert(expected.end(), hash.begin(), hash.end());
  auto tail = hex("67 63 6F 6E 66 69 72 6D F4");
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(body, expected);
  auto confirm = build_image_confirm(std::nullopt, 0);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(*confirm, hex("02 00 00 0A 00 01 00 00 A1 67 63 6F 6E 66 69 72 6D F5"));
}

TEST(SmpRequests, UploadChunks) {
  std::vector<std::uint8_t> data{1, 2, 3};
  auto later = build_image_upload(0, 4096, data, std::nullopt, std::nullopt, 2);
  ASSERT_TRUE(later);
  EXPECT_EQ((*later)[8], 0xA3);  // three entries
  EXPECT_EQ((*later)[7], 1);
  std::array<std::uint8_t, 32> sha{};
  auto first = build_image_upload(0, 0, data, 1000, sha, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)[8], 0xA5);
  auto frame = parse_frame(*first);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->len, frame->body.size());
  EXPECT_EQ(frame->group, 1);
  // The 16-bit length field cannot carry a body of 65,536 bytes or more: refused.
  std::vector<std::uint8_t> big(65530, 0);
  auto r = build_image_upload(0, 0, big, std::nullopt, std::nullopt, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, SmpError::Kind::BodyTooLarge);
  std::vector<std::uint8_t> fits(65500, 0);
  auto ok = build_image_upload(0, 0, fits, std::nullopt, std::nullopt, 0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(parse_frame(*ok)->len, ok->size() - 8);
}

TEST(SmpReplies, FrameSplitting) {
  EXPECT_EQ(parse_frame(hex("01 00 00 01 00 01 00")).error().message(), "invalid response: too short");
  auto f = parse_frame(hex("03 00 00 05 00 01 09 01 A0"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->op, 3);
  EXPECT_EQ(f->len, 5);  // not compared with the body
  EXPECT_EQ(f->body, hex("A0"));
  // The first byte holds the version above the operation: a version 2 reply is read by its op.
  struct Case {
    std::string_view why;
    std::uint8_t first;
    std::optional<std::uint8_t> op;  // nothing: "invalid header"
  };
  const Case cases[] = {
      {"version 2 write reply", 0x0B, 3},
      {"version 2 read reply", 0x09, 1},
      {"reserved bits above the version", 0xE3, 3},
      {"op 4 is no operation", 0x04, std::nullopt},
      {"op 4 with the version bits", 0x0C, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto frame = parse_frame(std::vector<std::uint8_t>{c.first, 0, 0, 1, 0, 1, 0, 0, 0xA0});
    if (!c.op) {
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error().message(), "invalid response: invalid header");
      continue;
    }
    ASSERT_TRUE(frame) << frame.error().message();
    EXPECT_EQ(frame->op, *c.op);
  }
}

TEST(SmpFrames, HeaderBothWays) {
  struct Case {
    std::string_view why;
    SmpHeader header;
    std::vector<std::uint8_t> body;
    std::vector<std::uint8_t> wire;
  };
  const Case cases[] = {
      {"empty body", {.op = 0, .group = 1, .seq = 0x2A, .id = 0}, {}, hex("00 00 00 00 00 01 2A 00")},
      {"group and length big-endian",
       {.op = 3, .len = 1, .group = 0x0102, .seq = 9, .id = 5},
       hex("A0"),
       hex("03 00 00 01 01 02 09 05 A0")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto wire = encode_frame(c.header.op, c.header.group, c.header.seq, c.header.id, c.body);
    ASSERT_TRUE(wire);
    EXPECT_EQ(*wire, c.wire);
    EXPECT_EQ(decode_header(c.wire), c.header);
  }
  const auto full = hex("03 00 00 01 01 02 09 05 A0");
  for (std::size_t n = 0; n < smp_header_size; ++n)
    EXPECT_EQ(decode_header(std::span(full).first(n)), std::nullopt) << "cut at " << n;
}

// A reply answers a request when it is that request's operation's response (a read's or a
// write's, the version bits aside) of the same group, command and sequence number; read from a
// header or from the bytes, the same.
TEST(SmpFrames, AReplyAnswersOnlyItsOwnRequest) {
  const auto write = hex("02 00 00 10 00 01 07 01");  // an upload request, sequence number 7
  struct Case {
    std::string_view why;
    std::vector<std::uint8_t> reply;
    bool answers;
  };
  const Case cases[] = {
      {"the write's response", hex("03 00 00 05 00 01 07 01"), true},
      {"the write's response with the version 2 bits", hex("0B 00 00 05 00 01 07 01"), true},
      {"the write itself", hex("02 00 00 05 00 01 07 01"), false},
      {"a read's response", hex("01 00 00 05 00 01 07 01"), false},
      {"another group", hex("03 00 00 05 00 00 07 01"), false},
      {"another group, its high byte", hex("03 00 00 05 01 01 07 01"), false},
      {"another sequence number", hex("03 00 00 05 00 01 06 01"), false},
      {"another command (an image state write's)", hex("03 00 00 05 00 01 07 00"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(answers(*decode_header(write), *decode_header(c.reply)), c.answers);
    EXPECT_EQ(answers(write, c.reply), c.answers);
  }
  const auto read = hex("00 00 00 00 00 01 00 00");
  EXPECT_TRUE(answers(read, hex("01 00 00 09 00 01 00 00 A1")));
  EXPECT_FALSE(answers(read, hex("01 00 00 09 00 01 00"))) << "a reply shorter than a header";
  EXPECT_FALSE(answers(std::span(read).first(7), hex("01 00 00 09 00 01 00 00")));
}

TEST(SmpFrames, BodyLimits) {
  std::vector<std::uint8_t> max(smp_max_body, 0);
  auto fits = encode_frame(2, 1, 0, 1, max);
  ASSERT_TRUE(fits);
  EXPECT_EQ(decode_header(*fits)->len, 0xFFFF);
  max.push_back(0);
  EXPECT_EQ(encode_frame(2, 1, 0, 1, max).error().message(), "SMP body too large: 65536 bytes (at most 65535)");

  EXPECT_EQ(decode_body(hex("A1 61 64 01"))->get_if<cbor::CborMap>()->size(), 1u);
  EXPECT_EQ(decode_body(hex("A1 62 72")).error().message(),
            "invalid response: CBOR decode: unexpected end of input at offset 3");
}

TEST(SmpReplies, UploadResponse) {
  // {"rc": 0, "off": 4096}
  EXPECT_EQ(parse_upload_response(hex("A2 62 72 63 00 63 6F 66 66 19 10 00"))->off, 4096);
  EXPECT_EQ(parse_upload_response(hex("A1 63 6F 66 66 19 10 00"))->off, 4096);
  auto rejected = parse_upload_response(hex("A1 62 72 63 03"));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().message(), "firmware rejected: rc=3");
  // An empty map names no offset: the upload cannot take it as one (it is no offset 0).
  EXPECT_EQ(parse_upload_response(hex("A0")), (SmpUploadResponse{0, std::nullopt}));
  // {"off": "4096"}, {"off": null}, {"off": 4096.0}, {"off": -1}
  EXPECT_EQ(parse_upload_response(hex("A1 63 6F 66 66 64 34 30 39 36"))->off, std::nullopt);
  EXPECT_EQ(parse_upload_response(hex("A1 63 6F 66 66 F6"))->off, std::nullopt);
  EXPECT_EQ(parse_upload_response(hex("A1 63 6F 66 66 FB 40 B0 00 00 00 00 00 00"))->off, std::nullopt);
  EXPECT_EQ(parse_upload_response(hex("A1 63 6F 66 66 20"))->off, -1);
  // {"off": 4096, "match": false}: the last reply, whose digest check failed
  EXPECT_EQ(parse_upload_response(hex("A2 63 6F 66 66 19 10 00 65 6D 61 74 63 68 F4")),
            (SmpUploadResponse{0, 4096, false}));
  EXPECT_EQ(parse_upload_response(hex("80")).error().message(), "invalid response: expected map");
  auto bad = parse_upload_response(hex("A1 62"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("invalid response: CBOR decode: "));
}

// A refused request is answered with the legacy {"rc": N} or the version 2 {"err": {"rc": N,
// "group": G}}, either with the device's reason "rsn" beside it; both replies the update reads
// fail on every form, and the reason is shown with its control characters escaped.
TEST(SmpReplies, RefusalsInEitherForm) {
  // The adapter's answer to a test mark, refused in the version 2 form (group 1, code 2).
  const auto refused_test = hex("03 00 00 11 00 01 7f 00 a1 63 65 72 72 a2 62 72 63 02 65 67 72 6f 75 70 01");
  auto frame = parse_frame(refused_test);
  ASSERT_TRUE(frame);
  struct Case {
    std::string_view why;
    std::vector<std::uint8_t> body;
    std::string message;
  };
  const Case cases[] = {
      {"version 2 err, as the adapter sends it", frame->body, "firmware rejected: group 1, code 2"},
      {"legacy rc", hex("A1 62 72 63 03"), "firmware rejected: rc=3"},
      // {"rc": 6, "rsn": "busy\n"}
      {"legacy rc with a reason", hex("A2 62 72 63 06 63 72 73 6E 65 62 75 73 79 0A"),
       "firmware rejected: rc=6 (reason: busy\\u{a})"},
      // {"err": {"group": 0, "rc": 8}, "rsn": "no"}
      {"version 2 err with a reason", hex("A2 63 65 72 72 A2 65 67 72 6F 75 70 00 62 72 63 08 63 72 73 6E 62 6E 6F"),
       "firmware rejected: group 0, code 8 (reason: no)"},
      // {"rc": 0, "err": {"group": 1, "rc": 2}}: the err says what the code 0 does not
      {"err beside an rc of 0", hex("A2 62 72 63 00 63 65 72 72 A2 65 67 72 6F 75 70 01 62 72 63 02"),
       "firmware rejected: group 1, code 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto up = parse_upload_response(c.body);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().message(), c.message);
    auto state = parse_image_state_response(c.body);
    ASSERT_FALSE(state) << "a refused list is no empty list";
    EXPECT_EQ(state.error().message(), c.message);
  }
  // {"err": {"group": 1, "rc": 0}} and {"images": [], "rc": 0}: nothing refused.
  EXPECT_TRUE(parse_upload_response(hex("A1 63 65 72 72 A2 65 67 72 6F 75 70 01 62 72 63 00")));
  EXPECT_TRUE(parse_image_state_response(hex("A2 66 69 6D 61 67 65 73 80 62 72 63 00")));
}

TEST(SmpReplies, ImageState) {
  // {"images": [{"slot": 1, "hash": h'0102', "active": true, "pending": 5}, 7, {"confirmed": true}]}
  auto body = hex("A1 66 69 6D 61 67 65 73 83 A4 64 73 6C 6F 74 01 64 68 61 73 68 42 01 02 66 61 63 74 69 76 65 F5 67 "
                  "70 65 6E 64 69 6E 67 05 07 A1 69 63 6F 6E 66 69 72 6D 65 64 F5");
  auto slots = parse_image_state_response(body);
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 2u);
  EXPECT_EQ((*slots)[0].slot, 1u);
  EXPECT_EQ((*slots)[0].hash, hex("01 02"));
  EXPECT_TRUE((*slots)[0].active);
  EXPECT_FALSE((*slots)[0].pending);
  EXPECT_EQ((*slots)[0].version, "");
  EXPECT_TRUE((*slots)[1].confirmed);
}

// A reply may carry keys a newer firmware added, keys that are not text and values of another
// type than expected: each is passed over, and what the reader knows is still read.
TEST(SmpReplies, PassOverKeysAndValuesTheyDoNotKnow) {
  using V = cbor::CborValue;
  auto body = [](cbor::CborMap m) { return cbor::encode(V(std::move(m))); };
  const cbor::CborMap upload{
      {V::unsigned_integer(7), V::unsigned_integer(9)},  // a key that is not text
      {V::text("upgrade"), V::boolean(true)},            // a key this reader does not know
      {V::text("rsn"), V::unsigned_integer(0)},          // a known key with a value of another type
      {V::text("off"), V::unsigned_integer(512)},
  };
  auto up = parse_upload_response(body(upload));
  ASSERT_TRUE(up) << up.error().message();
  EXPECT_EQ(*up, (SmpUploadResponse{0, 512}));

  const cbor::CborMap slot{
      {V::unsigned_integer(1), V::boolean(true)},
      {V::text("slot"), V::text("one")},
      {V::text("version"), V::text("1.2.3")},
      {V::text("bootable"), V::boolean(true)},
      {V::text("hash"), V::text("not bytes")},
      {V::text("active"), V::boolean(true)},
      {V::text("pending"), V::unsigned_integer(1)},
  };
  const cbor::CborMap state{
      {V::bytes(std::vector<std::uint8_t>{0x69}), V(cbor::CborArray{V(cbor::CborMap{})})},
      {V::text("splitStatus"), V::unsigned_integer(0)},
      {V::text("images"), V(cbor::CborArray{V(slot)})},
      {V::text("images"), V::text("a second images that is no array")},
  };
  auto slots = parse_image_state_response(body(state));
  ASSERT_TRUE(slots) << slots.error().message();
  ASSERT_EQ(slots->size(), 1u) << "only the images array gives slots";
  const auto& s = (*slots)[0];
  EXPECT_EQ(s.slot, 0u);
  EXPECT_EQ(s.version, "1.2.3");
  EXPECT_TRUE(s.hash.empty());
  EXPECT_TRUE(s.active);
  EXPECT_FALSE(s.pending);
  EXPECT_FALSE(s.confirmed);
}

namespace {
using V = cbor::CborValue;
V big(std::uint64_t tag, std::vector<std::uint8_t> magnitude) { return cbor::CborTagged(tag, V::bytes(magnitude)); }
V negative(std::uint64_t raw) { return cbor::CborInteger{.negative = true, .raw = raw}; }
std::vector<std::uint8_t> body_with(std::string_view key, V value) {
  return cbor::encode(V(cbor::CborMap{{V::text(key), std::move(value)}}));
}
V err_of(V code) {
  return V(cbor::CborMap{{V::text("group"), V::unsigned_integer(1)}, {V::text("rc"), std::move(code)}});
}
}  // namespace

// Every non-zero integer refuses, however it is written, and is named as written; a code or
// "err" of any other shape is a malformed reply. Read as success, each of these would let the
// update go on to mark and boot an image the adapter did not accept.
TEST(SmpReplies, CodesOfEveryShape) {
  struct Case {
    std::string_view why;
    std::vector<std::uint8_t> body;
    std::string message;
  };
  const Case cases[] = {
      {"2^63, just past the signed range", body_with("rc", V::unsigned_integer(1ull << 63)),
       "firmware rejected: rc=9223372036854775808"},
      {"2^64 - 1", body_with("rc", V::unsigned_integer(UINT64_MAX)), "firmware rejected: rc=18446744073709551615"},
      {"-2^64, the most negative CBOR integer", body_with("rc", negative(UINT64_MAX)),
       "firmware rejected: rc=-18446744073709551616"},
      {"bignum 2^64", body_with("rc", big(2, {1, 0, 0, 0, 0, 0, 0, 0, 0})),
       "firmware rejected: rc=18446744073709551616"},
      {"negative bignum -1 - 2^64", body_with("rc", big(3, {1, 0, 0, 0, 0, 0, 0, 0, 0})),
       "firmware rejected: rc=-18446744073709551617"},
      {"negative bignum whose magnitude carries", body_with("rc", big(3, std::vector<std::uint8_t>(9, 0xFF))),
       "firmware rejected: rc=-4722366482869645213696"},
      {"small bignum with leading zeros", body_with("rc", big(2, {0, 0, 2})), "firmware rejected: rc=2"},
      {"negative bignum of nothing, -1", body_with("rc", big(3, {})), "firmware rejected: rc=-1"},
      {"bignum too long for its digits to say more than its size",
       body_with("rc", big(2, std::vector<std::uint8_t>(65, 0x11))), "firmware rejected: rc=a 65-byte integer"},
      {"err code 2^64 - 1", body_with("err", err_of(V::unsigned_integer(UINT64_MAX))),
       "firmware rejected: group 1, code 18446744073709551615"},
      {"err code -2^64", body_with("err", err_of(negative(UINT64_MAX))),
       "firmware rejected: group 1, code -18446744073709551616"},
      {"err code a bignum", body_with("err", err_of(big(2, {1, 0, 0, 0, 0, 0, 0, 0, 0}))),
       "firmware rejected: group 1, code 18446744073709551616"},
      {"rc a text", body_with("rc", V::text("2")), "invalid response: \"rc\" holds Text, not an integer"},
      {"rc the text 0", body_with("rc", V::text("0")), "invalid response: \"rc\" holds Text, not an integer"},
      {"rc a float", body_with("rc", V::floating(2.0)), "invalid response: \"rc\" holds Float, not an integer"},
      {"rc a boolean", body_with("rc", V::boolean(true)), "invalid response: \"rc\" holds Bool, not an integer"},
      {"rc another tag", body_with("rc", cbor::CborTagged(1, V::unsigned_integer(2))),
       "invalid response: \"rc\" holds Tag, not an integer"},
      {"err code a text", body_with("err", err_of(V::text("2"))),
       "invalid response: \"rc\" in \"err\" holds Text, not an integer"},
      {"err code a float", body_with("err", err_of(V::floating(2.0))),
       "invalid response: \"rc\" in \"err\" holds Float, not an integer"},
      {"err code a boolean", body_with("err", err_of(V::boolean(true))),
       "invalid response: \"rc\" in \"err\" holds Bool, not an integer"},
      {"err without rc", body_with("err", V(cbor::CborMap{{V::text("group"), V::unsigned_integer(1)}})),
       "invalid response: \"err\" has no \"rc\""},
      {"err empty", body_with("err", V(cbor::CborMap{})), "invalid response: \"err\" has no \"rc\""},
      {"err an integer", body_with("err", V::unsigned_integer(2)),
       "invalid response: \"err\" holds Integer, not a map"},
      {"err a text", body_with("err", V::text("refused")), "invalid response: \"err\" holds Text, not a map"},
      {"err an array", body_with("err", V(cbor::CborArray{V::unsigned_integer(1), V::unsigned_integer(2)})),
       "invalid response: \"err\" holds Array, not a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto up = parse_upload_response(c.body);
    ASSERT_FALSE(up) << "read as success";
    EXPECT_EQ(up.error().message(), c.message);
    auto state = parse_image_state_response(c.body);
    ASSERT_FALSE(state) << "read as a list";
    EXPECT_EQ(state.error().message(), c.message);
  }
  // Zero refuses nothing, however it is written.
  for (const auto& zero : {V::unsigned_integer(0), big(2, {}), big(2, {0, 0})}) {
    EXPECT_TRUE(parse_upload_response(body_with("rc", zero)));
    EXPECT_TRUE(parse_upload_response(body_with("err", err_of(zero))));
  }
}

// Only a "match" of true says the adapter's digest is the announced one.
TEST(SmpReplies, MatchThatIsNotTrueIsAMismatch) {
  struct Case {
    std::string_view why;
    V match;
    bool matched;
  };
  const Case cases[] = {
      {"true", V::boolean(true), true},
      {"false", V::boolean(false), false},
      {"the text false", V::text("false"), false},
      {"the text true", V::text("true"), false},
      {"0", V::unsigned_integer(0), false},
      {"1", V::unsigned_integer(1), false},
      {"null", V::null(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = parse_upload_response(
        cbor::encode(V(cbor::CborMap{{V::text("off"), V::unsigned_integer(600)}, {V::text("match"), c.match}})));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->match, c.matched);
    EXPECT_EQ(reports_mismatch(&c.match), !c.matched);
  }
  EXPECT_FALSE(reports_mismatch(nullptr)) << "a reply without match claims nothing";
}

}  // namespace smp_test
}  // namespace zv::protocol::smp
