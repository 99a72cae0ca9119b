#include "zv/protocol/ondrel_usb.hpp"

#include <gtest/gtest.h>

#include "test_util.hpp"

namespace zv::protocol::ondrel_usb {
namespace ondrel_usb_test {

using test::hex;
using Kind = UsbFrameError::Kind;

std::vector<std::uint8_t> encoded(UsbMessageKind kind, std::vector<std::uint8_t> payload, std::uint32_t id = 7,
                                  std::uint16_t flags = 1) {
  OndrelUsbFrame f{.version = 1, .kind = kind, .flags = flags, .request_id = id, .payload = std::move(payload)};
  return *encode_frame(f);
}

void fix_checksum(std::vector<std::uint8_t>& b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 < b.size(); ++i) sum += b[i];
  for (int i = 0; i < 4; ++i) b[b.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (8 * i));
}

TEST(UsbFrame, EmptyPayloadLayout) {
  auto b = encoded(UsbMessageKind::StatusQuery, {}, 1, 1);
  EXPECT_EQ(b, hex("5A 56 4F 55 01 01 01 00 01 00 00 00 00 00 00 00 58 01 00 00"));
  auto f = decode_frame(b);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->payload.empty());
}

TEST(UsbFrame, RoundTripKeepsFlagsAndRequestId) {
  OndrelUsbFrame f{.version = 1, .kind = UsbMessageKind::Jc2Control, .flags = 0xBEEF, .request_id = 0xDEADBEEF,
                   .payload = hex("03")};
  auto b = encode_frame(f);
  ASSERT_TRUE(b);
  EXPECT_EQ(decode_frame(*b), f);
  auto trailing = *b;
  trailing.push_back(0xAA);
  EXPECT_EQ(decode_frame(trailing), f);
  for (std::size_t n = 0; n < b->size(); ++n)
    EXPECT_EQ(decode_frame(std::span(*b).first(n)).error().kind, Kind::Truncated) << n;
}

TEST(UsbFrame, CheckOrder) {
  auto base = encoded(UsbMessageKind::Ack, hex("01"));
  auto both = base;
  both[4] = 2;  // version, checksum now stale too
  EXPECT_EQ(decode_frame(both).error().kind, Kind::ChecksumMismatch);
  auto version_kind = base;
  version_kind[4] = 2;
  version_kind[5] = 0x03;
  fix_checksum(version_kind);
  EXPECT_EQ(decode_frame(version_kind).error().message(), "unsupported Ondrel USB envelope version 2");
  auto magic = base;
  magic[0] = 'X';
  EXPECT_EQ(decode_frame(magic).error().message(), "invalid Ondrel USB magic");
  auto huge = base;
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // declared length runs far past the end
  EXPECT_EQ(decode_frame(huge).error().message(), "truncated Ondrel USB frame");
  auto bad_sum = base;
  bad_sum.back() ^= 0x01;
  auto e = decode_frame(bad_sum).error();
  EXPECT_EQ(e.kind, Kind::ChecksumMismatch);
  EXPECT_EQ(e.first, static_cast<std::uint64_t>(bad_sum[17]) | (static_cast<std::uint64_t>(bad_sum[18]) << 8) |
                         (static_cast<std::uint64_t>(bad_sum[19]) << 16) | (static_cast<std::uint64_t>(bad_sum[20]) << 24));
}

TEST(UsbFrame, UnknownKinds) {
  for (int k = 0; k < 256; ++k) {
    auto b = encoded(UsbMessageKind::Ack, {});
    b[5] = static_cast<std::uint8_t>(k);
    fix_checksum(b);
    auto r = decode_frame(b);
    const bool known = k == 1 || k == 2 || (k >= 5 && k <= 0x14) || k == 0x20 || k == 0x21;
    EXPECT_EQ(r.has_value(), known) << k;
  }
  UsbFrameError e{.kind = Kind::UnknownKind, .value = 0x2A};
  EXPECT_EQ(e.message(), "unknown Ondrel USB message kind 0x2a");
  UsbFrameError m{.kind = Kind::KindMismatch, .expected_kind = UsbMessageKind::Ack, .actual_kind = UsbMessageKind::Nack};
  EXPECT_EQ(m.message(), "Ondrel USB payload kind mismatch: expected Ack, actual Nack");
  EXPECT_EQ(host_flags(UsbMessageKind::SmpData), 0);
  EXPECT_EQ(host_flags(UsbMessageKind::Reboot), 1);
}

TEST(UsbPayloads, AckAndNack) {
  EXPECT_EQ(parse_ack_payload({}), UsbMessageKind::Ack);
  EXPECT_EQ(parse_ack_payload(hex("09 00")), UsbMessageKind::DeviceTypeSwitch);
  EXPECT_EQ(parse_ack_payload(hex("03")).error().kind, Kind::UnknownKind);

  auto one = parse_nack_payload(hex("05"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->kind, UsbMessageKind::StatusQuery);
  EXPECT_EQ(one->code, NackCode::WrongDeviceType);
  auto two = parse_nack_payload(hex("09 05"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two->kind, UsbMessageKind::DeviceTypeSwitch);
  EXPECT_EQ(parse_nack_payload(hex("09 0C")).error().message(), "malformed Ondrel USB payload: unknown error code 12");
  EXPECT_EQ(parse_nack_payload(hex("09 05 04 41 42 43")).error().message(),
            "malformed Ondrel USB payload: Nack length mismatch: expected 7, actual 6");
  auto text = parse_nack_payload(hex("0A 06 04 62 75 73 79"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->message, "busy");
  EXPECT_EQ(parse_nack_payload(hex("0A 06 02 C3 28")).error().message(),
            "malformed Ondrel USB payload: Nack UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(parse_nack_payload(hex("0A 06 01 E2")).error().message(),
            "malformed Ondrel USB payload: Nack UTF-8: incomplete utf-8 byte sequence from index 0");
  EXPECT_EQ(parse_nack_payload({}).error().kind, Kind::Truncated);
}

std::vector<std::uint8_t> snapshot(std::size_t len = 52) {
  std::vector<std::uint8_t> b(len, 0);
  for (int i = 0; i < 8; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
  b[16] = 2;
  const std::string v = "1.2.3";
  std::copy(v.begin(), v.end(), b.begin() + 17);
  b[37] = 1;
  b[38] = 0x10;
  b[42] = 1;
  b[43] = 2;
  b[44] = 0x00;
  b[45] = 0x02;
  b[46] = 0x80 | 0x04;
  b[47] = 0x40;
  b[49] = 3;
  if (len >= 54) b[52] = 2;
  return b;
}

TEST(UsbPayloads, StatusSnapshot) {
  auto s = StatusSnapshot::parse(snapshot());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->device_id, "a0a1a2a3a4a5a6a7");
  EXPECT_EQ(s->device_type, AdapterDeviceType::NsPro);
  EXPECT_EQ(s->firmware_version, "1.2.3");
  EXPECT_FALSE(s->firmware_hash);
  EXPECT_EQ(s->ble_state, AdapterBleState::Advertising);
  EXPECT_EQ(s->uptime_secs, 16u);
  EXPECT_EQ(s->capabilities.max_frame_size, 512);
  EXPECT_TRUE(s->capabilities.supports_interrupt_events);
  EXPECT_TRUE(s->capabilities.supports_nspro);
  EXPECT_FALSE(s->capabilities.supports_kbm);
  EXPECT_EQ(s->capabilities.log_ring_capacity, 0x40);
  EXPECT_EQ(s->recent_log_count, 3);
  EXPECT_EQ(s->jc2_connected_count, 0);
  EXPECT_EQ(StatusSnapshot::parse(snapshot(54))->jc2_connected_count, 2);

  for (std::uint8_t bit : {0x01, 0x02}) {
    auto b = snapshot();
    b[46] = bit;
    EXPECT_TRUE(StatusSnapshot::parse(b)->capabilities.supports_kbm);
  }
  auto full = snapshot();
  for (int i = 0; i < 12; ++i) full[17 + static_cast<std::size_t>(i)] = 'x';
  full[29] = 0x01;
  auto f = StatusSnapshot::parse(full);
  EXPECT_EQ(f->firmware_version, std::string(12, 'x'));
  EXPECT_EQ(f->firmware_hash, "0100000000000000");
  auto zero_first = snapshot();
  zero_first[17] = 0;
  EXPECT_EQ(StatusSnapshot::parse(zero_first)->firmware_version, "");

  auto b = snapshot();
  EXPECT_EQ(StatusSnapshot::parse(std::span(b).first(51)).error().message(),
            "malformed Ondrel USB payload: StatusSnapshot length mismatch: expected 52, actual 51");
  b[16] = 4;
  EXPECT_EQ(StatusSnapshot::parse(b).error().text, "unknown device_type");
  b[16] = 1;
  b[37] = 5;
  EXPECT_EQ(StatusSnapshot::parse(b).error().text, "unknown BLE state 5");
  b[37] = 0;
  b[17] = 0xFF;
  EXPECT_EQ(StatusSnapshot::parse(b).error().text,
            "firmware_version UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(UsbPayloads, StatusSnapshotWritesTheBytesItReads) {
  const auto plain = snapshot(54);
  EXPECT_EQ(StatusSnapshot::parse(plain)->to_bytes(), plain);
  auto full = snapshot(54);
  for (int i = 0; i < 12; ++i) full[17 + static_cast<std::size_t>(i)] = 'x';
  full[29] = 0x01;
  full[36] = 0xFE;
  full[46] = 0x03 | 0x08;
  full[53] = 0x01;
  EXPECT_EQ(StatusSnapshot::parse(full)->to_bytes(), full) << "hash, a full version, kbm and xbox, a wide count";

  StatusSnapshot odd;
  odd.device_id = "a0a1zz";  // set by hand, not read
  odd.firmware_version = std::string(14, 'v');
  const auto bytes = odd.to_bytes();
  ASSERT_EQ(bytes.size(), 54u);
  EXPECT_EQ(std::vector(bytes.begin(), bytes.begin() + 8), std::vector<std::uint8_t>(8, 0))
      << "an id that is not hex is not guessed at";
  EXPECT_EQ(StatusSnapshot::parse(bytes)->firmware_version, std::string(12, 'v')) << "the version is cut to its field";
}

TEST(UsbPayloads, SessionKeyEventEchoAndBuilders) {
  EXPECT_EQ(SessionKeyReadResponse::parse(hex("01 02 03 04 05 06 07 08")), 0x0807060504030201ull);
  EXPECT_EQ(SessionKeyReadResponse::parse(hex("01")).error().text, "SessionKeyReadResponse length mismatch: expected 8, actual 1");
  EXPECT_EQ(encode_session_key_payload(0x0807060504030201ull), hex("01 02 03 04 05 06 07 08"));
  EXPECT_EQ(encode_byte_payload(3), hex("03"));
  EXPECT_EQ(encode_tagged_payload(2, hex("AA BB")), hex("02 AA BB"));

  auto e = OndrelEvent::parse(hex("00 00 00 00"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->code, "");
  auto full = OndrelEvent::parse(hex("02 02 03 00 6F 6B 61 62 63"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->code, "ok");
  EXPECT_EQ(full->message, "abc");
  EXPECT_EQ(OndrelEvent::parse(hex("05 00 00 00")).error().text, "unknown event severity 5");
  EXPECT_EQ(OndrelEvent::parse(hex("00 01 00 00")).error().text, "OndrelEvent length mismatch: expected 5, actual 4");
  EXPECT_EQ(OndrelEvent::parse(hex("00 01 00 00 FF")).error().text,
            "event code UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(OndrelEvent::parse(hex("00 00 01 00 FF")).error().text,
            "event message UTF-8: invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(OndrelEvent::parse(hex("00 00 00")).error().kind, Kind::Truncated);

  EXPECT_EQ(parse_report_echo_payload({}).error().kind, Kind::Truncated);
  EXPECT_EQ(parse_report_echo_payload(hex("03"))->report.size(), 0u);
  EXPECT_EQ(signal_type_name(9), "unknown");
}

}  // namespace ondrel_usb_test
}  // namespace zv::protocol::ondrel_usb
