// The local session's lines against the virtual adapter connected to the host peripheral.
#include <gtest/gtest.h>

#include <algorithm>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble/storage/bonds.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/local.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/testkit/patience.hpp>

#include "session_rig.hpp"

namespace zv::cli::commands::ble::session::testing {
namespace local_line_test {

namespace k = zv::ble::constants;
using Bytes = std::vector<std::uint8_t>;

// A blank line is a success that prints nothing and lets the session continue. Only an unknown
// command word fails the line here, and its error quotes the word as typed, "Frobnicate", although
// the lookup ignores case.
TEST(LocalLine, DispatchesByTheLowerCasedFirstWord) {
  SessionRig rig;
  auto empty = rig.line("   ");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(std::holds_alternative<Continue>(*empty.result));
  EXPECT_EQ(empty.printed.out, "");

  auto help = rig.line("HeLp");
  ASSERT_TRUE(help.ok());
  // Counts the line ends of the whole help text, so adding or removing a help line means changing
  // this number too.
  EXPECT_EQ(std::count(help.printed.out.begin(), help.printed.out.end(), '\n'), 55);
  EXPECT_TRUE(help.printed.out.starts_with("status                        Query Ondrel status"));

  // Words after `quit` are ignored.
  auto quit = rig.line("quit now");
  ASSERT_TRUE(quit.ok());
  EXPECT_TRUE(std::holds_alternative<Quit>(*quit.result));

  auto unknown = rig.line("Frobnicate x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "unknown command: Frobnicate (try 'help')");
}

// Usage slips and unknown words print their "!" warning and the line goes on as if it had not
// been typed: nothing reaches the adapter and the line does not fail.
TEST(LocalLine, UsageSlipsAndUnknownWordsOnlyWarn) {
  // A path in the test's own home where no file is written, so reading it fails. The warning must
  // quote the path.
  const std::string missing = (testkit::test_home().path() / "no-such-mapping.json").string();
  struct Case {
    std::string line;
    // In the order in which they must be printed; some slips give the cause first and the usage
    // after it.
    std::vector<std::string> warnings;
    // The nspro and xbox rows set their own mode, since in kbm mode those lines would stop at the
    // wrong-mode warning before their words are looked at.
    DeviceMode mode = DeviceMode::Kbm;
  };
  const std::vector<Case> cases{
      {"key ,,", {"usage: key <keys> [mods]"}},
      {"mouse", {"usage: mouse <move <dx> <dy> | click [left|right|middle] | scroll <n>>"}},
      {"mouse MOVE 1 2", {"usage: mouse <move <dx> <dy> | click [left|right|middle] | scroll <n>>"}},
      {"nspro", {"usage: nspro <button|dpad:direction [hold-ms]|stick lx ly [hold-ms]>"}, DeviceMode::NsPro},
      {"nspro dpad:sideways",
       {"invalid dpad direction. Use: up,upright,right,downright,down,downleft,left,upleft"},
       DeviceMode::NsPro},
      {"xbox", {"usage: xbox <button|stick lx ly [hold-ms]>"}, DeviceMode::Xbox360},
      {"mode STATUS", {"usage: mode [status|get|kbm|nspro|xbox360]"}},
      {"mode gamepad", {"usage: mode [status|get|kbm|nspro|xbox360]"}},
      {"info", {"usage: info <name|0xNN> [payload-hex] [wait-ms]"}},
      {"info nonsense", {"unknown INFO message type: nonsense. Use `msgs`."}},
      {"info 0x1ff", {"unknown INFO message type: 0x1ff. Use `msgs`."}},
      {"ack nonsense 01", {"unknown ACK message type: nonsense. Use `msgs`."}},
      {"reboot sideways", {"usage: reboot [ondrel|dfu|session-key|device-type]"}},
      {"switch", {"usage: switch dfu"}},
      {"switch central", {"usage: switch dfu"}},
      {"diag foo", {"usage: diag <flash|ram> [limit] [start] | diag fatal | diag text <seq> [limit=4|all] [start]"}},
      {"diag text", {"usage: diag text <seq> [limit=4|all] [start]"}},
      {"jc2",
       {"usage: jc2 <left|right|both on|off|activate [side]|deactivate|status|detail|family|monitor "
        "[--print|--json]|stop-scan|resume-scan|disconnect <side>|mapping "
        "[print|get|set|bind|vector|import|export|diff|validate|reset|preset]|button <source> "
        "<target>|enable|disable|imu-priority|imu-channel <get|set>|imu-aim <get|set|off>|imu-mouse "
        "<get|set|off>|passthrough <on|off>|imu <on|off> [--left|--right|--both]|rumble [short|long|stop] [--side "
        "left|right|both]|read-mapping|write-mapping <path>|set-mapping --field k=v>\n"}},
      {"jc2 Status", {"unknown jc2 subcommand: Status"}},
      {"jc2 left sideways", {"usage: jc2 left <on|off>"}},
      {"jc2 disconnect up", {"usage: jc2 disconnect [--side] <left|right>"}},
      {"jc2 passthrough ON", {"usage: jc2 passthrough <on|off>"}},
      {"jc2 imu sideways",
       {"unknown JC2 IMU action: sideways (use on|off)", "usage: jc2 imu <on|off> [--left|--right|--both]"}},
      {"jc2 rumble --side=up",
       {"unknown JC2 side: up (use left|right|both)", "usage: jc2 rumble [short|long|stop] [--side left|right|both]"}},
      {"jc2 imu-aim GET", {"usage: jc2 imu-aim <get|set|off> [--source right.chat|left.stick.up]"}},
      {"jc2 imu-mouse print", {"usage: jc2 imu-mouse <get|set|off> [--source right.chat|left.stick.up]"}},
      {"jc2 imu-channel on", {"usage: jc2 imu-channel <get|set> [1|2|legacy-punch|directional]"}},
      {"jc2 enable",
       {"usage: jc2 enable|disable <button <source>|left-stick|right-stick|left-imu|right-imu> [--readback]"}},
      {"jc2 disable --readback",
       {"usage: jc2 enable|disable <button <source>|left-stick|right-stick|left-imu|right-imu> [--readback]"}},
      {"jc2 enable button", {"usage: jc2 enable|disable button <source> [--readback]"}},
      {"jc2 enable Left-Stick",
       {"unknown JC2 source switch 'Left-Stick'. Use button, left-stick, right-stick, left-imu, or right-imu."}},
      {"jc2 write-mapping", {"missing mapping file path", "usage: jc2 write-mapping <path>|--file <path>"}},
      {"jc2 write-mapping --file", {"missing path after --file", "usage: jc2 write-mapping <path>|--file <path>"}},
      {"jc2 write-mapping " + missing, {"Failed to read '" + missing + "': "}},
      {"jc2 set-mapping",
       {"no mapping patch fields supplied", "usage: jc2 set-mapping [--file <path>] --field name=value ..."}},
      {"jc2 mapping Get",
       {"usage: jc2 mapping [print|get|show|set|bind|vector|import|export|diff|validate|reset|preset], unknown "
        "subcommand: Get"}},
      {"macro frob", {"usage: macro [get|print|list|set|import|export|diff|validate|reset], unknown subcommand: frob"}},
      {"dfu", {"usage: dfu <image-info|state|flash|reset> ..."}},
      {"dfu STATE", {"unknown dfu subcommand: STATE"}},
  };
  // Each case gets a fresh rig, so a line cannot be affected by the one before it, and the mode
  // can differ from row to row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SessionRig rig(c.mode);
    // Taken before the line runs, so frames already recorded by then are not held against it.
    const auto frames = rig.adapter->info_frames().size();
    auto r = rig.line(c.line);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(std::holds_alternative<Continue>(*r.result));
    // Each search starts where the previous warning was found, so a warning that is printed ahead
    // of its predecessor is not found and the case fails.
    std::size_t at = 0;
    for (const auto& w : c.warnings) {
      at = r.printed.err.find(w, at);
      ASSERT_NE(at, std::string::npos) << w << "\n" << r.printed.err;
    }
    // Every warning carries one "!", and none of the expected texts contains another, so the count
    // shows that nothing beyond the listed warnings was printed.
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.printed.err.begin(), r.printed.err.end(), '!')), c.warnings.size())
        << r.printed.err;
    // Work the line may have left pending gets its turn first; without this a frame still on its
    // way would be missed by the checks below.
    rig.settle();
    EXPECT_EQ(rig.adapter->info_frames().size(), frames) << "nothing goes to the adapter";
    EXPECT_TRUE(rig.adapter->reports().empty());
  }
}

// The number is echoed as it was read, so "-3" prints "waited -3s" even though it causes no pause.
TEST(LocalLine, WaitPausesForTheParsedSeconds) {
  SessionRig rig;
  struct Case {
    std::string_view why, line, printed;
  };
  const Case cases[] = {
      {"a quarter second", "wait 0.25", "waited 0.25s"},
      {"a negative number pauses not at all", "wait -3", "waited -3s"},
      {"zero", "wait 0", "waited 0s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = rig.line(std::string(c.line));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(contains(r.printed.out, c.printed)) << r.printed.out;
  }
  // The words of `wait ready` are read in any case. The rig runs in kbm mode, so waiting for
  // xbox360 finds no HID subscription for it: the line reports HID=missing but still succeeds.
  auto ready = rig.line("WAIT Ready xbox360");
  ASSERT_TRUE(ready.ok());
  EXPECT_TRUE(contains(ready.printed.out, "(INFO_TX + xbox360)")) << ready.printed.out;
  EXPECT_TRUE(contains(ready.printed.err, "HID=missing")) << ready.printed.err;
  // A mode word that is not known does not stop the line; the wait falls back to the session's own
  // mode, here kbm.
  auto own = rig.line("wait ready bogus");
  EXPECT_TRUE(contains(own.printed.out, "(INFO_TX + kbm)"));
  EXPECT_TRUE(contains(own.printed.out, "Ondrel ready."));
}

// Two keys and a modifier go out together, so the line makes two reports and not one pair per key:
// first a report with something pressed, then one of twelve zero bytes that releases it all.
// Without the second the host would see the keys held down.
TEST(LocalLine, KeyboardInputIsPressedAndReleased) {
  SessionRig rig;
  auto r = rig.line("key a,,b ctrl");
  ASSERT_TRUE(r.ok()) << r.error();
  rig.settle();
  const auto reports = rig.adapter->reports_of(DeviceMode::Kbm);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0], Bytes(12, 0));
  EXPECT_EQ(reports[1], Bytes(12, 0));
  EXPECT_TRUE(contains(r.printed.out, "sent key"));

  // An unknown key name fails the line, whereas the usage slips above only warn. The count below
  // is still the 2 from the first line.
  auto bad = rig.line("key nosuchkey");
  EXPECT_FALSE(bad.ok());
  rig.settle();
  EXPECT_EQ(rig.adapter->reports_of(DeviceMode::Kbm).size(), 2u) << "a refused key sends nothing";

  // An unknown button is not refused: the line succeeds and echoes the word in lower case.
  auto click = rig.line("mouse click Thumb");
  ASSERT_TRUE(click.ok());
  EXPECT_TRUE(contains(click.printed.out, "thumb click"));
}

// `text` types the rest of the line as it was written (case and inner spaces kept): a press and
// a release per character the keyboard has, and the count of characters typed, every one of
// them counted even where the keyboard has no key for it.
TEST(LocalLine, TextTypesTheRestOfTheLine) {
  SessionRig rig;
  // Four characters but five bytes in UTF-8, as the last letter takes two. The expected "typed 4
  // chars" therefore shows that characters are counted, not bytes.
  auto r = rig.line("text Hi é");
  ASSERT_TRUE(r.ok()) << r.error();
  rig.settle();
  // Builds the expected press report: byte 4 holds the modifier bits, byte 6 the HID usage of the
  // key, and the rest stays zero. For "H" that is 0x02 (left shift) and 0x0B.
  auto key = [](std::uint8_t modifiers, std::uint8_t usage) {
    Bytes b(12, 0);
    b[4] = modifiers;
    b[6] = usage;
    return b;
  };
  // The release that must follow every press, so that the same key twice in a row would still be
  // seen as two strokes.
  const Bytes up(12, 0);
  EXPECT_EQ(rig.adapter->reports_of(DeviceMode::Kbm),
            (std::vector<Bytes>{key(0x02, 0x0B), up, key(0, 0x0C), up, key(0, 0x2C), up}))
      << "H with shift, i, the space; nothing for the letter without a key";
  EXPECT_TRUE(contains(r.printed.out, "typed 4 chars")) << r.printed.out;

  // In another mode the line only warns and types nothing.
  SessionRig other(DeviceMode::NsPro);
  auto refused = other.line("text hi");
  ASSERT_TRUE(refused.ok());
  EXPECT_TRUE(contains(refused.printed.err, "text only works in kbm mode. Use: mode kbm")) << refused.printed.err;
  other.settle();
  EXPECT_TRUE(other.adapter->reports().empty());
}

// The mode is checked against the session: a kbm line in an nspro session warns, succeeds and
// sends no report. The nspro lines that follow on the same rig show that the session stays usable.
TEST(LocalLine, WrongModeOnlyWarns) {
  SessionRig rig(DeviceMode::NsPro);
  auto r = rig.line("key a");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(contains(r.printed.err, "key only works in kbm mode. Use: mode kbm"));
  rig.settle();
  EXPECT_TRUE(rig.adapter->reports().empty());

  auto dpad = rig.line("nspro dpad:UP 10");
  ASSERT_TRUE(dpad.ok()) << dpad.error();
  EXPECT_TRUE(contains(dpad.printed.out, "nspro dpad:UP hold=10ms"));
  // The echo shows the values as read, not as typed: "leftstick" becomes "lstick", and the
  // unreadable x becomes the centre value 128.
  auto stick = rig.line("nspro leftstick x 200 5");
  ASSERT_TRUE(stick.ok()) << stick.error();
  EXPECT_TRUE(contains(stick.printed.out, "nspro lstick x=128 y=200"));
}

// Covers the three outcomes of a mode line that works: a query, a request for the mode already
// set, and a real switch.
TEST(LocalLine, ModeQueryAndSwitch) {
  SessionRig rig;
  auto q = rig.line("mode");
  ASSERT_TRUE(q.ok()) << q.error();
  EXPECT_TRUE(contains(q.printed.out, "Ondrel mode = kbm"));

  // The mode name is read in any case, and asking for the current mode ends with a notice.
  auto same = rig.line("mode KBM");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_TRUE(contains(same.printed.out, "Already in kbm mode."));

  // The adapter reboots for a switch, and the line waits until it is ready again. By the time it
  // returns, the session and the adapter must both hold the new mode.
  auto sw = rig.line("mode nspro");
  ASSERT_TRUE(sw.ok()) << sw.error() << sw.printed.err;
  EXPECT_EQ(rig.session.mode, DeviceMode::NsPro);
  EXPECT_EQ(rig.adapter->mode(), DeviceMode::NsPro);
  EXPECT_TRUE(contains(sw.printed.out, "Sent DEVICE_TYPE_WRITE_REQ → nspro (Ondrel will reboot)"));
  EXPECT_TRUE(contains(sw.printed.out, "Ondrel ready."));
}

// The session's mode may change only once the adapter has accepted the request. After a refusal or
// a lost reply it stays kbm, so later lines are still checked against the old mode.
TEST(LocalLine, ARefusedOrUnansweredModeSwitchKeepsTheSessionMode) {
  SessionRig rig;
  rig.adapter->faults().reject_device_type = true;
  auto refused = rig.line("mode xbox360");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Ondrel refused DEVICE_TYPE_WRITE_REQ → xbox360, status=0x01");
  EXPECT_EQ(rig.session.mode, DeviceMode::Kbm);

  // The refusal is switched off first, so the second attempt fails for one reason only: its single
  // reply is dropped.
  rig.adapter->faults().reject_device_type = false;
  rig.adapter->faults().drop_replies = 1;
  auto silent = rig.line("mode xbox360");
  EXPECT_EQ(silent.error(), "timeout waiting for DEVICE_TYPE_WRITE_ACK");
  EXPECT_EQ(rig.session.mode, DeviceMode::Kbm);
}

TEST(LocalLine, StatusFollowsTheAdaptersMode) {
  SessionRig rig(DeviceMode::NsPro);
  // Sets the session apart from the adapter on purpose. The adapter's answer wins, and the status
  // line has to bring the session back to nspro.
  rig.session.mode = DeviceMode::Kbm;
  auto r = rig.line("status");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(contains(r.printed.err, "Ondrel status reports mode=nspro, updating session mode from kbm."));
  EXPECT_TRUE(contains(r.printed.out, "Ondrel status: mode=nspro fw=1.12.3 ble_state=0x05 jc2_connected_count=2"));
  EXPECT_TRUE(contains(r.printed.out,
                       "Ondrel USB input: ready=ready stage=host_polled flags=0x10 status=ok code=OK signal=nspro "
                       "endpoint=0x81 errno=-1"))
      << r.printed.out;
  EXPECT_EQ(rig.session.mode, DeviceMode::NsPro);

  // A status record of 6 bytes is too short for the summary. It still counts as an answer, so the
  // line succeeds without one.
  rig.adapter->records().status_bytes = 6;  // frame lines only
  auto short_status = rig.line("status");
  ASSERT_TRUE(short_status.ok());
  EXPECT_FALSE(contains(short_status.printed.out, "Ondrel status:"));

  auto caps = rig.line("caps");
  ASSERT_TRUE(caps.ok()) << caps.error();
  EXPECT_TRUE(contains(caps.printed.out, "Ondrel capabilities: proto=1..3 max_frame=244 signal_mask=0x0f log_ring=64"));
}

TEST(LocalLine, AStatusTimeoutIsAFailure) {
  SessionRig rig;
  // One dropped reply is enough to fail the line, so the request is not silently repeated. The
  // error names the wait in milliseconds and the type it waited for.
  rig.adapter->faults().drop_replies = 1;
  auto r = rig.line("status");
  EXPECT_EQ(r.error(), "timeout waiting 300ms for 0x8d ACK");
}

TEST(LocalLine, DiagnosticReplayCountsReplayedEvents) {
  SessionRig rig;
  // Three stored events and a limit of 2: the adapter sends two, and as start 0 + sent 2 is below
  // the total of 3, the line offers the next page as "diag flash 2 2", limit first and start
  // second.
  rig.adapter->records().diag_events = {7, 8, 9};
  auto r = rig.line("diag flash 2");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(contains(r.printed.out, "Ondrel diagnostic flash log: total=3 sent=2 start=0 observed_replay=2"));
  EXPECT_TRUE(contains(r.printed.out, "More diagnostic flash events available: diag flash 2 2"));
  // The request on the wire is its type 0x0c, a payload length of 4 and the payload, whose last
  // byte is the limit of 2.
  const auto sent = rig.adapter->info_frames();
  EXPECT_EQ(sent.back(), (Bytes{0x0c, 0x04, 0x01, 0x00, 0x00, 0x02}));

  // Numbers out of range fail the line, unlike the usage slips that only warn. The limit has to
  // fit one byte and the start two. A word too many is refused as well, and the hex prefix must be
  // written with a small x: 0X1F is no number here, while 0x1F is read as 31.
  EXPECT_EQ(rig.line("diag flash 256").error(), "diag flash limit must be 0..255");
  EXPECT_EQ(rig.line("diag flash 10 70000").error(), "diag flash start must be 0..65535");
  EXPECT_EQ(rig.line("diag flash 10 0 more").error(), "usage: diag <flash|ram> [limit] [start] | diag fatal");
  EXPECT_EQ(rig.line("diag text 0X1F").error(), "diag text seq must be a u32");

  // A nonzero status in the adapter's answer becomes an error that shows it in hex.
  rig.adapter->records().diag_status = 5;
  EXPECT_EQ(rig.line("diag ram").error(), "Ondrel diagnostic ram log read failed: status=0x05");
}

TEST(LocalLine, DiagnosticTextPageByPage) {
  SessionRig rig;
  // The text is 45 characters long and is sent in chunks of 6. A limit of 2 chunks gives 12
  // characters, "FATAL: stack", so the next page starts at 12. The sequence number may be typed in
  // hex but is printed in decimal, also in the suggested next command.
  rig.adapter->records().diag_texts[31] = "FATAL: stack overflow in usb task, restarting";
  rig.adapter->records().diag_chunk = 6;
  auto one = rig.line("diag text 0x1F 2");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_TRUE(contains(one.printed.out, "seq=31 total=45 sent=12 start=0 chunks=2"));
  EXPECT_TRUE(contains(one.printed.out, "FATAL: stack"));
  EXPECT_TRUE(contains(one.printed.out, "More diagnostic text available: diag text 31 2 12"));

  // With `all` the line keeps asking for pages of 4 chunks until it has the whole text. The first
  // page brings 24 of the 45 characters, the second the other 21 in chunks of 6, 6, 6 and 3, which
  // makes 8 chunks in all. The joined text is printed after the page lines.
  auto all = rig.line("diag text 31 all");
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_TRUE(contains(all.printed.out, "Ondrel diagnostic text page: seq=31 total=45 sent=24 start=0 chunks=4"));
  EXPECT_TRUE(contains(all.printed.out, "Ondrel diagnostic text snapshot: seq=31 total=45 sent=45 start=0 chunks=8"));
  EXPECT_TRUE(contains(all.printed.out, "FATAL: stack overflow in usb task, restarting\n"));
}

// The adapter's text keeps its lines and tabs; our own red, DEL and a C1 control in it are shown
// escaped, so the adapter cannot colour the terminal or drive it.
TEST(LocalLine, DiagnosticTextIsShownEscaped) {
  SessionRig rig;
  // The bytes c2 9b are U+009B in UTF-8. The literal is split before "2J" because a hex escape
  // takes every hex digit that follows: written in one piece, the 2 would become part of the
  // escape.
  rig.adapter->records().diag_texts[7] =
      "boot\n\x1b[31mfault\x7f\tat \xc2\x9b"
      "2J";
  auto r = rig.line("diag text 7 all");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(contains(r.printed.out, "boot\n\\u{1b}[31mfault\\u{7f}\tat \\u{9b}2J\n")) << r.printed.out;
  EXPECT_FALSE(contains(r.printed.out, "\x1b[31mfault")) << r.printed.out;
}

TEST(LocalLine, RawInfoAckAndRecv) {
  SessionRig rig;
  // A message can be named instead of given by number. The line prints the request and then the
  // answer it waited for, whose type here is the request's with the top bit set, 0x04 and 0x84. An
  // empty payload is shown as "-".
  auto info = rig.line("info device-type-read-req");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_TRUE(contains(info.printed.out, "[INFO_TX] 0x04 device-type-read-req len=0 payload=-"));
  EXPECT_TRUE(contains(info.printed.out, "[INFO_RX] 0x84 device-type-read-ack"));

  // Two digits make a byte, so a single "0" is refused.
  EXPECT_EQ(rig.line("info 0x09 0").error(), "payload must be even-length hex");

  // Without arguments `ack` sends a default frame: type 0x85, length 1 and one zero byte. No
  // answer is awaited, hence the `settle` before the frame is looked up.
  auto ack = rig.line("ack");
  ASSERT_TRUE(ack.ok());
  rig.settle();
  EXPECT_EQ(rig.adapter->info_frames().back(), (Bytes{0x85, 0x01, 0x00}));

  // When nothing arrives for `recv`, that is a warning and the line succeeds, while a request left
  // without its answer fails.
  auto recv = rig.line("recv 0");
  ASSERT_TRUE(recv.ok());
  EXPECT_TRUE(contains(recv.printed.err, "timeout waiting 0ms for INFO_RX"));
}

TEST(LocalLine, SwitchDfuEndsTheSessionOnceTheAdapterLeaves) {
  SessionRig rig;
  // Makes the virtual adapter play its part in the switch: acknowledge the request, then ask for
  // the reboot.
  rig.adapter->records().dfu_switch = true;
  auto r = rig.line("switch DFU");
  ASSERT_TRUE(r.ok()) << r.error() << r.printed.err;
  EXPECT_TRUE(std::holds_alternative<Quit>(*r.result));
  // The DFU request carries no payload: the adapter reads the two bytes 06 00.
  const auto sent = rig.adapter->info_frames();
  // The request is searched for by its type instead of taken from the end, since further frames
  // may follow it in the exchange. The ASSERT below must come before the iterator is read.
  const auto dfu = std::ranges::find_if(sent, [](const Bytes& f) { return !f.empty() && f[0] == 0x06; });
  ASSERT_NE(dfu, sent.end());
  EXPECT_EQ(*dfu, (Bytes{0x06, 0x00}));
  EXPECT_TRUE(contains(r.printed.out, "Ondrel persisted DFU mode; waiting for REBOOT_REQ(reason=dfu)..."));
  EXPECT_TRUE(contains(r.printed.out, "Ondrel is rebooting into DFU Peripheral mode."));
  // The line ends the session only after the adapter has dropped its subscription, so the link is
  // already gone when Quit is returned.
  EXPECT_FALSE(rig.session.peripheral.is_subscribed(k::info_tx_char_uuid()));
}

// Each block takes a fresh rig and spoils one step of the switch: the acknowledgement, the reason
// given for the reboot, and the reboot request itself. Every one of them must fail the line with
// its own message.
TEST(LocalLine, SwitchDfuRefusalsAndWrongReasons) {
  {
    SessionRig rig;
    rig.adapter->records().dfu_switch = true;
    rig.adapter->records().dfu_ack_status = 1;
    EXPECT_EQ(rig.line("switch dfu").error(), "Ondrel rejected DFU mode switch (DFU_ACK status=0x01)");
  }
  {
    SessionRig rig;
    rig.adapter->records().dfu_switch = true;
    rig.adapter->records().dfu_reboot_reason = 1;
    EXPECT_EQ(rig.line("reboot dfu").error(), "Ondrel requested unexpected reboot reason SessionKey");
  }
  {
    SessionRig rig;
    rig.adapter->records().dfu_switch = true;
    // With no reason set the adapter acknowledges the switch but does not ask for the reboot. The
    // error has to say that the DFU mode was already persisted, because at that point the switch
    // is half done.
    rig.adapter->records().dfu_reboot_reason.reset();
    auto r = rig.line("switch dfu");
    EXPECT_TRUE(
        r.error().starts_with("DFU mode was persisted, but Ondrel did not request reboot: timeout waiting "
                              "300ms for Ondrel message 0x05."))
        << r.error();
  }
}

// The help is fixed prose: a word added to either session's rows must be given its line there
// (or be marked an alias or unlisted in its row), else `help` hides it.
TEST(SessionHelp, ListsEveryWordOfBothSessionsRows) {
  // The first word of each help line. Continuation lines add theirs too, so this may hold more
  // than command names; the check only asks that no command is absent from it.
  std::vector<std::string> first_words;
  for (const auto& line : batch_lines(session_help_text())) {
    const auto words = split_words(line);
    if (!words.empty()) first_words.push_back(words.front());
  }
  const struct {
    std::string_view why;
    std::vector<std::string_view> words;
  } cases[] = {{"the local session", local_help_words()}, {"the daemon-backed session", daemon_help_words()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Looks for one known HID word first. If the HID rows were missing from a list, the loop below
    // would simply have fewer words to check and still pass.
    EXPECT_TRUE(std::ranges::find(c.words, std::string_view("key")) != c.words.end()) << "the HID rows are spliced in";
    for (const auto word : c.words)
      EXPECT_TRUE(std::ranges::find(first_words, word) != first_words.end()) << word << " is not listed by help";
  }
}

// The short lists of `jc2` words in `help` and `ble-commands` are read from the session's rows:
// their lines stand where they always have, holding today's words in today's order (a new query
// joins them, as a new command joins a help text), and every word of the session that asks the
// adapter for a query record is on them, with no edit of the help's prose.
TEST(SessionHelp, TheShortJc2ListsNameEveryQueryOfTheRows) {
  namespace pj = zv::protocol::jc2;
  const std::string help(session_help_text());
  ::testing::internal::CaptureStdout();
  print_session_commands();
  const std::string surface = ::testing::internal::GetCapturedStdout();
  // Continuation lines in the help stand behind 34 blanks. The expected block below is built from
  // this, so a change of the help's layout has to be made here as well.
  const std::string indent(34, ' ');
  const auto control = jc2_short_list(" / ", Jc2ShortList::control);
  const auto scan = jc2_short_list(" / ", Jc2ShortList::scan);
  const auto both = jc2_short_list(" | ");
  // True if the words of `today` appear in `list` in that order, with anything between them. Each
  // search starts at the previous match, so a new word between "status" and "detail" passes, while
  // "detail" before "status" fails. The separators count as words of the list and are skipped in
  // the same way.
  const auto keeps_in_order = [](const std::string& list, std::vector<std::string> today) {
    const auto words = split_words(list);
    auto at = words.begin();
    for (const auto& word : today) {
      at = std::ranges::find(at, words.end(), word);
      if (at == words.end()) return false;
    }
    return true;
  };
  const struct {
    std::string_view why;
    const std::string& list;
    std::vector<std::string> today;
  } lists[] = {
      {"help's control words", control, {"activate", "deactivate", "status", "detail", "family"}},
      {"help's scan words", scan, {"stop-scan", "resume-scan"}},
      {"ble-commands' line",
       both,
       {"activate", "deactivate", "status", "detail", "family", "stop-scan", "resume-scan"}},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.why);
    EXPECT_TRUE(keeps_in_order(l.list, l.today)) << l.list;
  }
  EXPECT_TRUE(contains(help, "  jc2 <subcmd>                  JoyCon2 control over BLE\n" + indent + control + "\n" +
                                 indent + "family prints original_path / third_party parser family\n" + indent +
                                 "monitor [--print|--json] (alias: show)\n" + indent + scan + "\n" + indent +
                                 "disconnect <left|right>\n"))
      << help;
  EXPECT_TRUE(contains(surface, "    wait ready [kbm|nspro|xbox360]\n    jc2 " + both +
                                    "\n    jc2 family                       # query left/right"))
      << surface;

  // Every record of `QueryRecords` is asked for by a word of the control list: each listed word
  // runs against the virtual adapter, and the sub-commands they send cover every query's.
  const auto query_subs = []<class... Records>(pj::QueryRecordList<Records...>) {
    return std::vector<std::uint8_t>{std::to_underlying(Records::query)...};
  }(pj::QueryRecords{});
  SessionRig rig;
  std::vector<std::uint8_t> asked;
  for (const auto& word : split_words(jc2_short_list(" ", Jc2ShortList::control))) {
    // The count before and after tells whether the word sent anything. Only the last request of a
    // word is kept. The line's own result is dropped, as what matters here is what was asked and
    // not how the line ended.
    const auto sent = rig.adapter->jc2().requests().size();
    (void)rig.line("jc2 " + word);
    const auto requests = rig.adapter->jc2().requests();
    if (requests.size() > sent) asked.push_back(requests.back());
  }
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(query_subs.empty());
  for (const auto sub : query_subs) {
    SCOPED_TRACE(::testing::Message() << "sub-command " << int(sub));
    EXPECT_TRUE(std::ranges::find(asked, sub) != asked.end()) << "no word of help's control list asks for it";
  }
}

}  // namespace local_line_test
}  // namespace zv::cli::commands::ble::session::testing

namespace zv::cli::commands::ble::session::testing {
namespace local_line_test {

TEST(LocalLine, AFloodThatOverrunsTheReceiverDoesNotEndTheWait) {
  SessionRig rig;
  // More unrelated frames before each answer than the INFO_RX broadcast holds: the receiver
  // falls behind, skips what it lost and still finds the acknowledgement.
  rig.adapter->faults().flood = 100;
  auto status = rig.line("status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(contains(status.printed.out, "Ondrel status: mode=kbm"));
  // The flood is still switched on, so the jc2 exchange has to find its acknowledgement through
  // the same noise.
  auto jc2 = rig.line("jc2 deactivate");
  ASSERT_TRUE(jc2.ok()) << jc2.error();
}

// An adapter that joins pushes its device id, its firmware and the device type it runs as in one
// burst; the connection wait of every session, fifty at once, ends on that device-type push,
// takes the mode and writes it into the bond.
TEST(LocalSessionWait, EverySessionTakesTheModePushedInTheConnectBurst) {
  namespace bonds = zv::ble::storage::bonds;
  namespace oi = zv::protocol::ondrel_info;
  // The hex form of the eight bytes each adapter sends below as its device id. The bond is stored
  // under it, and the sessions carry it to find that bond.
  const std::string device = "1122334455667788";
  bonds::BondStore store{bonds::bond_file_path(), {}};
  // The stored type is 1, so the 2 found at the end can only have been written by the waits.
  store.file.bonds.push_back({.deviceId = device, .sessionKey = "a1b2c3d4e5f60718", .deviceType = 1});
  ASSERT_TRUE(bonds::save_bonds(store));

  // One session with its own fake radio, server and adapter. The spawned wait refers to `session`
  // and `ended`, so a Run has to stay at one address until its wait is over; that is why the runs
  // are held by `unique_ptr`.
  struct Run {
    std::shared_ptr<testkit::FakeBle> ble;
    std::shared_ptr<testkit::FakeGattServer> gatt;
    std::shared_ptr<testkit::VirtualAdapterHost> adapter;
    LocalSession session;
    bool ended = false;
  };
  asio::io_context io;
  std::vector<std::unique_ptr<Run>> runs;
  for (int i = 0; i < 50; ++i) {
    auto r = std::make_unique<Run>();
    r->ble = std::make_shared<testkit::FakeBle>(io.get_executor());
    r->gatt = std::static_pointer_cast<testkit::FakeGattServer>(r->ble->gatt_server());
    r->adapter = std::make_shared<testkit::VirtualAdapterHost>(r->gatt, io.get_executor(), DeviceMode::NsPro);
    zv::ble::peripheral::PeripheralConfig config;
    // The session starts in kbm while its adapter runs as nspro, so each wait has a mode to
    // correct.
    config.device_mode = DeviceMode::Kbm;
    auto started = run_on(io, zv::ble::peripheral_host::start_peripheral(config, r->gatt, io.get_executor()));
    ASSERT_TRUE(started) << started.error().message();
    r->session.peripheral = *started;
    r->session.mode = DeviceMode::Kbm;
    r->session.device_id = device;
    runs.push_back(std::move(r));
  }
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // `run_on` has already driven this context during the setup. A context that has run out of work
  // is stopped and would run nothing more without the restart.
  io.restart();
  // The wait gets the test's hang limit as its timeout, so it is meant to end through the push and
  // not by running out of time.
  const auto wait_s = static_cast<std::uint64_t>(testkit::hang_limit.count());
  for (auto& r : runs)
    asio::co_spawn(io, connection_wait(r->session, wait_s), [&ended = r->ended](std::exception_ptr e) {
      // An exception in a wait is passed on through `run_one` and fails the test, and `ended`
      // stays false for it.
      if (e) std::rethrow_exception(e);
      ended = true;
    });
  io.poll();  // every wait listens before its adapter joins
  auto write = [](Run& r, std::uint8_t type, core::Bytes payload) {
    r.gatt->central_write(k::info_rx_char_uuid(), *zv::ble::ondrel::encode_info_frame(type, payload));
  };
  // Nothing runs the context inside this loop, so all fifty connections and their three frames
  // each are made before any wait can resume.
  for (auto& r : runs) {
    r->adapter->connect();
    write(*r, oi::DEVICE_ID_WRITE_REQ, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    write(*r, oi::IMAGE_VER_WRITE_REQ, {1, 2, 3});
    write(*r, oi::DEVICE_TYPE_INFO_WRITE_REQ, oi::DeviceTypeInfoWriteReq{.device_type = 2}.to_bytes());
  }
  // `run_one` returns 0 once no work is left, so a wait that got stuck without pending work ends
  // the loop too. The check of `ended` below then reports which session it was.
  while (!std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r->ended; }) && io.run_one()) {
  }
  const auto printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("session " + std::to_string(i));
    EXPECT_TRUE(runs[i]->ended);
    EXPECT_EQ(zv::ble::device_mode_name(runs[i]->session.mode), "nspro");
  }
  std::size_t taken = 0;
  const std::string line = "Ondrel connected in nspro mode; updating cached session mode from kbm.";
  // Counts the notices of all sessions together: fifty are expected, so a session that printed
  // none, or one that printed an extra line, shows up as a wrong total.
  for (auto at = printed.find(line); at != std::string::npos; at = printed.find(line, at + 1)) ++taken;
  EXPECT_EQ(taken, runs.size()) << printed;
  EXPECT_EQ(printed.find("did not report a connection"), std::string::npos) << printed;
  // Read back from the file, since `store` still holds the values from before the waits.
  auto loaded = bonds::load_bonds();
  ASSERT_TRUE(loaded);
  ASSERT_NE(loaded->file.find_bond(device), nullptr);
  EXPECT_EQ(loaded->file.find_bond(device)->deviceType, 2) << "nspro on the wire";
}

// More INFO_RX writes than the event stream holds come before the adapter says how it runs: the
// wait falls behind, and still takes the mode, from the push that follows or from the
// subscription it lost.
TEST(LocalSessionWait, AWaitThatFallsBehindStillTakesTheMode) {
  namespace oi = zv::protocol::ondrel_info;
  struct Case {
    const char* why;
    bool connect_first;  // the subscriptions are among the lost events
    // Whether the adapter states its device type after the lost writes. Without it the mode can be
    // learnt only from the subscription.
    bool push;
    std::string line;
  };
  // The expected line tells the two routes apart: "connected" is printed for a push, "already
  // subscribed" when the wait finds the subscription by looking at the present state instead of
  // the events.
  const std::vector<Case> cases = {
      {"the push after the lost writes", false, true,
       "Ondrel connected in nspro mode; updating cached session mode from kbm."},
      {"the subscription lost among the writes", true, false,
       "Ondrel is already subscribed in nspro mode; updating cached session mode from kbm."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    asio::io_context io;
    auto ble = std::make_shared<testkit::FakeBle>(io.get_executor());
    auto gatt = std::static_pointer_cast<testkit::FakeGattServer>(ble->gatt_server());
    auto adapter = std::make_shared<testkit::VirtualAdapterHost>(gatt, io.get_executor(), DeviceMode::NsPro);
    zv::ble::peripheral::PeripheralConfig config;
    config.device_mode = DeviceMode::Kbm;
    auto started = run_on(io, zv::ble::peripheral_host::start_peripheral(config, gatt, io.get_executor()));
    ASSERT_TRUE(started) << started.error().message();
    LocalSession session;
    session.peripheral = *started;
    session.mode = DeviceMode::Kbm;
    bool ended = false;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    io.restart();
    const auto wait_s = static_cast<std::uint64_t>(testkit::hang_limit.count());
    asio::co_spawn(io, connection_wait(session, wait_s), [&ended](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
      ended = true;
    });
    // Has to run before the first write, or the wait would start listening after the flood and
    // would have lost nothing.
    io.poll();  // the wait listens
    auto write = [&](std::uint8_t type, core::Bytes payload) {
      gatt->central_write(k::info_rx_char_uuid(), *zv::ble::ondrel::encode_info_frame(type, payload));
    };
    if (c.connect_first) adapter->connect();
    // The context is not run between these writes, so the wait cannot keep up by reading them one
    // at a time. They carry a device id and say nothing about the mode.
    for (int i = 0; i < 300; ++i) write(oi::DEVICE_ID_WRITE_REQ, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    if (c.push) write(oi::DEVICE_TYPE_INFO_WRITE_REQ, oi::DeviceTypeInfoWriteReq{.device_type = 2}.to_bytes());
    // Ends when the wait is over or when the context has no work left; in the second case `ended`
    // is still false and the check below fails.
    while (!ended && io.run_one()) {
    }
    const auto printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ended);
    EXPECT_EQ(zv::ble::device_mode_name(session.mode), "nspro") << printed;
    EXPECT_TRUE(contains(printed, c.line)) << printed;
    EXPECT_FALSE(contains(printed, "did not report a connection")) << printed;
  }
}

TEST(LocalLine, ALostLinkFailsTheExchange) {
  SessionRig rig;
  // Takes the peripheral away under a live session. Three kinds of exchange follow, and each must
  // fail its line instead of only printing a warning.
  auto stopped = run_on(rig.io, zv::ble::peripheral_host::stop_peripheral(rig.session.peripheral));
  ASSERT_TRUE(stopped) << stopped.error().message();
  EXPECT_FALSE(rig.line("status").ok());
  EXPECT_FALSE(rig.line("jc2 status").ok());
  EXPECT_FALSE(rig.line("macro").ok());
}

}  // namespace local_line_test
}  // namespace zv::cli::commands::ble::session::testing
