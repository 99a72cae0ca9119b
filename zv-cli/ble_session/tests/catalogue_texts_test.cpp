// The INFO catalogue, frame descriptions, diagnostic payloads, identity pushes, the help text,
// raw sends: tables of inputs and the exact texts the user sees.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/describe.hpp>
#include <zv/cli/ble_session/reports.hpp>
#include <zv/core/hex.hpp>

namespace catalogue_texts_test {

namespace s = zv::cli::commands::ble::session;

namespace {

std::vector<std::uint8_t> hex(std::string_view h) { return *zv::core::hex::decode(h); }

std::string listing(bool session_only) {
  testing::internal::CaptureStdout();
  s::print_info_messages(session_only);
  return testing::internal::GetCapturedStdout();
}

std::size_t count_lines(std::string_view t) { return static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')); }

TEST(InfoCatalogue, RowsAndLookups) {
  ASSERT_EQ(s::info_messages().size(), 37u);
  std::set<std::uint8_t> ids;
  for (const auto& row : s::info_messages()) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.name;
    EXPECT_EQ(row.direction.size(), 13u);
    if (row.ack) {
      const auto* a = s::info_message_by_id(*row.ack);
      ASSERT_NE(a, nullptr) << row.name;
      EXPECT_FALSE(a->ack);
    }
  }
  EXPECT_EQ(s::info_message_by_id(0x0b), nullptr);
  EXPECT_EQ(s::info_message_by_id(0x97), nullptr);
  EXPECT_EQ(s::info_message_by_id(0x8f)->name, "jc2-input-state");
}

TEST(InfoCatalogue, ReferenceResolution) {
  struct Case {
    std::string in;
    std::optional<std::uint8_t> out;
  };
  const std::vector<Case> cases{
      {"  REBOOT_ACK ", 0x85}, {"reboot-ack", 0x85},
      {"reboot_ack", 0x85},    {"0X8D", 0x8d},
      {"0x8d", 0x8d},          {"141", 0x8d},
      {"0x", std::nullopt},    {"0x+", std::nullopt},
      {"0x1ff", std::nullopt}, {"0xg1", std::nullopt},
      {"256", std::nullopt},   {"+5", 5},
      {"-5", std::nullopt},    {"0x0b", 0x0b},
      {"0x+0f", 0x0f},         {"reboot-acks", std::nullopt},
      {"0x00ff", 0xff},        {"device-type-info-write-req", 0x13},
  };
  for (const auto& c : cases) EXPECT_EQ(s::find_info_message(c.in), c.out) << c.in;
}

TEST(InfoCatalogue, Listings) {
  const auto full = listing(false);
  EXPECT_EQ(count_lines(full), 1u + 2 * 37);
  EXPECT_TRUE(full.starts_with("Controller App <-> Ondrel INFO message types:\n"));
  EXPECT_NE(full.find("  0x01  session-key-write-req        app -> ondrel payload: 8-byte session key "
                      "ack=0x81/session-key-write-ack\n"
                      "          Handshake path; use `ble handshake`, not normal session.\n"),
            std::string::npos)
      << full;
  EXPECT_NE(full.find("  0x05  reboot-req                   ondrel -> app payload: reason: 01 session-key, 02 "
                      "device-type, 03 dfu ack=0x85/reboot-ack\n"),
            std::string::npos);
  EXPECT_NE(full.find("  0x90  legacy-ondrel-usb-status-event-disabled ondrel -> app payload: legacy"),
            std::string::npos);
  EXPECT_NE(full.find("  0x11  device-id-write-req          ondrel -> app payload: device id bytes\n"),
            std::string::npos);
  const auto session = listing(true);
  EXPECT_EQ(count_lines(session), 1u + 2 * 32);
  EXPECT_TRUE(session.starts_with("BLE INFO-channel message types available in `ble session`:\n"));
  EXPECT_EQ(session.find("session-key-"), std::string::npos);
  EXPECT_EQ(session.find("legacy-ondrel"), std::string::npos);
}

TEST(CommandHelp, TextAndListing) {
  testing::internal::CaptureStdout();
  s::print_session_commands();
  const auto out = testing::internal::GetCapturedStdout();
  std::vector<std::string> lines;
  std::string_view t = out;
  while (!t.empty()) {
    auto nl = t.find('\n');
    lines.emplace_back(t.substr(0, nl));
    t.remove_prefix(nl + 1);
  }
  EXPECT_EQ(lines[0], "BLE session command surface:");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[28], std::string(42, ' ') + "# replay ERROR/FATAL text snapshot");
  EXPECT_EQ(lines[32], std::string(38, ' ') + "# connect to DFU Peripheral control session");
  EXPECT_EQ(lines[47].substr(0, 35), std::string(34, ' ') + "j");
  EXPECT_EQ(lines[48].substr(0, 35), std::string(34, ' ') + "j");
  EXPECT_EQ(lines[73], "    voice phrase add roll \"翻滚\" | voice phrase remove roll \"翻滚\"");
  EXPECT_EQ(lines[87], "    (0x85 01 00) automatically through the BLE peripheral backend.");
  // The session listing follows line 88 directly.
  ASSERT_GT(lines.size(), 88u);
  EXPECT_EQ(lines[88], "BLE INFO-channel message types available in `ble session`:");
  EXPECT_TRUE(out.ends_with(listing(true)));
  EXPECT_EQ(lines.size(), 88u + 1 + 2 * 32);
}

TEST(FrameDescription, Lines) {
  struct Case {
    std::string frame_hex;
    std::string line;
  };
  const std::vector<Case> cases{
      {"", "[INFO_RX] 0xff unknown len=0 payload=-"},
      {"8a", "[INFO_RX] 0x8a jc2-connected len=0 payload=-"},
      {"8a0501", "[INFO_RX] 0x8a jc2-connected len=1 payload=01 (side=right)"},
      {"0b0101", "[INFO_RX] 0x0b unknown len=1 payload=01"},
      {"050107", "[INFO_RX] 0x05 reboot-req len=1 payload=07 (reason=Unknown; auto-ack approved)"},
      {"0500", "[INFO_RX] 0x05 reboot-req len=0 payload=- (reason=Unknown; auto-ack approved)"},
      {"84020004", "[INFO_RX] 0x84 device-type-read-ack len=2 payload=0004 (status=0x00, mode=unknown)"},
      {"840100", "[INFO_RX] 0x84 device-type-read-ack len=1 payload=00"},
      {"13010204", "[INFO_RX] 0x13 device-type-info-write-req len=1 payload=02 (nspro)"},
      {"130104", "[INFO_RX] 0x13 device-type-info-write-req len=1 payload=04"},
      {"87030105ff", "[INFO_RX] 0x87 jc2-control-ack len=3 payload=0105ff (status=0x01, sub=0x05)"},
      {"8703000004",
       "[INFO_RX] 0x87 jc2-control-ack len=3 payload=000004 (status=0x00, sub=0x00, state=BOTH_CONNECTED)"},
      {"8704001301", "[INFO_RX] 0x87 jc2-control-ack len=3 payload=001301 (status=0x00, sub=0x13)"},
      {"870400130102",
       "[INFO_RX] 0x87 jc2-control-ack len=4 payload=00130102 (status=0x00, sub=0x13, left_family=original_path "
       "(原装 Joy-Con 2 路径), right_family=third_party (第三方兼容手柄))"},
      {"870400130103", "[INFO_RX] 0x87 jc2-control-ack len=4 payload=00130103 (status=0x00, sub=0x13)"},
      {"871000030401010000000000000000000001",
       "[INFO_RX] 0x87 jc2-control-ack len=16 payload=00030401010000000000000000000001 (status=0x00, sub=0x03, "
       "state=BOTH_CONNECTED, left=connected, right=connected, passthrough=true)"},
      {"8705000304010100", "[INFO_RX] 0x87 jc2-control-ack len=5 payload=0003040101 (status=0x00, sub=0x03)"},
      {"12040102030400", "[INFO_RX] 0x12 image-ver-write-req len=4 payload=01020304 (firmware=1.2.3)"},
      {"12024142", "[INFO_RX] 0x12 image-ver-write-req len=2 payload=4142 (firmware=AB)"},
      {"12020000", "[INFO_RX] 0x12 image-ver-write-req len=2 payload=0000 (firmware=0000)"},
      {"1200", "[INFO_RX] 0x12 image-ver-write-req len=0 payload=- (firmware=)"},
      {"11020a0b", "[INFO_RX] 0x11 device-id-write-req len=2 payload=0a0b (device_id=0a0b)"},
      {"1f026869", "[INFO_RX] 0x1f log-write-req len=2 payload=6869 (hi)"},
      {"1f03610a62", "[INFO_RX] 0x1f log-write-req len=3 payload=610a62 (a\\u{a}b)"},
      {"1f0261ff", "[INFO_RX] 0x1f log-write-req len=2 payload=61ff"},
      {"1f021b5b", "[INFO_RX] 0x1f log-write-req len=2 payload=1b5b (\\u{1b}[)"},
      {"01080102030405060708", "[INFO_TX] 0x01 session-key-write-req len=8 payload=****************"},
      {"8109000102030405060708",
       "[INFO_RX] 0x81 session-key-write-ack len=9 payload=00**************** (status=0x00, key=****************)"},
      {"82090001020304050607080a", "[INFO_RX] 0x82 session-key-read-ack len=9 payload=00****************"},
      {"8802000a", "[INFO_RX] 0x88 ondrel-reboot-ack len=2 payload=000a (status=0x00, delay=10s)"},
      {"890103", "[INFO_RX] 0x89 jc2-state-changed len=1 payload=03 (state=ONE_IDLE)"},
      {"8b020102", "[INFO_RX] 0x8b jc2-disconnected len=2 payload=0102 (side=right, reason=0x02)"},
      {"8e0800010260000f0800",
       "[INFO_RX] 0x8e ondrel-capabilities-ack len=8 payload=00010260000f0800 (status=0x00, proto=1..2, "
       "max_frame=96, signal_mask=0x0f, log_ring=8)"},
      {"8f17020504030201ff00020010000000000000000000000000",
       "[INFO_RX] 0x8f jc2-input-state len=23 payload=020504030201ff00020010000000000000000000000000"},
      {"8f17010504030201ff00020010000000000000000000000000",
       "[INFO_RX] 0x8f jc2-input-state len=23 payload=010504030201ff00020010000000000000000000000000 "
       "(side=right, seq=5, buttons=0x020304, stick=(-255,512))"},
      {"8f16010504030201ff000200100000000000000000000000",
       "[INFO_RX] 0x8f jc2-input-state len=22 payload=010504030201ff000200100000000000000000000000"},
  };
  for (const auto& c : cases) {
    const std::string label = c.line.substr(1, 7);
    EXPECT_EQ(s::describe_info_frame(label, hex(c.frame_hex)), c.line) << c.frame_hex;
  }
  // The length byte claims more than follows.
  EXPECT_EQ(s::describe_info_frame("INFO_RX", hex("8a0900")),
            "[INFO_RX] 0x8a jc2-connected len=1 payload=00 (side=left)");
}

TEST(DiagnosticPayloads, Status) {
  EXPECT_EQ(s::status_detail(hex("000102030400")), "");
  EXPECT_EQ(s::status_detail(hex("00020001020503")), " (status=0x00, mode=nspro, fw=0.1.2, ble_state=0x05, jc2=3)");
  EXPECT_EQ(s::status_detail(hex("000200010205030001")), " (status=0x00, mode=nspro, fw=0.1.2, ble_state=0x05, jc2=3)");
  EXPECT_EQ(s::status_detail(hex("0003000102050300000a000c0781feff")),
            " (status=0x00, mode=xbox360, fw=0.1.2, ble_state=0x05, jc2=3, usb_ready=waiting, usb_stage=unknown, "
            "usb_flags=0x0a, usb_status=ok, usb_code=USB_XBOX_DISABLED_DURING_SEND, signal=fusion_xbox360, "
            "endpoint=0x81, errno=-2)");
  EXPECT_EQ(s::describe_info_frame("INFO_RX", hex("9606000001020503")).find("(status"), std::string::npos);
}

TEST(DiagnosticPayloads, Event) {
  std::vector<std::uint8_t> zero(32, 0);
  EXPECT_EQ(s::diagnostic_event_detail(zero),
            " (v=0 severity=info domain=unknown code=OK seq=0 mode=unknown signal=none endpoint=0x00 errno=0 count=0 "
            "uptime=0s flags=none arg0=0 arg1=0 arg2=0 arg3=0 source=unknown magic=0x00 checksum=ok)");
  auto bad = zero;
  bad[7] = 1;
  EXPECT_NE(s::diagnostic_event_detail(bad).find("checksum=bad"), std::string::npos);
  EXPECT_EQ(s::diagnostic_event_detail(std::vector<std::uint8_t>(31)),
            " (invalid diag-v2 payload len=31, expected=32)");
  EXPECT_EQ(s::diagnostic_event_detail(std::vector<std::uint8_t>(33)),
            " (invalid diag-v2 payload len=33, expected=32)");
  auto flags_of = [&](std::uint8_t f) {
    auto p = zero;
    p[11] = f;
    p[31] = f;
    auto d = s::diagnostic_event_detail(p);
    auto at = d.find("flags=") + 6;
    return d.substr(at, d.find(' ', at) - at);
  };
  EXPECT_EQ(flags_of(0x10), "replay|ram");
  EXPECT_EQ(flags_of(0x08), "replay");
  EXPECT_EQ(flags_of(0x1f), "popup|flash|flash-skipped|replay|ram");
  EXPECT_EQ(flags_of(0xe0), "none");
  auto code_of = [&](std::uint8_t domain, std::uint8_t code) {
    auto p = zero;
    p[2] = domain;
    p[3] = code;
    p[31] = domain ^ code;
    auto d = s::diagnostic_event_detail(p);
    auto at = d.find("code=") + 5;
    return d.substr(at, d.find(' ', at) - at);
  };
  EXPECT_EQ(code_of(4, 0), "UNKNOWN");
  EXPECT_EQ(code_of(3, 0), "OK");
  EXPECT_EQ(code_of(5, 0x64), "JC2_IMU_PACKET_LOST");
  EXPECT_EQ(code_of(6, 0x75), "SYSTEM_STORAGE_WRITE_FAILED");
  EXPECT_EQ(code_of(1, 12), "USB_XBOX_DISABLED_DURING_SEND");
  EXPECT_EQ(code_of(2, 0x41), "BLE_HID_RX_DROPPED");
}

TEST(DiagnosticPayloads, LegacyLogAckAndText) {
  EXPECT_EQ(s::legacy_usb_status_detail(std::vector<std::uint8_t>(12)),
            " (legacy 0x90 disabled, invalid payload len=12, expected=13)");
  EXPECT_EQ(s::legacy_usb_status_detail(hex("0101020381ffff05000a000000")),
            " (legacy 0x90 disabled: state=ERROR code=USB_HID_NOT_READY device=NSPro signal=Xbox360 endpoint=0x81 "
            "errno=-1 count=5 uptime=10s; expect 0x92)");
  EXPECT_EQ(s::diagnostic_log_ack_detail(hex("0002030004000100")),
            " (status=0x00, op=read-ram, total=3, sent=4, start=1)");
  EXPECT_EQ(s::diagnostic_log_ack_detail(hex("00")), " (invalid diag-log-ack payload len=1, expected=8)");
  EXPECT_EQ(s::diagnostic_text_chunk_detail(hex("070000001000030500000000")),
            " (invalid diag-text chunk len=12, min=8)");
  EXPECT_EQ(s::diagnostic_text_chunk_detail(hex("0700000010000000")), " (seq=7 offset=16 flags=none len=0 text=\"\")");
  EXPECT_EQ(s::diagnostic_text_chunk_detail(hex("07000000000001046f6b0d0a")),
            " (seq=7 offset=0 flags=first len=4 text=\"ok\\r\\n\")");
  std::vector<std::uint8_t> long_text = hex("0100000000000264");
  long_text.resize(8 + 100, 'x');
  EXPECT_EQ(s::diagnostic_text_chunk_detail(long_text),
            " (seq=1 offset=0 flags=last len=100 text=\"" + std::string(80, 'x') + "\")");
  auto with_break = hex("0100000000000364");
  with_break.push_back('\n');
  with_break.resize(8 + 100, 'y');
  EXPECT_EQ(s::diagnostic_text_chunk_detail(with_break),
            " (seq=1 offset=0 flags=first|last len=100 text=\"\\n" + std::string(78, 'y') + "\")");
}

TEST(IdentityPush, SummaryOnce) {
  s::IdentityPushState st;
  EXPECT_FALSE(s::track_identity_push(st, hex("11020a0b")));
  EXPECT_FALSE(s::track_identity_push(st, hex("1203000702")));
  EXPECT_EQ(s::track_identity_push(st, hex("130101")), "Ondrel connected: device=0a0b fw=0.7.2 mode=kbm");
  EXPECT_FALSE(s::track_identity_push(st, hex("130102")));
  EXPECT_FALSE(s::track_identity_push(st, hex("11010c")));
  EXPECT_EQ(st.device_id, "0c");

  s::IdentityPushState only_type;
  EXPECT_FALSE(s::track_identity_push(only_type, hex("130100")));
  EXPECT_EQ(s::track_identity_push(only_type, hex("130102")), "Ondrel connected: device=? fw=? mode=nspro");

  s::IdentityPushState empty_type;
  s::track_identity_push(empty_type, hex("1101ab"));
  EXPECT_EQ(s::track_identity_push(empty_type, hex("13")), "Ondrel connected: device=ab fw=? mode=?");
}

TEST(RawSends, PayloadAndFrame) {
  for (std::string_view in : {"0x0102", "01:02", "01-02", "01 02", "01_02", "0x0x0102"})
    EXPECT_EQ(s::parse_payload_hex(in), hex("0102")) << in;
  for (std::string_view in : {"0X0x12", "123", "12g4"})
    EXPECT_EQ(s::parse_payload_hex(in).error(), "payload must be even-length hex") << in;
  EXPECT_EQ(s::parse_payload_hex(std::string_view("0x")), std::vector<std::uint8_t>{});
  EXPECT_EQ(s::parse_payload_hex(std::string_view(":-_ ")), std::vector<std::uint8_t>{});
  EXPECT_EQ(s::parse_payload_hex(std::nullopt), std::vector<std::uint8_t>{});
  auto f = s::build_info_frame(0x20, std::vector<std::uint8_t>(255, 1));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size(), 257u);
  EXPECT_EQ((*f)[1], 0xff);
  EXPECT_EQ(s::build_info_frame(0x20, std::vector<std::uint8_t>(256)).error(), "payload too long: 256 bytes");
  EXPECT_EQ(s::build_info_frame(0x06, {}), hex("0600"));
}

TEST(SessionUtilities, JsonNames) {
  using nlohmann::json;
  EXPECT_EQ(s::json_name_field(json::parse(R"({"family_name":"x","family":"y"})"), "family"), "x");
  EXPECT_EQ(s::json_name_field(json::parse(R"({"family_name":1,"family":"y"})"), "family"), "unknown");
  EXPECT_EQ(s::json_name_field(json::parse(R"({"family":"y"})"), "family"), "y");
  EXPECT_EQ(s::json_name_field(json::parse("3"), "family"), "unknown");
}

}  // namespace

}  // namespace catalogue_texts_test
