#include <gtest/gtest.h>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/error.hpp>

namespace ondrel_frames_test {

namespace o = zv::ble::ondrel;
using zv::core::Bytes;

TEST(InfoFrame, EncodeBoundsAndLayout) {
  EXPECT_EQ(*o::encode_info_frame(0x10, Bytes{}), (Bytes{0x10, 0x00}));
  auto full = o::encode_info_frame(0x10, Bytes(255, 0xAB));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->size(), 257u);
  EXPECT_EQ((*full)[1], 255);
  EXPECT_EQ(o::encode_info_frame(0x10, Bytes(256, 0)).error().message(), "invalid frame: payload too long: 256");
  auto req = o::encode_jc2_request(0x12, Bytes(254, 1));
  ASSERT_TRUE(req);
  EXPECT_EQ((*req)[1], 255);
  EXPECT_EQ(o::encode_jc2_request(0x12, Bytes(255, 1)).error().message(), "invalid frame: JC2 params too long");
  EXPECT_EQ(o::encode_macro_request(0x01, Bytes(255, 1)).error().text, "Ondrel macro params too long");
  EXPECT_EQ(*o::encode_macro_request(0x03, Bytes{9}), (Bytes{0x0B, 0x02, 0x03, 0x09}));
}

TEST(InfoFrame, DecodeAsFarAsTheBytesGo) {
  struct Case {
    const char* why;
    Bytes in;
    o::InfoFrame out;
  };
  const Case cases[] = {
      {"empty buffer", {}, {0xFF, {}}},
      {"single byte", {0x42}, {0x42, {}}},
      {"frame shorter than its length", {0x10, 0x05, 0xAA}, {0x10, {0xAA}}},
      {"bytes past the length dropped", {0x10, 0x01, 0xAA, 0xBB}, {0x10, {0xAA}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(o::decode_info_frame(c.in), c.out);
  }
}

TEST(InfoFrame, Acknowledgements) {
  struct Case {
    const char* why;
    Bytes in;
    std::optional<o::Jc2Ack> jc2;
  };
  const Case cases[] = {
      {"long form", {0x87, 0x03, 0x00, 0x12, 0x7F}, o::Jc2Ack{0x00, 0x12, {0x7F}}},
      {"short form, no payload", {0x87, 0x00, 0x12}, o::Jc2Ack{0x00, 0x12, {}}},
      {"short form with payload", {0x87, 0x01, 0x12, 0x55, 0x66}, o::Jc2Ack{0x01, 0x12, {0x55, 0x66}}},
      {"short form without echo", {0x87, 0x00}, std::nullopt},
      {"declared length past the data", {0x87, 0x05, 0x00, 0x12}, std::nullopt},
      {"other type", {0x91, 0x03, 0x00, 0x12, 0x7F}, std::nullopt},
      {"one byte", {0x87}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(o::decode_jc2_ack(c.in), c.jc2);
  }
  EXPECT_EQ(o::decode_macro_ack(Bytes{0x91, 0x03, 0x00, 0x12, 0x7F}), (o::MacroAck{0x00, 0x12, {0x7F}}));
  EXPECT_EQ(o::decode_macro_ack(Bytes{0x91, 0x01, 0x12, 0x55, 0x66}), std::nullopt) << "no short form";
}

TEST(SessionKeys, Sources) {
  using K = o::HandshakeKeySource::Kind;
  const o::SessionKey zero{};
  EXPECT_EQ(*o::session_key_from_source({K::Zero, ""}, std::nullopt), zero);
  EXPECT_EQ(*o::session_key_from_source({K::Phone, ""}, "0011"), zero) << "empty phone gives the zero key";
  const auto phone = *o::session_key_from_source({K::Phone, "+15550100"}, "a1b2");
  EXPECT_EQ(*o::session_key_from_source({K::Custom, "+15550100"}, "a1b2"), phone);
  EXPECT_NE(*o::session_key_from_source({K::Phone, "+15550100"}, std::nullopt), phone);
  EXPECT_EQ(*o::session_key_from_source({K::Phone, "+15550100"}, ""),
            *o::session_key_from_source({K::Phone, "+15550100"}, std::nullopt));
  EXPECT_NE(*o::session_key_from_source({K::Phone, "+15550100 "}, "a1b2"), phone);
  // SHA-256("abc") begins ba7816bf8f01cfea.
  EXPECT_EQ(o::session_key_text(o::hash_key_text("abc", std::nullopt)), "ba7816bf8f01cfea");
}

TEST(SessionKeys, RawHex) {
  using K = o::HandshakeKeySource::Kind;
  const o::SessionKey want{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  struct Case {
    const char* why;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"lower case", "0123456789abcdef", true},
      {"upper case", "0123456789ABCDEF", true},
      {"prefix 0x", "0x0123456789abcdef", true},
      {"prefix 0X", "0X0123456789abcdef", true},
      {"blanks, tabs and line breaks", "0x01 23\t45\n67 89ab cdef ", true},
      {"no-break space between pairs", "0123\u00a0456789abcdef", true},
      {"15 digits", "0123456789abcde", false},
      {"17 digits", "0123456789abcdef0", false},
      {"non-hex digit", "0123456789abcdeg", false},
      {"blank before the prefix keeps it", " 0x0123456789abcdef", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto k = o::session_key_from_source({K::RawHex, c.text}, std::nullopt);
    if (c.ok) {
      ASSERT_TRUE(k);
      EXPECT_EQ(*k, want);
    } else {
      ASSERT_FALSE(k);
      EXPECT_EQ(k.error().message(), "rawHex key must be exactly 16 hex chars (8 bytes)");
    }
  }
  EXPECT_EQ(*o::session_key_from_source({K::RawHex, o::session_key_text(want)}, std::nullopt), want);
}

TEST(SessionKeys, LegacyDerivation) {
  EXPECT_EQ(o::derive_session_key("").error().message(), "Device ID required for session key generation");
  EXPECT_NE(*o::derive_session_key("0a00ff0102030405"), *o::derive_session_key("0A00FF0102030405"));
  EXPECT_EQ(*o::derive_session_key("0a00ff0102030405"), *o::derive_session_key("0a00ff0102030405"));
}

TEST(FirmwareVersion, TextForms) {
  auto chars = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  struct Case {
    const char* why;
    Bytes in;
    const char* out;
  };
  Bytes padded = chars("0.7.2");
  padded.insert(padded.end(), 3, 0);
  const Case cases[] = {
      {"leading v", chars("v1.2.3"), "1.2.3"},
      {"prefix text, leading zero kept", chars("FW V 0.07.1-beta"), "0.07.1"},
      {"zero padded text", padded, "0.7.2"},
      {"three bytes", {0x00, 0x07, 0x03}, "0.7.3"},
      {"three bytes and a zero", {0x00, 0x07, 0x03, 0x00}, "0.7.3"},
      {"non-zero fourth byte", {0x00, 0x07, 0x03, 0x01}, "00070301"},
      {"two-part text", chars("1.2"), "312e32"},
      {"major out of range", {0x15, 0x00, 0x00}, "150000"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(o::parse_firmware_version(c.in), c.out);
  }
}

TEST(BleErrorText, Display) {
  using zv::ble::BleError;
  struct Case {
    const char* why;
    BleError e;
    const char* text;
  };
  const Case cases[] = {
      {"timeout digits then ms", BleError::timeout(20000), "operation timed out after 20000ms"},
      {"other has no prefix", BleError::other("plain"), "plain"},
      {"target as given", BleError::device_not_found("AA:BB:CC:DD:EE:FF"), "device AA:BB:CC:DD:EE:FF not found"},
      {"no field", BleError::not_connected(), "device not connected"},
      {"empty text keeps the blank", BleError::protocol(""), "protocol error: "},
      {"service", BleError::service_not_found("x"), "service x not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.e.message(), c.text);
  }
  EXPECT_EQ(BleError::not_connected().debug(), "NotConnected");
  EXPECT_EQ(BleError::timeout(5).debug(), "Timeout(5)");
}

}  // namespace ondrel_frames_test
