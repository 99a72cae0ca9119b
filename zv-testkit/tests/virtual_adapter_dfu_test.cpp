/*
 * Checks the host's SMP framing and firmware upload calls against a simulated device, in
 * GoogleTest cases that run in one process without a radio. Framing cases build and parse byte
 * buffers directly. Adapter cases send a request through a client rig, which runs each coroutine
 * to its end, so the fake answers over notifications as a peripheral would. Server cases skip that
 * transport, feed frames straight to the SMP server and read its replies, then look at the slot
 * state it keeps. That state carries over from request to request, so steps within a case depend
 * on their order: upload, then mark, then reset, then confirm. Later cases also check the text
 * forms in which faults are given.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>
#include <zv/ble/dfu.hpp>
#include <zv/core/sha256.hpp>
#include <zv/testkit/ble_fake.hpp>
#include <zv/testkit/patience.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

#include "dfu_rig.hpp"

namespace virtual_adapter_dfu_test {

namespace c = zv::ble::central;
namespace dfu = zv::ble::dfu;
namespace cb = zv::core::cbor;
namespace k = zv::ble::constants;
namespace pb = zv::platform::ble;
using zv::core::Bytes;
using namespace std::chrono_literals;

// The arguments are op, group, sequence, id and body, but on the wire the body length comes before
// the group, both as two bytes with the high byte first. So (2, 1, 0, 5) with a one-byte body
// gives 2, 0, 0 1, 0 1, 0, 5 and then the body.
TEST(SmpFrames, RequestBytes) {
  EXPECT_EQ(*dfu::build_smp_frame(0, 1, 0x2A, 0, std::nullopt), (Bytes{0, 0, 0, 0, 0, 1, 0x2A, 0}));
  EXPECT_EQ(*dfu::build_smp_frame(2, 0, 7, 5, std::nullopt), (Bytes{2, 0, 0, 0, 0, 0, 7, 5}));
  // No body and an empty body differ on the wire: std::nullopt gives length 0, while an empty map
  // is still sent as the single byte 0xA0, giving length 1.
  EXPECT_EQ(*dfu::build_smp_frame(2, 1, 0, 5, dfu::SmpRequestBody{}), (Bytes{2, 0, 0, 1, 0, 1, 0, 5, 0xA0}));
  auto f = *dfu::build_smp_frame(2, 1, 3, 0,
                                 dfu::SmpRequestBody{{"hash", cb::CborValue::bytes(Bytes{9})},
                                                     {"confirm", cb::CborValue::boolean(false)}});
  // 0xA2 opens a map of two pairs, 0x64 and 0x67 are texts of 4 and 7 bytes, 0x41 is a byte string
  // of one byte and 0xF4 is false. "hash" stays ahead of "confirm" although nothing sorts them, so
  // the body must be a sequence of pairs and not a sorted map.
  const Bytes body{0xA2, 0x64, 'h', 'a', 's', 'h', 0x41, 9, 0x67, 'c', 'o', 'n', 'f', 'i', 'r', 'm', 0xF4};
  EXPECT_EQ(Bytes(f.begin() + 8, f.end()), body) << "keys in the given order, shortest forms";
}

TEST(SmpFrames, Reassembly) {
  auto reply = *dfu::build_smp_frame(3, 1, 4, 1, dfu::SmpRequestBody{{"rc", cb::CborValue::integer(0)}});
  // Five of the header's eight bytes: the length is readable, the sequence and id are not. The
  // outer result holds a value and the inner optional is empty, which means "wait", as distinct
  // from an error.
  Bytes buf(reply.begin(), reply.begin() + 5);
  EXPECT_FALSE(*dfu::take_smp_frame(buf)) << "a partial header waits";
  buf.assign(reply.begin(), reply.end());
  // Two bytes of a following frame are added so that taking the first frame must cut exactly at
  // its announced length.
  buf.insert(buf.end(), {0x03, 0x00});
  auto r = dfu::take_smp_frame(buf);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->seq, 4);
  EXPECT_EQ(buf, (Bytes{0x03, 0x00})) << "bytes after a frame stay for the next reply";

  // A header that announces more than a reply may hold is an error at once, not a wait for bytes
  // taken for no reply: the rest of its frame is dropped as it comes.
  Bytes garbage{0x03, 0x00, 0xFF, 0xFF, 0, 1, 0, 1, 0xA0};
  // Receives how many bytes of the refused frame have not arrived yet, so that a caller can skip
  // them and find the start of the next frame.
  std::size_t discard = 0;
  auto g = dfu::take_smp_frame(garbage, &discard);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().message(),
            "invalid frame: a reply body of 65535 bytes is longer than the 4096 bytes a reply may hold");
  EXPECT_TRUE(garbage.empty());
  // The whole frame would be 8 + 65535 = 65543 bytes; 9 were in the buffer and are already
  // dropped, so 65534 remain to be skipped.
  EXPECT_EQ(discard, 8u + 65535u - 9u) << "the frame's bytes still to come";

  // Three separate refusals, in the order the parser can meet them: too few bytes for a header, a
  // body shorter than its length says (8 + 4 = 12), and a complete body that is CBOR but not a
  // map, as 0x80 is an empty array.
  EXPECT_EQ(dfu::parse_smp_frame(Bytes{1, 2, 3}).error().message(), "invalid frame: smp header needs >=8 bytes, got 3");
  EXPECT_EQ(dfu::parse_smp_frame(Bytes{1, 0, 0, 4, 0, 1, 0, 0}).error().message(),
            "invalid frame: smp frame truncated: need 12, have 8");
  EXPECT_EQ(dfu::parse_smp_frame(Bytes{1, 0, 0, 1, 0, 1, 0, 0, 0x80}).error().message(),
            "invalid frame: smp body: expected map");
}

TEST(SmpFrames, ResultCodes) {
  auto body = [](cb::CborValue v) { return std::map<std::string, cb::CborValue>{{"rc", v}}; };
  // A reply without "rc" counts as success, the same as an explicit 0, so callers need not look
  // for the key first.
  EXPECT_TRUE(dfu::check_smp_rc({}));
  EXPECT_TRUE(dfu::check_smp_rc(body(cb::CborValue::integer(0))));
  EXPECT_EQ(dfu::check_smp_rc(body(cb::CborValue::integer(2))).error().message(),
            "dfu error: Slot is busy or in bad state. Try erasing the slot first or confirming/testing pending images.");
  // A code without a text of its own still yields a message that carries the number, negative ones
  // included.
  EXPECT_EQ(dfu::smp_rc_message(11), "Device returned error code 11");
  EXPECT_EQ(dfu::smp_rc_message(-3), "Device returned error code -3");
}

TEST(SmpFrames, PieceSizeFromEnvironment) {
  struct Case { const char* value; std::optional<std::uint64_t> piece; };
  // Only a positive decimal number, with an optional plus sign, sets a piece size. Zero, signs
  // without digits, leading blanks and values past 64 bits read as if the variable were not set,
  // so a bad setting never yields a piece size of 0.
  const Case cases[] = {{"20", 20}, {"+20", 20}, {"0", std::nullopt}, {"-5", std::nullopt},
                        {"abc", std::nullopt}, {" 20", std::nullopt}, {"", std::nullopt},
                        {"+", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    ::setenv("ZENTRAVOKE_BLE_ATT_CHUNK", k.value, 1);
    // The variable must be read afresh on each call; a value cached from the first call would fail
    // from the "0" case on.
    EXPECT_EQ(dfu::att_chunk_from_env(), k.piece);
  }
  ::unsetenv("ZENTRAVOKE_BLE_ATT_CHUNK");
  // The environment belongs to the whole process, so the variable is removed before this check and
  // does not reach tests that run later.
  EXPECT_EQ(dfu::att_chunk_from_env(), std::nullopt);
}

namespace {

struct DfuRig : zv::testkit::test::DfuRig {
  using zv::testkit::test::DfuRig::DfuRig;

  // Sends one request and blocks until its reply or the timeout. The caller gives no sequence
  // number: the client picks it, starting at 0 on a new rig. A refusal by the device is still a
  // successful result here, so callers also pass the body to check_smp_rc.
  zv::ble::BleResult<dfu::SmpReply> transact(std::uint8_t op, std::uint16_t group, std::uint8_t id,
                                             std::optional<dfu::SmpRequestBody> body,
                                             std::chrono::milliseconds t = 200ms) {
    return run(dfu::smp_transact(*client, t, op, group, id, std::move(body)));
  }
};

}  // namespace

TEST(VirtualDfuAdapter, UploadTestResetConfirm) {
  DfuRig rig;
  Bytes image(700);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  const auto sha = zv::core::sha256(image);
  std::size_t off = 0;
  // Bounds the loop in case the device keeps answering with an offset that does not advance. 700
  // bytes in pieces of 128 need 6 rounds, the last one of 60 bytes.
  int rounds = 0;
  while (off < image.size() && rounds++ < 20) {
    const std::size_t n = std::min<std::size_t>(128, image.size() - off);
    dfu::SmpRequestBody body{{"data", cb::CborValue::bytes(std::span(image).subspan(off, n))},
                             {"off", cb::CborValue::unsigned_integer(off)}};
    // Only the chunk at offset 0 carries the total length and the digest of the whole image, which
    // start the upload.
    if (off == 0) {
      body.emplace_back("len", cb::CborValue::unsigned_integer(image.size()));
      body.emplace_back("sha", cb::CborValue::bytes(sha));
    }
    auto r = rig.transact(2, 1, 1, std::move(body));
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(dfu::check_smp_rc(r->body));
    // The next offset comes from the reply and not from adding n, because the device decides where
    // the upload goes on.
    off = static_cast<std::size_t>(*dfu::cbor_map_get_int(r->body, "off"));
  }
  EXPECT_EQ(rig.adapter->secondary_slot(), image);

  auto state = rig.transact(0, 1, 0, std::nullopt);
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->body.contains("images"));

  // This image is plain bytes, and the hash that selects it is the SHA-256 of the whole upload.
  // "confirm" false asks for a test boot, so the slot becomes pending but not confirmed.
  auto test = rig.transact(2, 1, 0, dfu::SmpRequestBody{{"hash", cb::CborValue::bytes(sha)},
                                                        {"confirm", cb::CborValue::boolean(false)}});
  ASSERT_TRUE(test && dfu::check_smp_rc(test->body));
  EXPECT_TRUE(rig.adapter->pending());
  EXPECT_FALSE(rig.adapter->confirmed());

  auto reset = rig.transact(2, 0, 5, std::nullopt);
  ASSERT_TRUE(reset && dfu::check_smp_rc(reset->body));
  EXPECT_EQ(rig.adapter->resets(), 1);

  auto wrong = Bytes(32, 0);
  // A second rig starts without an upload, so the state write names a hash that matches nothing
  // there.
  DfuRig other;
  auto refused = other.transact(2, 1, 0, dfu::SmpRequestBody{{"hash", cb::CborValue::bytes(wrong)},
                                                            {"confirm", cb::CborValue::boolean(true)}});
  // The refusal arrives as an ordinary reply, so the exchange itself succeeds and only
  // check_smp_rc turns the body into an error.
  ASSERT_TRUE(refused);
  EXPECT_EQ(dfu::check_smp_rc(refused->body).error().message(), "dfu error: No entry found");
}

// The host uploads up to 4096 image bytes per request, so a request body runs past 4096 bytes
// with its map keys; fed in the 128-byte slices of the USB channel, it is still one request.
TEST(McubootSmpServer, TakesAnUploadRequestOfTheLargestChunk) {
  zv::testkit::VirtualDfuFaults faults;
  zv::testkit::McubootSmpServer server(faults);
  Bytes image(5000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13);
  const auto sha = zv::core::sha256(image);
  auto request = *dfu::build_smp_frame(2, 1, 0, 1,
                                       dfu::SmpRequestBody{{"image", cb::CborValue::unsigned_integer(0)},
                                                           {"off", cb::CborValue::unsigned_integer(0)},
                                                           {"data", cb::CborValue::bytes(std::span(image).first(4096))},
                                                           {"len", cb::CborValue::unsigned_integer(image.size())},
                                                           {"sha", cb::CborValue::bytes(sha)}});
  // Makes sure the request really is longer than a full-size reply frame, 8 + 4096 bytes.
  // Otherwise the test would pass even if the server applied the reply limit to requests.
  ASSERT_GT(request.size(), 8u + dfu::max_reply_body);
  std::vector<Bytes> replies;
  for (std::size_t off = 0; off < request.size(); off += 128) {
    auto r = server.feed(std::span(request).subspan(off, std::min<std::size_t>(128, request.size() - off)));
    // Replies are gathered from each slice, so the count of one below also shows that no partial
    // slice was answered early.
    replies.insert(replies.end(), r.begin(), r.end());
  }
  ASSERT_EQ(replies.size(), 1u);
  auto reply = dfu::parse_smp_frame(replies[0]);
  ASSERT_TRUE(reply) << reply.error().message();
  ASSERT_TRUE(dfu::check_smp_rc(reply->body));
  // The first 4096 of 5000 bytes are stored, so the server asks for the rest from 4096. The upload
  // counts as one from its first chunk, though it is not complete.
  EXPECT_EQ(dfu::cbor_map_get_int(reply->body, "off"), 4096);
  EXPECT_EQ(server.uploads(), 1);
}

// Each block builds its own rig, so faults and sequence numbers start anew and no block depends on
// another.
TEST(VirtualDfuAdapter, TransportFaults) {
  {
    SCOPED_TRACE("a reply for another sequence number is discarded");
    zv::testkit::VirtualDfuFaults f;
    f.wrong_seq_replies = 1;
    DfuRig rig(f);
    auto r = rig.transact(2, 0, 0, dfu::SmpRequestBody{{"d", cb::CborValue::text("hi")}});
    ASSERT_TRUE(r) << r.error().message();
    // The first request of a rig has sequence 0, so the reply handed back is the matching one and
    // not the one with the wrong number.
    EXPECT_EQ(r->seq, 0);
    EXPECT_EQ(r->body.at("r"), cb::CborValue::text("hi"));
  }
  {
    SCOPED_TRACE("a late reply never answers the next request");
    zv::testkit::VirtualDfuFaults f;
    f.reply_delay = 100ms;
    DfuRig rig(f);
    // The timeout of 20ms ends well before the reply delay of 100ms, so this request is given up
    // while its reply is still on the way.
    auto first = rig.transact(2, 0, 0, dfu::SmpRequestBody{{"d", cb::CborValue::text("one")}}, 20ms);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "operation timed out after 20ms");
    // The faults are changed through the adapter, which is what takes effect on a rig already
    // built.
    rig.adapter->faults().reply_delay = 0ms;
    auto second = rig.transact(2, 0, 0, dfu::SmpRequestBody{{"d", cb::CborValue::text("two")}}, 300ms);
    ASSERT_TRUE(second) << second.error().message();
    // The two texts tell the answers apart: "one" here would mean that the abandoned request's
    // reply had been taken for this one.
    EXPECT_EQ(second->body.at("r"), cb::CborValue::text("two"));
  }
  {
    SCOPED_TRACE("a reply cut into small notifications is reassembled");
    zv::testkit::VirtualDfuFaults f;
    // With 3 bytes per notification even the 8-byte header spans three of them, so the client has
    // to keep a partial header between notifications.
    f.notify_piece = 3;
    DfuRig rig(f);
    auto r = rig.transact(2, 0, 0, dfu::SmpRequestBody{{"d", cb::CborValue::text("pieces")}});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->body.at("r"), cb::CborValue::text("pieces"));
  }
  {
    SCOPED_TRACE("a dropped reply times out and the client stays usable");
    zv::testkit::VirtualDfuFaults f;
    f.drop_replies = 1;
    DfuRig rig(f);
    auto r = rig.transact(0, 1, 0, std::nullopt, 30ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, zv::ble::BleError::Kind::Timeout);
    auto again = rig.transact(0, 1, 0, std::nullopt);
    ASSERT_TRUE(again) << again.error().message();
    // The request that timed out used up sequence 0. The next one takes 1, so a reply to the first
    // could not match it.
    EXPECT_EQ(again->seq, 1);
  }
}

// A write that reached the stack earlier than the double is called (it waited in a server on its
// way) is answered its reply delay after that arrival, not after the call: the delay stands for
// the whole round trip. The delay here is far longer than the test waits, so only a reply counted
// from the arrival given (as long ago as the delay) can come in time.
TEST(VirtualDfuAdapter, ReplyDelayCountsFromTheWritesArrival) {
  zv::testkit::VirtualDfuFaults f;
  f.reply_delay = 10 * zv::testkit::hang_limit;
  DfuRig rig(f);
  // Set back by exactly the delay, so arrival plus delay is about now and the reply is due as soon
  // as the write is made.
  const auto arrived = std::chrono::steady_clock::now() - f.reply_delay;
  // A coroutine lambda keeps its captures in the closure object, not in the coroutine frame, so
  // exchange has to be a named variable that outlives the run below.
  auto exchange = [&]() -> asio::awaitable<std::optional<Bytes>> {
    auto a = co_await c::first_adapter(rig.ble->central());
    auto p = co_await (*a)->peripheral(rig.adapter->id());
    // Subscribes before the write, since the reply is due at once and could otherwise be sent with
    // nobody listening.
    auto rx = co_await (*p)->notifications();
    const pb::Characteristic smp{.uuid = k::smp_char_uuid(), .service_uuid = k::smp_service_uuid()};
    const dfu::SmpRequestBody body{{"d", cb::CborValue::text("early")}};
    // The frame is built by hand, with sequence 4, because the arrival time is given to
    // write_arrived and the rig's transact has no way to pass it.
    auto frame = *dfu::build_smp_frame(2, 0, 4, 0, body);
    auto written =
        co_await zv::testkit::write_arrived(**p, smp, std::move(frame), pb::WriteType::WithoutResponse, arrived);
    if (!written) co_return std::nullopt;
    auto n = co_await rx->recv();
    if (!n) co_return std::nullopt;
    co_return n->value;
  };
  auto reply = zv::core::run_to_end_for(rig.io, exchange(), zv::testkit::hang_limit);
  // The outer check fails if the exchange did not end within the limit, the inner one if the write
  // or the receive failed.
  ASSERT_TRUE(reply && *reply) << "no reply within the test's patience";
  auto parsed = dfu::parse_smp_frame(**reply);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->body.at("r"), cb::CborValue::text("early"));
}

}  // namespace virtual_adapter_dfu_test

namespace virtual_adapter_dfu_test {

// The adapter programs take a malformed reply as text: each value reads as the CBOR a device
// would send, the ones past the 64-bit ranges included, and a text that says nothing sound is
// refused rather than played as something else.
TEST(McubootSmpServer, MalformedRepliesAsTheProgramsTakeThem) {
  using V = cb::CborValue;
  using zv::testkit::SmpMalformed;
  using Step = zv::testkit::SmpRefusal::Step;
  // An empty read means the text must be refused. CBOR holds a negative integer as -1 - raw, so
  // -18446744073709551616 is raw UINT64_MAX and still fits, while one step further is refused.
  // Larger values need the "big:" form, whose hex digits become the bytes of tag 2, or of tag 3
  // for "-big:": ff there stands for -1 - 255 = -256. An odd number of digits, as in 123, is
  // refused.
  struct Case {
    std::string_view text;
    std::optional<SmpMalformed> read;
  };
  const Case cases[] = {
      {"test:rc:18446744073709551615",
       SmpMalformed{Step::test, SmpMalformed::Place::rc, V::unsigned_integer(UINT64_MAX)}},
      {"upload:err.rc:-18446744073709551616",
       SmpMalformed{Step::upload, SmpMalformed::Place::err_rc, cb::CborInteger{.negative = true, .raw = UINT64_MAX}}},
      {"confirm:rc:-3", SmpMalformed{Step::confirm, SmpMalformed::Place::rc, V::integer(-3)}},
      {"test:rc:big:010000000000000000", SmpMalformed{Step::test, SmpMalformed::Place::rc,
                                                      cb::CborTagged(2, V::bytes(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0}))}},
      {"test:rc:-big:ff", SmpMalformed{Step::test, SmpMalformed::Place::rc, cb::CborTagged(3, V::bytes(Bytes{0xFF}))}},
      {"test:rc:\"2\"", SmpMalformed{Step::test, SmpMalformed::Place::rc, V::text("2")}},
      {"test:rc:2.0", SmpMalformed{Step::test, SmpMalformed::Place::rc, V::floating(2.0)}},
      {"state:err:{group:1}",
       SmpMalformed{Step::state, SmpMalformed::Place::err, V(cb::CborMap{{V::text("group"), V::unsigned_integer(1)}})}},
      {"erase:err:[1,2]", SmpMalformed{Step::erase, SmpMalformed::Place::err,
                                       V(cb::CborArray{V::unsigned_integer(1), V::unsigned_integer(2)})}},
      {"reset:body:{}", SmpMalformed{Step::reset, SmpMalformed::Place::body, V(cb::CborMap{})}},
      {"upload:match:0", SmpMalformed{Step::upload, SmpMalformed::Place::match, V::unsigned_integer(0)}},
      {"upload:match:true", SmpMalformed{Step::upload, SmpMalformed::Place::match, V::boolean(true)}},
      {"test:match:0", std::nullopt},  // only an upload reply has a match
      {"test:rc:18446744073709551616", std::nullopt},
      {"test:rc:-18446744073709551617", std::nullopt},
      {"test:rc:2x", std::nullopt},
      {"test:rc:\"2", std::nullopt},
      {"test:rc:big:123", std::nullopt},
      {"test:rc:[1,", std::nullopt},
      {"test:rc:", std::nullopt},
      {"test:rc", std::nullopt},
      {"flash:rc:2", std::nullopt},
      {"test:code:2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(zv::testkit::parse_smp_malformed(c.text), c.read);
  }
}

}  // namespace virtual_adapter_dfu_test

namespace virtual_adapter_dfu_test {

namespace {

// One request to the server and what it answers: its "rc" (0 when the reply has none) and body.
struct Answer {
  std::int64_t rc = 0;
  dfu::ReplyBody body;
};

// Feeds the server directly, without client, timeouts or notifications, and expects exactly one
// reply per request. The sequence number is 0 each time, since nothing here matches replies to
// requests by it.
Answer ask(zv::testkit::McubootSmpServer& server, std::uint8_t op, std::uint16_t group, std::uint8_t id,
           std::optional<dfu::SmpRequestBody> body) {
  auto replies = server.feed(*dfu::build_smp_frame(op, group, 0, id, body));
  if (replies.size() != 1) {
    // ADD_FAILURE records the failure and goes on, as ASSERT macros cannot be used in a function
    // that returns a value. It is needed because the empty Answer returned next has rc 0, the same
    // as a success.
    ADD_FAILURE() << replies.size() << " replies";
    return {};
  }
  auto reply = dfu::parse_smp_frame(replies[0]);
  if (!reply) {
    ADD_FAILURE() << reply.error().message();
    return {};
  }
  // Braced initializers are evaluated from left to right, so "rc" is read before the body is moved
  // out. Swapping the two members of Answer would read from a moved-from map.
  return {dfu::cbor_map_get_int(reply->body, "rc").value_or(0), std::move(reply->body)};
}

// Builds one upload request of n bytes at off; off + n must not pass the end of the image. At
// offset 0 it adds the length and digest of the whole image, so such a chunk also starts a new
// upload.
dfu::SmpRequestBody chunk(const Bytes& image, std::size_t off, std::size_t n) {
  dfu::SmpRequestBody b{{"data", cb::CborValue::bytes(std::span(image).subspan(off, n))},
                        {"off", cb::CborValue::unsigned_integer(off)}};
  if (off == 0) {
    b.emplace_back("len", cb::CborValue::unsigned_integer(image.size()));
    b.emplace_back("sha", cb::CborValue::bytes(zv::core::sha256(image)));
  }
  return b;
}

}  // namespace

// The server of MCUboot devices as it is built by default: the last upload reply carries no
// "match"; a slot pending its boot is in use (no upload into it, no erase of it); a confirmation
// without a hash is refused while a boot is pending and otherwise confirms the running image.
// Before, the double took an upload into a pending slot and its erase, and refused (rc 5) every
// confirmation without a hash.
TEST(McubootSmpServer, PlaysTheServerAsDevicesBuildIt) {
  const auto image = zv::testkit::make_mcuboot_image(200);
  const auto other = zv::testkit::make_mcuboot_image(300);
  // The hash by which the server lists and selects an MCUboot image, taken from the image by the
  // host's own helper. It is the value compared with active_hash() after a boot.
  const auto hash = *dfu::image_hash_for_state(image);
  // Sends the whole image in steps of 100 and returns only the last answer. It does not follow the
  // offsets the server asks for, so it suits a server that takes each chunk at the first try.
  auto upload_all = [&](zv::testkit::McubootSmpServer& s, const Bytes& img) {
    Answer last;
    for (std::size_t off = 0; off < img.size(); off += 100)
      last = ask(s, 2, 1, 1, chunk(img, off, std::min<std::size_t>(100, img.size() - off)));
    return last;
  };
  const dfu::SmpRequestBody confirm_running{{"confirm", cb::CborValue::boolean(true)}};
  const dfu::SmpRequestBody test_mark{{"hash", cb::CborValue::bytes(hash)}, {"confirm", cb::CborValue::boolean(false)}};
  {
    SCOPED_TRACE("a fresh server: the running image is confirmed, again and again");
    zv::testkit::VirtualDfuFaults f;
    zv::testkit::McubootSmpServer s(f);
    EXPECT_EQ(ask(s, 2, 1, 0, confirm_running).rc, 0);
    EXPECT_EQ(ask(s, 2, 1, 0, confirm_running).rc, 0);
    EXPECT_TRUE(s.active_confirmed());
  }
  {
    SCOPED_TRACE("an upload, its test mark and the boot; then a confirmation keeps it");
    zv::testkit::VirtualDfuFaults f;
    f.boot_on_reset = true;
    zv::testkit::McubootSmpServer s(f);
    const auto last = upload_all(s, image);
    EXPECT_EQ(last.rc, 0);
    EXPECT_EQ(dfu::cbor_map_get_int(last.body, "off"), static_cast<std::int64_t>(image.size()));
    EXPECT_FALSE(last.body.contains("match")) << "no image check is built in by default";
    EXPECT_EQ(ask(s, 2, 1, 0, test_mark).rc, 0);
    EXPECT_EQ(ask(s, 2, 1, 0, confirm_running).rc, 6) << "a confirmation without a hash while the boot is pending";
    // A chunk at offset 0 of a different image, so this asks to begin a new upload and would
    // overwrite the slot if it were taken.
    EXPECT_EQ(ask(s, 2, 1, 1, chunk(other, 0, 100)).rc, 6) << "an upload into the pending slot";
    EXPECT_EQ(ask(s, 2, 1, 5, dfu::SmpRequestBody{}).rc, 6) << "its erase";
    EXPECT_EQ(s.secondary_slot(), image) << "the refusals changed nothing";
    EXPECT_TRUE(s.pending());
    // With boot_on_reset set, this reset swaps the pending image in. The test mark leaves it
    // unconfirmed, and since nothing is pending any more, the confirmation without a hash that was
    // refused above now succeeds.
    EXPECT_EQ(ask(s, 2, 0, 5, std::nullopt).rc, 0);
    EXPECT_EQ(s.active_hash(), hash);
    EXPECT_FALSE(s.active_confirmed());
    EXPECT_EQ(ask(s, 2, 1, 0, confirm_running).rc, 0);
    EXPECT_TRUE(s.active_confirmed());
  }
  {
    SCOPED_TRACE("a slot pending from the start takes its test mark again, and nothing else");
    zv::testkit::VirtualDfuFaults f;
    f.staged = zv::testkit::StagedImage{.image = image, .pending = true};
    zv::testkit::McubootSmpServer s(f);
    EXPECT_EQ(ask(s, 2, 1, 1, chunk(image, 0, 100)).rc, 6);
    EXPECT_EQ(ask(s, 2, 1, 5, dfu::SmpRequestBody{}).rc, 6);
    // Marking the same image for test again is not a change of the slot, so it is accepted where
    // the upload and the erase were refused.
    EXPECT_EQ(ask(s, 2, 1, 0, test_mark).rc, 0);
    EXPECT_EQ(s.secondary_slot(), image);
    EXPECT_TRUE(s.pending());
  }
  {
    SCOPED_TRACE("a slot staged, not pending, takes an upload and an erase");
    zv::testkit::VirtualDfuFaults f;
    f.staged = zv::testkit::StagedImage{.image = image, .pending = false};
    zv::testkit::McubootSmpServer s(f);
    // Two entries: the running image and the staged one.
    EXPECT_EQ(ask(s, 0, 1, 0, std::nullopt).body.at("images").get_if<cb::CborArray>()->size(), 2u);
    EXPECT_EQ(ask(s, 2, 1, 0, confirm_running).rc, 0);
    EXPECT_EQ(ask(s, 2, 1, 5, dfu::SmpRequestBody{}).rc, 0);
    EXPECT_TRUE(s.secondary_slot().empty());
    EXPECT_EQ(upload_all(s, other).rc, 0);
    EXPECT_EQ(s.secondary_slot(), other);
  }
  {
    SCOPED_TRACE("a chunk asked again, then the upload sent back to its start");
    zv::testkit::VirtualDfuFaults f;
    // A chunk sent at offset 100 is answered with 100 twice, as if it had not been stored. The
    // third sending is taken and the answer moves on to 200.
    f.ask_again = {zv::testkit::AskAgain{.at = 100, .answer = 100, .times = 2}};
    zv::testkit::McubootSmpServer s(f);
    EXPECT_EQ(dfu::cbor_map_get_int(ask(s, 2, 1, 1, chunk(image, 0, 100)).body, "off"), 100);
    EXPECT_EQ(dfu::cbor_map_get_int(ask(s, 2, 1, 1, chunk(image, 100, 100)).body, "off"), 100);
    EXPECT_EQ(dfu::cbor_map_get_int(ask(s, 2, 1, 1, chunk(image, 100, 100)).body, "off"), 100);
    EXPECT_EQ(dfu::cbor_map_get_int(ask(s, 2, 1, 1, chunk(image, 100, 100)).body, "off"), 200);
    // The server reads the faults object it was given at each request, so a change made after its
    // construction applies from the next one. The object must therefore outlive the server.
    f.ask_again = {zv::testkit::AskAgain{.at = 200, .answer = 0, .times = 1}};
    // Going back to 0 empties the slot, so the next upload has to begin with a first chunk that
    // carries the length and digest again.
    EXPECT_EQ(dfu::cbor_map_get_int(ask(s, 2, 1, 1, chunk(image, 200, 32)).body, "off"), 0);
    EXPECT_TRUE(s.secondary_slot().empty()) << "what it held past the answer is dropped";
    EXPECT_EQ(upload_all(s, image).rc, 0);
    EXPECT_EQ(s.secondary_slot(), image);
  }
  {
    SCOPED_TRACE("a reply longer than a host takes");
    zv::testkit::VirtualDfuFaults f;
    f.long_reply = zv::testkit::LongReply{.step = zv::testkit::SmpRefusal::Step::echo, .bytes = 5000};
    zv::testkit::McubootSmpServer s(f);
    auto replies = s.feed(*dfu::build_smp_frame(2, 0, 0, 0, dfu::SmpRequestBody{{"d", cb::CborValue::text("x")}}));
    ASSERT_EQ(replies.size(), 1u);
    // The reply goes out as one frame although its body is past the 4096 bytes a host takes. The
    // size is compared as a lower bound, because the map around the filler adds bytes of its own.
    EXPECT_GT(replies[0].size(), 8u + 5000u);
  }
}

// A reset boots the image pending in the second slot, as a device's bootloader does: marked for
// test it runs unconfirmed and gives way at the reset after to the image it replaced (which then
// runs for good) unless it was confirmed; marked for good it runs for good. The adapter's own
// restart (a reboot over the USB vendor channel) boots the same way. A device whose reset keeps
// the slots leaves the image pending. Before, a reset never went back from an image booted on
// test, and the vendor channel's reboot booted nothing.
TEST(McubootSmpServer, AResetBootsThePendingImageAsABootloaderDoes) {
  const auto image = zv::testkit::make_mcuboot_image(200);
  const auto other = zv::testkit::make_mcuboot_image(300);
  // test_image and keep_image upload the same image and differ only in the mark; reset is an SMP
  // request, while restart is called on the server directly.
  enum class Step { test_image, keep_image, test_other, reset, restart, confirm };
  enum class Runs { original, image, other };
  struct Case {
    const char* why;
    bool boot_on_reset;
    std::vector<Step> steps;
    Runs runs;  // the active image after them
    bool confirmed;
    bool pending;  // an image still waits in the second slot
  };
  using enum Step;
  // The longest chain: the first reset runs image on test, test_other fills the emptied second
  // slot, the second reset runs other on test, and the third goes back to image, not to the first
  // image, and leaves it confirmed. In the last case neither reset nor restart boots anything, so
  // the upload still waits and the running image stays confirmed.
  const Case cases[] = {
      {"a test mark and a reset: the image runs, unconfirmed", true, {test_image, reset}, Runs::image, false, false},
      {"the reset after: it gives way to the image it replaced", true, {test_image, reset, reset}, Runs::original,
       true, false},
      {"confirmed in between, it stays", true, {test_image, reset, confirm, reset}, Runs::image, true, false},
      {"a permanent mark runs the image for good", true, {keep_image, reset, reset}, Runs::image, true, false},
      {"a test image over one booted on test gives way to that one, then kept", true,
       {test_image, reset, test_other, reset, reset}, Runs::image, true, false},
      {"a test image over one booted on test, the first reset", true, {test_image, reset, test_other, reset},
       Runs::other, false, false},
      {"the adapter's own restart boots it", true, {test_image, restart}, Runs::image, false, false},
      {"and goes back from it", true, {test_image, restart, restart}, Runs::original, true, false},
      {"a device whose reset keeps the slots", false, {test_image, reset, restart, reset}, Runs::original, true, true},
  };
  // The hash a new server runs before any upload. The cases rely on each new server starting with
  // this same image. The temporary faults object lasts until the end of this statement, which is
  // as long as the temporary server needs it.
  const Bytes original = zv::testkit::McubootSmpServer(zv::testkit::VirtualDfuFaults{}).active_hash();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::VirtualDfuFaults f;
    f.boot_on_reset = c.boot_on_reset;
    zv::testkit::McubootSmpServer s(f);
    // Uploads an image and marks it by its hash. With for_good the "confirm" flag is true, which
    // makes the coming boot permanent; without it the boot is a test.
    auto mark = [&](const Bytes& img, bool for_good) {
      for (std::size_t off = 0; off < img.size(); off += 100)
        EXPECT_EQ(ask(s, 2, 1, 1, chunk(img, off, std::min<std::size_t>(100, img.size() - off))).rc, 0);
      const dfu::SmpRequestBody body{{"hash", cb::CborValue::bytes(*dfu::image_hash_for_state(img))},
                                     {"confirm", cb::CborValue::boolean(for_good)}};
      EXPECT_EQ(ask(s, 2, 1, 0, body).rc, 0);
    };
    const dfu::SmpRequestBody confirm_running{{"confirm", cb::CborValue::boolean(true)}};
    for (const auto step : c.steps) {
      if (step == test_image || step == keep_image) mark(image, step == keep_image);
      if (step == test_other) mark(other, false);
      if (step == restart) s.restart();
      // Steps that are not SMP requests get an empty Answer, whose rc of 0 passes the check below;
      // the uploads are checked inside mark.
      const auto asked = step == reset ? ask(s, 2, 0, 5, std::nullopt)
                         : step == confirm ? ask(s, 2, 1, 0, confirm_running)
                                           : Answer{};
      EXPECT_EQ(asked.rc, 0);
    }
    const auto runs = c.runs == Runs::original ? original : *dfu::image_hash_for_state(c.runs == Runs::image ? image : other);
    EXPECT_EQ(s.active_hash(), runs);
    EXPECT_EQ(s.active_confirmed(), c.confirmed);
    EXPECT_EQ(s.pending(), c.pending);
    EXPECT_EQ(s.secondary_slot().empty(), !c.pending) << "a boot leaves the second slot empty";
  }
}

// The faults' texts as the adapter programs take them.
TEST(McubootSmpServer, FaultsAsTheProgramsTakeThem) {
  using zv::testkit::AskAgain;
  using zv::testkit::LongReply;
  using Step = zv::testkit::SmpRefusal::Step;
  // The form is at:answer with an optional :times, which is 1 when left out. An explicit 0 is
  // refused, as are negative numbers, missing parts and a fourth part.
  EXPECT_EQ(zv::testkit::parse_ask_again("320:0"), (AskAgain{.at = 320, .answer = 0, .times = 1}));
  EXPECT_EQ(zv::testkit::parse_ask_again("64:64:100"), (AskAgain{.at = 64, .answer = 64, .times = 100}));
  for (const auto* bad : {"320", "320:", ":0", "64:64:0", "64:64:x", "-1:0", "1:2:3:4"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(zv::testkit::parse_ask_again(bad));
  }
  // The form is step:bytes, and the step has to be a known name, so "flash" is refused even with a
  // sound number.
  EXPECT_EQ(zv::testkit::parse_long_reply("upload:5000"), (LongReply{.step = Step::upload, .bytes = 5000}));
  for (const auto* bad : {"upload", "upload:", "flash:10", "upload:-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(zv::testkit::parse_long_reply(bad));
  }
  EXPECT_EQ(zv::testkit::parse_smp_malformed("upload:off:99999"),
            (zv::testkit::SmpMalformed{Step::upload, zv::testkit::SmpMalformed::Place::off,
                                       cb::CborValue::unsigned_integer(99999)}));
  EXPECT_FALSE(zv::testkit::parse_smp_malformed("test:off:1")) << "only an upload reply has an offset";
  using Upload = zv::testkit::SmpMalformed::Upload;
  // "@2320" ties the malformed reply to the upload request at that offset, while the text after
  // the place is read as a CBOR value, here a map.
  EXPECT_EQ(zv::testkit::parse_smp_malformed("upload@2320:body:{rc:0}"),
            (zv::testkit::SmpMalformed{Step::upload, zv::testkit::SmpMalformed::Place::body,
                                       cb::CborValue(cb::CborMap{{cb::CborValue::text("rc"), cb::CborValue::integer(0)}}),
                                       Upload{.at = 2320}}));
  // "@last" is held as an Upload without an offset, which differs from having no Upload at all, as
  // in "upload:off:99999" above.
  EXPECT_EQ(zv::testkit::parse_smp_malformed("upload@last:off:null"),
            (zv::testkit::SmpMalformed{Step::upload, zv::testkit::SmpMalformed::Place::off, cb::CborValue::null(),
                                       Upload{}}));
  // The "@" part belongs to uploads only, so "test@0" is refused although its offset is sound; the
  // others lack a usable offset.
  for (const auto* bad : {"test@0:rc:1", "upload@:off:1", "upload@x:off:1", "upload@-1:off:1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(zv::testkit::parse_smp_malformed(bad)) << "one upload request, by its offset or as the last";
  }
}

}  // namespace virtual_adapter_dfu_test
