#include "zv/protocol/ondrel_diagnostics.hpp"

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>

#include "test_util.hpp"

namespace zv::protocol::ondrel_info {
namespace ondrel_diagnostics_test {

using test::hex;

// An event with every field distinct, so that a field read from the wrong offset shows.
OndrelDiagnosticEvent sample_event() {
  OndrelDiagnosticEvent e{.version = 2,
                          .severity = 2,
                          .domain = 5,
                          .code = 0x62,
                          .seq = 0x01020304,
                          .device_type = 3,
                          .signal = 6,
                          .endpoint = 0x81,
                          .flags = 0x09,
                          .errno_value = -5,
                          .count = 0x0102,
                          .uptime_secs = 3600,
                          .args = {1, 2, 0x300, 4},
                          .source = 5,
                          .magic = 0xA5};
  e.checksum = e.expected_checksum();
  return e;
}

TEST(DiagnosticRecords, WireLayoutsBothWays) {
  const auto event = sample_event();
  const auto event_bytes =
      hex("02 02 05 62 04 03 02 01 03 06 81 09 FB FF 02 01 10 0E 00 00 01 00 02 00 00 03 04 00 05 00 A5 00");
  auto expected = event_bytes;
  for (std::size_t i = 0; i + 1 < expected.size(); ++i) expected.back() ^= expected[i];
  EXPECT_EQ(event.to_bytes(), expected) << "seq at byte 4, errno signed, the last byte the XOR of the rest";
  EXPECT_EQ(OndrelDiagnosticEvent::parse(expected), event);
  EXPECT_TRUE(event.checksum_ok());
  EXPECT_TRUE(event.replayed());

  auto flipped = expected;
  flipped[7] ^= 0x01;
  const auto bad = OndrelDiagnosticEvent::parse(flipped);
  ASSERT_TRUE(bad) << "a bad checksum is read and kept";
  EXPECT_FALSE(bad->checksum_ok());
  EXPECT_EQ(bad->to_bytes(), flipped);

  const LegacyUsbStatusEvent legacy{.state = 1,
                                    .code = 1,
                                    .device_type = 2,
                                    .signal = 3,
                                    .endpoint = 0x81,
                                    .errno_value = -1,
                                    .count = 5,
                                    .uptime_secs = 10};
  EXPECT_EQ(legacy.to_bytes(), hex("01 01 02 03 81 FF FF 05 00 0A 00 00 00"));
  EXPECT_EQ(LegacyUsbStatusEvent::parse(legacy.to_bytes()), legacy);

  const OndrelDiagnosticLogAck ack{.status = 0, .op = DiagnosticLogOp::ReadRam, .total = 3, .sent = 0x104, .start = 1};
  EXPECT_EQ(ack.to_bytes(), hex("00 02 03 00 04 01 01 00"));
  EXPECT_EQ(OndrelDiagnosticLogAck::parse(ack.to_bytes()), ack);

  const OndrelDiagnosticTextChunk chunk{.seq = 7, .offset = 0x10, .flags = 0x03, .text = {'o', 'k', '\n'}};
  EXPECT_EQ(chunk.to_bytes(), hex("07 00 00 00 10 00 03 03 6F 6B 0A"));
  EXPECT_EQ(OndrelDiagnosticTextChunk::parse(chunk.to_bytes()), chunk);
  EXPECT_TRUE(chunk.first());
  EXPECT_TRUE(chunk.last());
}

TEST(DiagnosticRecords, TheLogRequestCarriesTheSequenceForTextOnly) {
  struct Case {
    const char* why;
    OndrelDiagnosticLogReq request;
    std::vector<std::uint8_t> wire;
  };
  const Case cases[] = {
      {"flash replay", {.op = DiagnosticLogOp::ReadFlash, .start = 0x102, .limit = 32}, hex("01 02 01 20")},
      {"fatal", {.op = DiagnosticLogOp::ReadFatal, .limit = 1}, hex("04 00 00 01")},
      {"text of one event",
       {.op = DiagnosticLogOp::ReadText, .seq = 0x1F, .start = 12, .limit = 4},
       hex("03 1F 00 00 00 0C 00 04")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.request.to_bytes(), c.wire);
    EXPECT_EQ(OndrelDiagnosticLogReq::parse(c.wire), c.request);
  }
  EXPECT_EQ(OndrelDiagnosticLogReq::parse(hex("03 1F 00 00 00 0C 00")).error(),
            InfoPayloadError::too_short("OndrelDiagnosticLogReq", 8, 7))
      << "a text request without its limit";
}

TEST(DiagnosticRecords, EveryWrongLengthIsRefused) {
  struct Case {
    const char* why;
    std::size_t length;
    std::function<std::optional<InfoPayloadError>(std::span<const std::uint8_t>)> parse;
    InfoPayloadError::Kind kind;
  };
  auto error_of = [](auto r) { return r ? std::nullopt : std::optional(r.error()); };
  auto event = [&](auto p) { return error_of(OndrelDiagnosticEvent::parse(p)); };
  auto legacy = [&](auto p) { return error_of(LegacyUsbStatusEvent::parse(p)); };
  auto ack = [&](auto p) { return error_of(OndrelDiagnosticLogAck::parse(p)); };
  auto chunk = [&](auto p) { return error_of(OndrelDiagnosticTextChunk::parse(p)); };
  auto request = [&](auto p) { return error_of(OndrelDiagnosticLogReq::parse(p)); };
  using K = InfoPayloadError::Kind;
  const Case cases[] = {
      {"event one short", 31, event, K::LengthMismatch},
      {"event one long", 33, event, K::LengthMismatch},
      {"legacy one short", 12, legacy, K::LengthMismatch},
      {"legacy one long", 14, legacy, K::LengthMismatch},
      {"ack one short", 7, ack, K::LengthMismatch},
      {"ack one long", 9, ack, K::LengthMismatch},
      {"chunk without its header", 7, chunk, K::TooShort},
      {"chunk longer than it says", 9, chunk, K::LengthMismatch},
      {"request without its limit", 3, request, K::TooShort},
  };
  const std::vector<std::uint8_t> zeros(40, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto e = c.parse(std::span(zeros).first(c.length));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, c.kind);
    EXPECT_EQ(e->got, c.length);
  }
}

TEST(DiagnosticRecords, NamesJsonAndDebugForms) {
  EXPECT_EQ(diagnostic_code_name(1, 12), "USB_XBOX_DISABLED_DURING_SEND");
  EXPECT_EQ(diagnostic_code_name(1, 13), "UNKNOWN") << "the USB table's own unknown is written as the others";
  EXPECT_EQ(diagnostic_code_name(5, 0x5F), "UNKNOWN");
  EXPECT_EQ(diagnostic_code_name(6, 0x76), "UNKNOWN");
  EXPECT_EQ(diagnostic_code_name(9, 0), "OK");
  EXPECT_EQ(diagnostic_flags_text(0x08), "replay");
  EXPECT_EQ(diagnostic_flags_text(0x10), "replay|ram");
  EXPECT_EQ(diagnostic_flags_text(0xE0), "none");
  EXPECT_EQ(name(DiagnosticLogOp{0}), "unknown");

  EXPECT_EQ(sample_event().to_json_value().dump(),
            R"({"args":[1,2,768,4],"checksum_ok":true,"code":"JC2_SCAN_TIMEOUT","count":258,"device_type":"xbox360",)"
            R"("domain":"jc2","endpoint":129,"errno":-5,"flags":"popup|replay","magic":165,"seq":16909060,)"
            R"("severity":"error","signal":"fusion_xbox360","source":"jc2","uptime_secs":3600,"version":2})");
  EXPECT_EQ((OndrelDiagnosticLogAck{.status = 1, .op = DiagnosticLogOp::ReadText}.to_json_value().dump()),
            R"({"ok":false,"op":"read-text","sent":0,"start":0,"status":1,"total":0})");
  EXPECT_EQ((OndrelDiagnosticTextChunk{.seq = 1, .flags = 0x02, .text = {'a', 0xFF}}.to_json_value().dump()),
            "{\"first\":false,\"last\":true,\"offset\":0,\"seq\":1,\"text\":\"a\xEF\xBF\xBD\"}")
      << "a bad byte of the adapter's text is replaced";
  EXPECT_EQ(core::to_debug(OndrelDiagnosticLogReq{.op = DiagnosticLogOp::ReadFatal, .limit = 1}),
            "OndrelDiagnosticLogReq { op: read-fatal, seq: 0, start: 0, limit: 1 }");
}

}  // namespace ondrel_diagnostics_test
}  // namespace zv::protocol::ondrel_info

namespace zv::protocol::ondrel_info {
namespace ondrel_diagnostics_test {

// Chunks of event 7 at the offsets given.
DiagnosticTextAssembly assembled(std::initializer_list<std::pair<std::uint16_t, std::string_view>> chunks) {
  DiagnosticTextAssembly a(7);
  for (const auto& [offset, text] : chunks)
    a.add({.seq = 7, .offset = offset, .flags = 0, .text = std::vector<std::uint8_t>(text.begin(), text.end())});
  return a;
}

TEST(DiagnosticTextAssembly, StopsAtGapsAndLimitsAndNeverRereads) {
  const auto three = assembled({{0, "0123456789"}, {10, "abcde"}, {20, "xyz"}});
  // A chunk that reaches the last offset cannot move the cursor on: it is read once.
  const auto top = assembled({{65534, "ABCD"}, {65535, "Z"}});
  const auto empty_chunk = assembled({{0, "ab"}, {2, ""}, {3, "c"}});
  struct Case {
    const char* why;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"contiguous chunks up to the gap", three.text(0, 100), "0123456789abcde"},
      {"cut at the limit", three.text(0, 12), "0123456789ab"},
      {"from a later chunk", three.text(10, 100), "abcde"},
      {"no chunk starts there", three.text(3, 100), ""},
      {"no room", three.text(0, 0), ""},
      {"the last offset", top.text(65534, 100), "ABCD"},
      {"an empty chunk ends the text", empty_chunk.text(0, 100), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(DiagnosticTextAssembly, KeepsTheFirstChunkAtAnOffsetAndOnlyItsEvent) {
  DiagnosticTextAssembly a(7);
  EXPECT_TRUE(a.add({.seq = 7, .offset = 0, .text = {'a', 'b'}}));
  EXPECT_TRUE(a.add({.seq = 7, .offset = 0, .text = {'x', 'y'}}));
  EXPECT_FALSE(a.add({.seq = 8, .offset = 2, .text = {'c'}}));
  EXPECT_EQ(a.text(0, 100), "ab");
  EXPECT_EQ(a.received(), 2) << "a repeated chunk counts, another event's does not";
}

}  // namespace ondrel_diagnostics_test
}  // namespace zv::protocol::ondrel_info
