#include "zv/protocol/ondrel_info.hpp"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/core/debug.hpp>

#include "test_util.hpp"

namespace zv::protocol::ondrel_info {
namespace ondrel_info_test {

using test::hex;

// One table names the device-type byte; the front ends word only the values it does not name.
TEST(InfoNames, TheDeviceTypesThatHaveANameAndTheOnesThatHaveNone) {
  struct Case {
    const char* why;
    std::uint8_t wire;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {"0 is no mode", 0, std::nullopt},
      {"kbm", 1, "kbm"},
      {"nspro", 2, "nspro"},
      {"xbox360", 3, "xbox360"},
      {"past xbox360", 4, std::nullopt},
      {"the largest byte", 0xFF, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(known_device_type_name(c.wire), c.name);
    EXPECT_EQ(device_type_name(c.wire), c.name.value_or("unknown"));
  }
}

TEST(InfoNames, EdgesOfEveryTable) {
  struct Case {
    const char* why;
    std::string_view got;
    std::string_view want;
  };
  const Case cases[] = {
      {"device type is the mode plus one", device_type_name(1), "kbm"},
      {"device type 0 has no mode", device_type_name(0), "unknown"},
      {"device type past xbox360", device_type_name(4), "unknown"},
      {"event side 0 is the left controller", jc2_event_side_name(0), "left"},
      {"event side 0xFF is both", jc2_event_side_name(0xFF), "both"},
      {"event side 2 has no name", jc2_event_side_name(2), "unknown"},
      {"readiness 0 has a name", usb_ready_name(0), "waiting"},
      {"readiness past the table", usb_ready_name(5), "unknown"},
      {"stage 0 has no name", usb_stage_name(0), "unknown"},
      {"last stage", usb_stage_name(9), "host_not_polling"},
      {"stage past the table", usb_stage_name(10), "unknown"},
      {"usb status error", usb_status_name(1), "error"},
      {"usb status past the table", usb_status_name(2), "unknown"},
      {"last usb code", usb_error_name(12), "USB_XBOX_DISABLED_DURING_SEND"},
      {"usb code past the table", usb_error_name(13), "unknown"},
      {"last signal", usb_signal_name(7), "fusion_xbox360"},
      {"signal past the table", usb_signal_name(8), "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(OndrelStatusAck, BothVersionsBothDirections) {
  OndrelStatusAck v1{.status = 0, .device_type = 2, .firmware = {1, 12, 3}, .ble_state = 5, .jc2_connected_count = 2};
  OndrelStatusAck v2 = v1;
  v2.usb = UsbInputStatus{
      .ready = 1, .stage = 5, .flags = 0x10, .status = 0, .code = 7, .signal = 2, .endpoint = 0x81, .errno_value = -2};
  struct Case {
    const char* why;
    OndrelStatusAck record;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"version 1: seven bytes", v1, hex("00 02 01 0C 03 05 02")},
      {"version 2: the USB part, errno little-endian and signed", v2,
       hex("00 02 01 0C 03 05 02 01 05 10 00 07 02 81 FE FF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.record.to_bytes(), c.bytes);
    auto back = OndrelStatusAck::parse(c.bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.record);
  }
}

TEST(OndrelStatusAck, LengthDecidesTheVersion) {
  const auto full = hex("00 01 00 07 02 03 00 01 06 10 00 00 00 81 FB FF AA BB");
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    auto r = OndrelStatusAck::parse(std::span(full).first(n));
    if (n < 7) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (InfoPayloadError{InfoPayloadError::Kind::TooShort, "OndrelStatusAck", 7, n}));
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->usb.has_value(), n >= 16) << "15 bytes are still version 1; bytes past 16 are ignored";
  }
  EXPECT_EQ(OndrelStatusAck::parse(hex("00 01")).error().message(),
            "OndrelStatusAck payload too short: expected 7, got 2");
}

TEST(OndrelStatusAck, TheDeviceTypeReadsFromTwoBytes) {
  const auto full = hex("00 02 01 0C 03 05 02");
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    const auto type = OndrelStatusAck::device_type_of(std::span(full).first(n));
    if (n < 2) {
      EXPECT_EQ(type, std::nullopt) << "the status byte alone names no type";
    } else {
      EXPECT_EQ(type, std::optional<std::uint8_t>(2)) << "a status cut short of the record still names its type";
    }
  }
}

TEST(DeviceTypeInfoWriteReq, OneTypeByteExactly) {
  const DeviceTypeInfoWriteReq push{.device_type = 2};
  EXPECT_EQ(push.to_bytes(), hex("02"));
  EXPECT_EQ(DeviceTypeInfoWriteReq::parse(hex("02")), push);
  EXPECT_EQ(push.to_json_value().dump(), R"({"device_type":"nspro"})");
  EXPECT_EQ(core::to_debug(push), "DeviceTypeInfoWriteReq { device_type: 2 }");
  EXPECT_EQ(DeviceTypeInfoWriteReq::parse({}).error(), InfoPayloadError::too_short("DeviceTypeInfoWriteReq", 1, 0));
  EXPECT_EQ(DeviceTypeInfoWriteReq::parse(hex("02 00")).error(),
            InfoPayloadError::length_mismatch("DeviceTypeInfoWriteReq", 1, 2))
      << "a push with more than the type byte is not the push";
}

TEST(OndrelStatusAck, JsonAndDebugForms) {
  auto s = OndrelStatusAck::parse(hex("00 03 00 07 02 11 01 09 00 40 02 0D 08 81 FF FF"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->to_json_value().dump(),
            R"({"ble_state":17,"device_type":"xbox360","firmware_version":"0.7.2","jc2_connected_count":1,"ok":true,)"
            R"("usb_input":{"endpoint":129,"errno":-1,"health_flags":64,"health_stage":"unknown",)"
            R"("ready_state":"unknown","signal":"unknown","status_code":"unknown","status_state":"unknown"}})");
  s->usb.reset();
  s->status = 3;
  EXPECT_EQ(s->to_json_value()["usb_input"], nullptr);
  EXPECT_EQ(s->to_json_value()["ok"], false);
  EXPECT_EQ(core::to_debug(*s),
            "OndrelStatusAck { status: 3, device_type: 3, firmware: [0, 7, 2], ble_state: 17, "
            "jc2_connected_count: 1, usb: None }");
}

TEST(ControlQueryRecords, BothDirectionsAndTheirJsonForms) {
  const OndrelCapabilitiesAck caps{.status = 0,
                                   .min_protocol_version = 1,
                                   .max_protocol_version = 3,
                                   .max_frame_size = 500,
                                   .signal_mask = 0x0e,
                                   .log_ring_capacity = 1024};
  EXPECT_EQ(caps.to_bytes(), hex("00 01 03 F4 01 0E 00 04")) << "sizes little-endian";
  EXPECT_EQ(OndrelCapabilitiesAck::parse(hex("00 01 03 F4 01 0E 00 04 FF")), caps) << "a ninth byte is ignored";
  EXPECT_EQ(caps.to_json_value().dump(),
            R"({"log_ring_capacity":1024,"max_frame_size":500,"max_protocol_version":3,"min_protocol_version":1,)"
            R"("ok":true,"signal_mask":14,"supports_kbm":true,"supports_nspro":true,"supports_xbox360":true})");

  const DeviceTypeReadAck mode{.status = 3, .device_type = 9};
  EXPECT_EQ(DeviceTypeReadAck::parse(mode.to_bytes()), mode);
  EXPECT_EQ(mode.to_json_value().dump(), R"({"device_type":"unknown","ok":false})");

  const OndrelRebootAck with_delay{.status = 0, .delay = 5};
  EXPECT_EQ(OndrelRebootAck::parse(with_delay.to_bytes()), with_delay);
  EXPECT_EQ(OndrelRebootAck::parse(hex("01")), (OndrelRebootAck{.status = 1}));
  EXPECT_EQ(OndrelRebootAck{.status = 1}.to_json_value().dump(), R"({"delay":null,"ok":false})");

  EXPECT_EQ(RebootReq::parse(hex("03"))->reason, RebootReason::Dfu);
  EXPECT_EQ(RebootReq{RebootReason::DeviceType}.to_bytes(), hex("02"));
  EXPECT_EQ(name(RebootReq::parse(hex("07"))->reason), "Unknown") << "any reason byte reads; it has no name";
  EXPECT_EQ(core::to_debug(RebootReq{RebootReason::SessionKey}), "RebootReq { reason: SessionKey }");
}

TEST(ControlQueryRecords, EveryCutShortOfTheRecordIsRefused) {
  struct Case {
    const char* why;
    std::size_t need;
    std::function<std::optional<InfoPayloadError>(std::span<const std::uint8_t>)> parse;
  };
  auto error_of = [](auto r) { return r ? std::nullopt : std::optional(r.error()); };
  const Case cases[] = {
      {"capabilities", 8, [&](auto p) { return error_of(OndrelCapabilitiesAck::parse(p)); }},
      {"device type", 2, [&](auto p) { return error_of(DeviceTypeReadAck::parse(p)); }},
      {"reboot ack", 1, [&](auto p) { return error_of(OndrelRebootAck::parse(p)); }},
      {"reboot request", 1, [&](auto p) { return error_of(RebootReq::parse(p)); }},
  };
  const auto bytes = hex("00 01 02 03 04 05 06 07");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (std::size_t n = 0; n < c.need; ++n) {
      auto e = c.parse(std::span(bytes).first(n));
      ASSERT_TRUE(e);
      EXPECT_EQ(e->kind, InfoPayloadError::Kind::TooShort);
      EXPECT_EQ(e->got, n);
    }
    EXPECT_FALSE(c.parse(std::span(bytes).first(c.need)));
  }
}

}  // namespace ondrel_info_test
}  // namespace zv::protocol::ondrel_info

namespace zv::protocol::ondrel_info {
namespace ondrel_info_test {

TEST(StatusOnlyAcks, StatusByteAndSessionKeyEcho) {
  EXPECT_EQ(StatusByteAck::parse({}).error(), InfoPayloadError::too_short("StatusByteAck", 1, 0));
  EXPECT_EQ(*StatusByteAck::parse(test::hex("01 FF")), StatusByteAck{1}) << "bytes after the status are ignored";
  EXPECT_EQ(StatusByteAck{1}.to_bytes(), test::hex("01"));
  EXPECT_EQ(DfuAck{0}.to_json_value().dump(), R"({"ok":true,"status":0})");

  const SessionKeyWriteAck key{.status = 0, .key = {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(key.to_bytes(), test::hex("00 01 02 03 04 05 06 07 08"));
  EXPECT_EQ(*SessionKeyWriteAck::parse(test::hex("00 01 02 03 04 05 06 07 08 AA")), key);
  EXPECT_EQ(SessionKeyWriteAck::parse(test::hex("00 01 02 03 04 05 06 07")).error(),
            InfoPayloadError::too_short("SessionKeyWriteAck", 9, 8));
  // The key is a secret: neither form shows it.
  EXPECT_EQ(key.to_json_value().dump(), R"({"ok":true,"status":0})");
  EXPECT_EQ(core::to_debug(key), "SessionKeyWriteAck { status: 0, key: **************** }");
}

}  // namespace ondrel_info_test
}  // namespace zv::protocol::ondrel_info
