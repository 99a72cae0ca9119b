#include "zv/protocol/ondrel_binding.hpp"

#include <gtest/gtest.h>

#include <variant>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>

#include "test_util.hpp"

namespace zv::protocol::ondrel_binding {
namespace ondrel_binding_test {

using test::hex;

// One message of one of the four kinds and its wire form; the table drives both directions.
struct Case {
  const char* why;
  std::variant<Request, Ack> message;
  bool binding;  // the binding channel, else DFU control
  std::vector<std::uint8_t> wire;
};

std::expected<std::vector<std::uint8_t>, std::string> encode(const Case& c) {
  if (const auto* r = std::get_if<Request>(&c.message))
    return c.binding ? encode_binding_request(*r) : encode_dfu_control_request(*r);
  const auto& a = std::get<Ack>(c.message);
  return c.binding ? encode_binding_ack(a) : encode_dfu_control_ack(a);
}

// Decodes with the decoder of the case's kind; the variant is empty-handed when refused.
std::optional<std::variant<Request, Ack>> decode(const Case& c, std::span<const std::uint8_t> wire) {
  if (std::holds_alternative<Request>(c.message)) {
    auto r = c.binding ? decode_binding_request(wire) : decode_dfu_control_request(wire);
    if (!r) return std::nullopt;
    return std::variant<Request, Ack>(*r);
  }
  auto a = c.binding ? decode_binding_ack(wire) : decode_dfu_control_ack(wire);
  if (!a) return std::nullopt;
  return std::variant<Request, Ack>(*a);
}

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"session accept has no body", Request{.command = session_accept}, true, hex("0F 01 05")},
      {"session reject carries 0x01", Request{.command = session_reject, .body = {0x01}}, true, hex("0F 02 06 01")},
      {"snapshot item: index and UUID",
       Request{.command = snapshot_item, .body = hex("03 00112233445566778899AABBCCDDEEFF")}, true,
       hex("0F 12 03 03 00112233445566778899AABBCCDDEEFF")},
      {"bare accepted ack", Ack{.status = 0, .command = snapshot_begin}, true, hex("97 02 00 02")},
      {"item ack echoes the index", Ack{.status = 0, .command = snapshot_item, .data = {0x03}}, true,
       hex("97 03 00 03 03")},
      {"refusing ack", Ack{.status = 7, .command = snapshot_commit}, true, hex("97 02 07 04")},
      {"DFU status request", Request{.command = 0x01}, false, hex("10 01 01")},
      {"DFU exit: session id and outcome", Request{.command = 0x03, .body = hex("0102030405060708 01")}, false,
       hex("10 0A 03 0102030405060708 01")},
      {"DFU status ack with its 12 bytes", Ack{.status = 0, .command = 0x01, .data = hex("010200 0011223344556677 01")},
       false, hex("98 0E 00 01 010200 0011223344556677 01")},
      {"DFU refusal", Ack{.status = 5, .command = 0x02}, false, hex("98 02 05 02")},
  };
  return table;
}

TEST(OndrelBindingFrames, EncodeAndDecodeFromOneTable) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.why);
    auto wire = encode(c);
    ASSERT_TRUE(wire) << wire.error();
    EXPECT_EQ(*wire, c.wire);
    auto back = decode(c, c.wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.message);
  }
}

TEST(OndrelBindingFrames, EveryCutAndEveryExtensionIsRefused) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.why);
    for (std::size_t n = 0; n < c.wire.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(decode(c, std::span(c.wire).first(n))) << "a frame cut short";
    }
    auto longer = c.wire;
    longer.push_back(0);
    EXPECT_FALSE(decode(c, longer)) << "a byte past the stated length";
  }
}

TEST(OndrelBindingFrames, OtherTypesAndShortPayloadsAreRefused) {
  // Each decoder takes only its own type: a binding ACK is no DFU control ACK and so on.
  EXPECT_FALSE(decode_dfu_control_ack(hex("97 02 00 02")));
  EXPECT_FALSE(decode_binding_ack(hex("98 02 00 02")));
  EXPECT_FALSE(decode_binding_request(hex("10 01 01")));
  EXPECT_FALSE(decode_dfu_control_request(hex("0F 01 05")));
  // A payload too short for its fixed fields, though the length byte is honest.
  EXPECT_FALSE(decode_binding_ack(hex("97 01 00"))) << "an ack without its echo";
  EXPECT_FALSE(decode_dfu_control_ack(hex("98 00")));
  EXPECT_FALSE(decode_binding_request(hex("0F 00"))) << "a request without its command";
}

TEST(OndrelBindingFrames, PayloadLimit) {
  auto at_limit = encode_binding_request(Request{.command = 1, .body = std::vector<std::uint8_t>(254)});
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->size(), 257u);
  auto over = encode_dfu_control_ack(Ack{.data = std::vector<std::uint8_t>(254)});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "payload too long: 256");
}

TEST(DfuStatusDetail, BothDirectionsAndBothForms) {
  const DfuStatusDetail s{.mode = dfu_peripheral_mode,
                          .phase = 2,
                          .outcome = 3,
                          .session = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77},
                          .image_confirmed = true};
  EXPECT_EQ(s.to_bytes(), hex("01 02 03 0011223344556677 01"));
  EXPECT_EQ(DfuStatusDetail::parse(s.to_bytes()), s);
  auto any_true = DfuStatusDetail::parse(hex("01 02 03 0011223344556677 02"));
  ASSERT_TRUE(any_true);
  EXPECT_TRUE(any_true->image_confirmed) << "any non-zero byte is a confirmed image";
  EXPECT_EQ(s.to_json_value().dump(),
            R"({"dfu_session_id":"0011223344556677","image_confirmed":true,"mode":1,"outcome":3,"phase":2})");
  EXPECT_EQ(core::to_debug(s),
            "DfuStatusDetail { mode: 1, phase: 2, outcome: 3, session: [0, 17, 34, 51, 68, 85, 102, 119], "
            "image_confirmed: true }");
}

TEST(DfuStatusDetail, RefusesEveryOtherLengthSayingHowLong) {
  const auto valid = hex("01 02 00 0011223344556677 01");
  for (std::size_t n = 0; n < valid.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(DfuStatusDetail::parse(std::span(valid).first(n)).error(),
              ondrel_info::InfoPayloadError::too_short("DfuStatusDetail", 12, n));
  }
  auto longer = valid;
  longer.push_back(0);
  EXPECT_EQ(DfuStatusDetail::parse(longer).error(),
            ondrel_info::InfoPayloadError::length_mismatch("DfuStatusDetail", 12, 13))
      << "a longer status is another layout, not this one with a tail";
}

}  // namespace ondrel_binding_test
}  // namespace zv::protocol::ondrel_binding
