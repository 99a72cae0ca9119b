/*
 * Checks the daemon through its socket, against an adapter whose faults the tests switch on. Most
 * tests start a DaemonRig, send requests with rig.call, compare the exact reply or error text, and
 * then look at what the adapter received. The client tests do without a rig and lay out pid files
 * and sockets by hand to see what detection makes of them. Pid file, socket and bond store lie at
 * paths the tests share, so a test has to stop its daemon and remove what it wrote, or the next
 * one starts from its leftovers.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/ble_daemon/methods.hpp>
#include <zv/ble_daemon/supervisor.hpp>
#include <zv/core/async.hpp>
#include <zv/core/hex.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/testkit/file_writes.hpp>

#include "daemon_rig.hpp"

namespace ble_daemon_methods_test {

namespace bd = zv::ble_daemon;
namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
using bd::testing::DaemonRig;
using nlohmann::json;
using zv::ble::DeviceMode;
using zv::core::Bytes;

namespace {

// The one home folder under which the tests put their files, so names used by different tests must
// not collide.
const auto& home = zv::testkit::test_home();

// The reference a reset is compared with: the table the template gives once finalized.
zv::protocol::jc2::Jc2MappingV7Config V7Default() {
  auto t = zv::protocol::jc2::Jc2MappingV7Config::default_template();
  t.finalize();
  return t;
}

// A session key without a device id starts the daemon in raw mode, where no bond is needed. The
// status then shows an empty device id and bonded as false.
bd::state::DaemonOptions raw_options() {
  return {.local_name = "zv-test", .device_id = std::nullopt, .auto_reconnect = true, .session_key = bd::testing::raw_key};
}

// Marks a success with "ok: ", so one comparison serves both outcomes, and a request that should
// have failed shows its reply in the test's output.
std::string error_of(const std::expected<json, std::string>& r) { return r ? "ok: " + r->dump() : r.error(); }

// The result is used without a check, so callers may pass only valid hex text of even length.
Bytes hex(std::string_view s) {
  auto b = zv::core::hex::decode(s);
  return Bytes(b->begin(), b->end());
}

// --- Pure pieces ----------------------------------------------------------------------------

TEST(BleDaemonSupervisor, InfoRxEventData) {
  // The expected text is a whole dump. nlohmann::json keeps object keys sorted, so equal objects
  // give equal text and a member too many fails the case as well.
  struct Case {
    const char* why;
    const char* frame;
    const char* expected;
  };
  // The layout is type, payload length, payload. In 8b 02 02 1f the payload is side 2, which has
  // no name, and reason 1f. In 8c 02 01 05 it is side 1, the right one, and sequence number 5. In
  // 87 03 00 0a 01 it is status 0, sub-command 0a and a third byte that no member shows.
  const Case cases[] = {
      {"empty value", "", R"({"hex":"","len":0,"name":"unknown","type":"0xff"})"},
      {"declared length 0 leaves the extra byte out of the payload", "890004",
       R"({"hex":"890004","len":3,"name":"jc2-state-changed","type":"0x89"})"},
      {"unknown state", "890109", R"({"hex":"890109","len":3,"name":"jc2-state-changed","state":9,"state_name":"UNKNOWN","type":"0x89"})"},
      {"disconnect with an unknown side", "8b02021f",
       R"({"hex":"8b02021f","len":4,"name":"jc2-disconnected","reason":"0x1f","side":"unknown","type":"0x8b"})"},
      {"connected on both sides", "8a01ff", R"({"hex":"8a01ff","len":3,"name":"jc2-connected","side":"both","type":"0x8a"})"},
      {"control ack: the third byte only shows in hex", "8703000a01",
       R"({"hex":"8703000a01","len":5,"name":"jc2-control-ack","status":0,"sub":"0x0a","type":"0x87"})"},
      {"raw data", "8c020105", R"({"hex":"8c020105","len":4,"name":"jc2-raw-data","seq":5,"side":"right","type":"0x8c"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(bd::supervisor::decode_info_rx_event(hex(c.frame)).dump(), c.expected);
  }
  // A state frame carries the detail record only when all 14 bytes follow the state.
  Bytes detail = hex("0401015a50c4c80a141e28323c01");
  // Declares 15 payload bytes: the state byte 4 and the 14 bytes of the detail record appended
  // next.
  Bytes frame{0x89, 15, 4};
  frame.insert(frame.end(), detail.begin(), detail.end());
  auto ev = bd::supervisor::decode_info_rx_event(frame);
  ASSERT_TRUE(ev.contains("detail"));
  // The signal strength is a signed byte: c4 is 196, and 196 - 256 = -60. The battery byte 5a is
  // 90, and the colour bytes 0a 14 1e are 10, 20 and 30.
  EXPECT_EQ(ev["detail"]["left_rssi"], -60);
  EXPECT_EQ(ev["detail"]["left_battery"], 90);
  EXPECT_EQ(ev["detail"]["left_color"], json::array({10, 20, 30}));
  // The last byte goes and the declared length drops to 14 with it. The frame stays well formed,
  // and only the detail record is one byte short.
  frame.pop_back();
  frame[1] = 14;
  EXPECT_FALSE(bd::supervisor::decode_info_rx_event(frame).contains("detail"));
  // The same shortage is an error when the detail was asked for, while the event above just leaves
  // the member out.
  auto short_detail = bd::supervisor::decode_jc2_detail(Bytes(13, 0));
  ASSERT_FALSE(short_detail);
  EXPECT_EQ(short_detail.error().message, "QUERY_DETAIL payload too short: 13 bytes");
}

TEST(BleDaemonMethods, HexParameters) {
  // The prefix and the blank are dropped and the case of the digits does not matter, leaving 0a
  // and 0b.
  EXPECT_EQ(*bd::methods::decode_hex_param("0x0a 0B"), (Bytes{0x0a, 0x0b}));
  // A repeated prefix is stripped as well, which leaves 01.
  EXPECT_EQ(*bd::methods::decode_hex_param("0x0x01"), (Bytes{0x01}));
  EXPECT_EQ(bd::methods::decode_hex_param("abc").error(), "odd-length hex string");
  EXPECT_EQ(bd::methods::decode_hex_param("zz").error(), "Invalid character 'z' at position 0");
  // Empty text is a valid value of no bytes, not an error.
  EXPECT_TRUE(bd::methods::decode_hex_param("")->empty());
}

// --- The running daemon ---------------------------------------------------------------------

TEST(BleDaemonRun, StartsServesEventsAndStopsWithASafetyRelease) {
  DaemonRig rig(DeviceMode::Kbm);
  // run_result is set only once the daemon has ended, so the message must ask for it before it
  // reads the error.
  ASSERT_TRUE(rig.start(raw_options())) << (rig.run_result ? rig.run_result->error() : "") << rig.log_text();
  // The socket is named by its full path, as `ble daemon socket-path` prints it.
  EXPECT_TRUE(rig.logged(bd::server::LogLevel::info, "ble-daemon started: pid=")) << rig.log_text();
  // The space before and the line break after pin down the whole path: a shortened or longer one
  // would not match.
  EXPECT_NE(rig.log_text().find(" sock=" + bd::paths::socket_path()->string() + "\n"), std::string::npos)
      << rig.log_text();
  EXPECT_TRUE(rig.logged(bd::server::LogLevel::info, "starting peripheral: device_id=None mode=kbm local_name=zv-test"));
  EXPECT_TRUE(rig.logged(bd::server::LogLevel::info, "peripheral advertising as ac7fa82c-acc0-4dc1-0102-030405060708"));
  auto pid = bd::pidfile::read_pid(*bd::paths::pid_path());
  ASSERT_TRUE(pid);

  auto status = rig.call("status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["peripheral"]["device_id"], "");
  EXPECT_EQ((*status)["peripheral"]["bonded"], false);
  EXPECT_EQ((*status)["config"]["device_id"], nullptr);
  EXPECT_EQ((*status)["ondrel"]["last_info_rx_at"], nullptr);
  EXPECT_EQ((*status)["ondrel"]["connected"], true) << "the adapter subscribed before the call";
  // The count is exact, so a characteristic recorded twice or one too many at the start would show
  // here.
  EXPECT_EQ((*status)["ondrel"]["subscribed_chars"].size(), 2u);

  // A subscribed connection sees the adapter's INFO_RX frames as decoded events.
  auto watch = [&]() -> asio::awaitable<std::vector<json>> {
    std::vector<json> events;
    auto s = co_await bd::client::open();
    if (!s) co_return events;
    // Both requests go out in one write, so the daemon has to split them by line. The second asks
    // for a subscription this connection already has and is answered with -32600.
    std::string req = R"({"jsonrpc":"2.0","method":"events.subscribe","id":1})" "\n"
                      R"({"jsonrpc":"2.0","method":"events.subscribe","id":2})" "\n";
    co_await asio::async_write(*s, asio::buffer(req), zv::core::use_nothrow);
    std::string buf;
    // Both replies are read before any frame is caused. The subscription is then in place, and no
    // event can arrive between the replies.
    for (int i = 0; i < 2; ++i) {
      auto [ec, n] = co_await asio::async_read_until(*s, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
      if (ec) co_return events;
      events.push_back(json::parse(buf.substr(0, n)));
      // A read may take in more than one line. Only the n bytes up to the line break go, and the
      // rest stays for the next round.
      buf.erase(0, n);
    }
    // Type 89 with one payload byte, state 4, which the event names BOTH_CONNECTED.
    rig.gatt->central_write(k::info_rx_char_uuid(), Bytes{0x89, 0x01, 0x04});
    // The request leads to two events: the frame itself, whose type has no name, and the note that
    // the ack was sent. With the state frame before it that makes the three read next.
    rig.adapter->request_reboot(2);
    for (int i = 0; i < 3; ++i) {
      auto [ec, n] = co_await asio::async_read_until(*s, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
      if (ec) break;
      events.push_back(json::parse(buf.substr(0, n)));
      buf.erase(0, n);
    }
    co_return events;
  };
  auto events = rig.drive(watch());
  // Two replies and three events. The watcher returns early on a read error, so a smaller count
  // shows how far it got.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0]["result"]["subscribed"], true);
  EXPECT_EQ(events[1]["error"]["code"], -32600);
  EXPECT_EQ(events[2]["event"], "info_rx");
  EXPECT_EQ(events[2]["data"]["state_name"], "BOTH_CONNECTED");
  EXPECT_EQ(events[3]["data"]["name"], "unknown") << "REBOOT_REQ is forwarded as a frame first";
  EXPECT_EQ(events[4]["event"], "peripheral.reboot_ack_sent");
  EXPECT_EQ(events[4]["data"], json::object());
  // The time was null in the first status and must be set now that frames have come in.
  auto after = rig.call("status");
  ASSERT_TRUE(after);
  EXPECT_NE((*after)["ondrel"]["last_info_rx_at"], nullptr);

  // Stop in nspro: one 8-byte neutral report on the NS Pro characteristic, pid file removed.
  rig.gatt->central_subscribe(k::nspro_report_char_uuid(), true);
  auto mode = rig.call("peripheral.set_mode", json{{"mode", "nspro"}});
  ASSERT_TRUE(mode) << mode.error();
  // Counted after the switch and before the stop, so the comparison below sees just what the stop
  // sends.
  const auto before = rig.adapter->reports_of(DeviceMode::NsPro).size();
  rig.stop();
  ASSERT_TRUE(rig.run_result);
  EXPECT_TRUE(*rig.run_result);
  EXPECT_EQ(rig.adapter->reports_of(DeviceMode::NsPro).size(), before + 1);
  // The neutral report of this mode. Its third byte, 08, is the hat at rest; an up-right press
  // would have 1 there.
  EXPECT_EQ(rig.adapter->reports_of(DeviceMode::NsPro).back(), hex("0000088080808000"));
  EXPECT_TRUE(rig.logged(bd::server::LogLevel::info, "shutdown safety release sent (nspro, len=8)"));
  EXPECT_FALSE(bd::pidfile::read_pid(*bd::paths::pid_path()));
}

// Beyond the error text, a failed start must leave no pid file and no advertising. Otherwise a
// client would take the daemon for a running one.
TEST(BleDaemonRun, StartFailuresLeaveNothingBehind) {
  struct Case {
    const char* why;
    bd::state::DaemonOptions options;
    const char* error;
  };
  // The store holds a bond of another device, so the case without a bond fails on the lookup by id
  // and not on an empty store. The second value, 2, is the stored mode that later reads as
  // "nspro".
  DaemonRig::write_bonds({DaemonRig::bond("0A00FF0102030405", 2)});
  // The first key has the right length of 16 but ends in "g", so it fails on its content. The
  // device id "abc" fails on its length, and its error puts the id in front of the same text.
  const Case cases[] = {
      {"bad key text", {.local_name = "x", .session_key = "010203040506070g"}, "session key must be exactly 16 hex chars (8 bytes)"},
      {"bad device id in raw mode", {.local_name = "x", .device_id = "abc", .session_key = bd::testing::raw_key},
       "invalid Device ID: abc: session key must be exactly 16 hex chars (8 bytes)"},
      {"no bond", {.local_name = "x", .device_id = "1111111111111111"},
       "no bond found for Device ID 1111111111111111. Run `zentravoke ble handshake` first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh rig per case, so the log and the advertising flag belong to this start alone.
    DaemonRig rig;
    EXPECT_FALSE(rig.start(c.options));
    ASSERT_TRUE(rig.run_result);
    ASSERT_FALSE(*rig.run_result);
    EXPECT_EQ(rig.run_result->error(), c.error);
    EXPECT_TRUE(rig.logged(bd::server::LogLevel::error, std::string("failed to start peripheral: ") + c.error));
    EXPECT_FALSE(bd::pidfile::read_pid(*bd::paths::pid_path()));
    EXPECT_FALSE(rig.gatt->advertising());
  }
  // A bond found by its device id in another spelling (canonical form), its mode and version.
  DaemonRig rig;
  // The id is given in lower case while the bond was written in upper case: the lookup must not
  // depend on the spelling.
  ASSERT_TRUE(rig.start({.local_name = "x", .device_id = "0a00ff0102030405"})) << rig.log_text();
  auto cfg = rig.call("peripheral.config");
  ASSERT_TRUE(cfg) << cfg.error();
  EXPECT_EQ((*cfg)["device_mode"], "nspro");
  EXPECT_EQ((*cfg)["bonded"], true);
  // A second daemon while this one runs.
  DaemonRig second;
  // Both rigs use the same paths, so the second start meets the pid file of the first. The rig
  // above must still be running here.
  EXPECT_FALSE(second.start(raw_options()));
  ASSERT_TRUE(second.run_result && !*second.run_result);
  // Only the beginning is compared, because the process id that follows differs from run to run.
  EXPECT_TRUE(second.run_result->error().starts_with("another ble daemon is already running (pid=")) << second.run_result->error();
  rig.stop();
  // Without this a later test would find the bond in the store.
  std::filesystem::remove(zv::ble::storage::bonds::bond_file_path());
}

// When the socket's path is taken, the start fails naming the path once and what is there, and
// leaves it alone: a daemon that never wrote its pid file, a folder, or a file of another kind.
TEST(BleDaemonRun, ATakenSocketPathIsNamedOnceWithWhatIsThere) {
  namespace ls = zv::platform::local_socket;
  namespace fs = std::filesystem;
  // `take` puts something at the socket's path before the daemon starts, and `cause` is the end of
  // the error that must follow.
  struct Case {
    const char* why;
    std::function<void(const fs::path&)> take;
    const char* cause;
  };
  // Declared before the listener that uses it, so it is destroyed after it. It is never run: a
  // listening socket is enough to take the path.
  asio::io_context io;
  std::optional<ls::Listener> other;
  const Case cases[] = {
      {"another daemon listens there without a pid file",
       [&](const fs::path& p) { other.emplace(std::move(*ls::listen(io.get_executor(), p))); },
       "another daemon is already listening there"},
      {"a file", [](const fs::path& p) { std::ofstream(p) << "keep me"; }, "a file that is not a socket is in the way"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "a folder is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    DaemonRig rig;
    const auto socket = *bd::paths::socket_path();
    // Must happen before the start, since the start is what has to stumble over it.
    c.take(socket);
    EXPECT_FALSE(rig.start(raw_options()));
    ASSERT_TRUE(rig.run_result && !*rig.run_result);
    // Comparing the whole text also proves that the path is named only once.
    EXPECT_EQ(rig.run_result->error(), "create named pipe " + socket.string() + ": " + c.cause);
    EXPECT_FALSE(bd::pidfile::read_pid(*bd::paths::pid_path()));
    // symlink_status looks at the entry itself, so even a broken link would count as present.
    EXPECT_TRUE(fs::exists(fs::symlink_status(socket))) << "what was there stays";
    // The listener is closed before its path is removed, and the next case then finds the path
    // free.
    other.reset();
    fs::remove_all(socket);
  }
}

TEST(BleDaemonMethods, HidReports) {
  DaemonRig rig(DeviceMode::Kbm);
  ASSERT_TRUE(rig.start(raw_options()));
  // The daemon runs in kbm mode, but a request can name another mode. The adapter must be
  // subscribed to those characteristics too, or their reports would have nowhere to go.
  rig.gatt->central_subscribe(k::nspro_report_char_uuid(), true);
  rig.gatt->central_subscribe(k::xbox_report_char_uuid(), true);
  // Method and parameters of a request, with the reply as a whole dump or the error as the client
  // sees it, code included.
  struct Case {
    const char* why;
    const char* method;
    json params;
    const char* expected;  // result dump or error text
  };
  // The cases share one daemon, and the report counts after the loop add up what all of them sent.
  // A new case that sends something changes those counts.
  const Case cases[] = {
      {"repeat 0 sends once", "hid.raw", {{"mode", "NSPRO"}, {"report_hex", "0x01 02"}, {"repeat", 0}}, R"({"sent":1})"},
      {"three without pause", "hid.raw", {{"mode", "kbm"}, {"report_hex", "00"}, {"repeat", 3}, {"interval_ms", 0}}, R"({"sent":3})"},
      {"report checked before the mode's text", "hid.raw", {{"mode", "kbm"}, {"report_hex", "abc"}},
       "daemon error -32602: invalid report_hex: odd-length hex string"},
      {"missing mode", "hid.raw", {{"report_hex", "00"}}, "daemon error -32602: missing 'mode' (kbm|nspro|xbox360)"},
      {"unknown mode", "hid.raw", {{"mode", "ps5"}, {"report_hex", "00"}}, "daemon error -32602: unknown device mode: ps5"},
      {"params not an object", "hid.raw", json::array({1}), "daemon error -32602: missing 'mode' (kbm|nspro|xbox360)"},
      {"repeat above its bound", "hid.raw", {{"mode", "kbm"}, {"report_hex", "00"}, {"repeat", 4294967296ULL}},
       "daemon error -32602: 'repeat' must be at most 4294967295"},
      {"repeat far above its bound", "hid.raw", {{"mode", "kbm"}, {"report_hex", "00"}, {"repeat", 1000000000000ULL}},
       "daemon error -32602: 'repeat' must be at most 4294967295"},
      {"empty text", "hid.kbm", {{"text", ""}}, R"({"typed_chars":0})"},
      {"typed text counts characters", "hid.kbm", {{"text", "aé"}, {"interval_ms", 0}}, R"({"typed_chars":2})"},
      {"text above its bound", "hid.kbm", {{"text", std::string(65537, ' ')}, {"interval_ms", 0}},
       "daemon error -32602: 'text' is longer than 65536 bytes"},
      {"mouse button is exact", "hid.kbm", {{"mouse_button", "Left"}}, "daemon error -32602: invalid mouse_button: Left"},
      {"key form", "hid.kbm", {{"keys", {"a"}}, {"mouse_dx", 1000}, {"hold_ms", 0}, {"interval_ms", 0}}, R"({"sent":true})"},
      {"unknown key", "hid.kbm", {{"keys", {"nokey"}}}, "daemon error -32000: invalid frame: unknown key: nokey"},
      {"dpad lower-cased", "hid.nspro", {{"dpad", "UpRight"}, {"hold_ms", 0}}, R"({"sent":true})"},
      {"dpad refused", "hid.nspro", {{"dpad", "North"}}, "daemon error -32602: invalid dpad: north"},
      {"xbox", "hid.xbox", {{"buttons", {"A"}}, {"hold_ms", 0}}, R"({"sent":true})"},
      {"unknown method", "hid.RAW", json(nullptr), "daemon error -32601: unknown method: hid.RAW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = rig.call(c.method, c.params);
    EXPECT_EQ(r ? r->dump() : r.error(), c.expected);
  }
  const auto nspro = rig.adapter->reports_of(DeviceMode::NsPro);
  // The raw report comes first. The lower-cased "upright" adds a press and a neutral release, and
  // the refused "north" adds nothing.
  ASSERT_EQ(nspro.size(), 3u) << "one raw report, then a press and its neutral release";
  EXPECT_EQ(nspro[0], (Bytes{1, 2}));
  // The hat is the third byte.
  EXPECT_EQ(nspro[1][2], 1) << "up-right is hat 1";
  EXPECT_EQ(nspro[2], hex("0000088080808000"));
  const auto kbm = rig.adapter->reports_of(DeviceMode::Kbm);
  // The raw reports have the indexes 0 to 2, the typed character 3 and 4, the key form 5 and 6.
  // The text "aé" counts as two characters in the reply, but only one of them leads to reports.
  ASSERT_EQ(kbm.size(), 3u + 2u + 2u) << "three raw, one typed character (press, release), one key press and release";
  // Report 5 is the press of the key form. A dx of 1000 does not fit its signed byte and is held
  // at 127 instead of wrapping round.
  EXPECT_EQ(kbm[5][1], 127) << "mouse dx saturates";
  // The press of the button and its release.
  EXPECT_EQ(rig.adapter->reports_of(DeviceMode::Xbox360).size(), 2u);
  rig.stop();
}

TEST(BleDaemonMethods, GamepadMethods) {
  DaemonRig rig(DeviceMode::Kbm);
  ASSERT_TRUE(rig.start(raw_options()));
  rig.gatt->central_subscribe(k::nspro_report_char_uuid(), true);
  // A duration of 0 keeps the step from waiting.
  const json press = {{"type", "press"}, {"button", "A"}, {"duration_ms", 0}};
  // Without a mode the daemon's own one applies, and kbm is no gamepad, so the plan is refused
  // before a step runs.
  auto kbm = rig.call("gamepad.batch", json{{"steps", {press}}});
  EXPECT_EQ(error_of(kbm), "daemon error -32602: current daemon mode is kbm; pass mode nspro|xbox360");
  // "switch" passes as a name of the mode, so the error is about the missing steps and not about
  // the mode.
  auto empty = rig.call("gamepad.batch", json{{"mode", "switch"}});
  EXPECT_EQ(error_of(empty), "daemon error -32602: macro plan has no steps");
  // A dry run returns the frames it would send. That it sent none shows further down, where the
  // adapter holds just one report.
  auto dry = rig.call("gamepad.release_all", json{{"mode", "xbox"}, {"dry_run", true}});
  ASSERT_TRUE(dry) << dry.error();
  EXPECT_EQ((*dry)["frames"][0]["release"], true);
  EXPECT_EQ((*dry)["frames"][0]["mode"], "xbox360");
  auto status = rig.call("gamepad.status");
  ASSERT_TRUE(status);
  // Null, because the daemon's mode is kbm.
  EXPECT_EQ((*status)["gamepad_mode"], nullptr);
  // The name is taken in any case and with a hyphen. This is the one call here that really sends.
  auto sent = rig.call("gamepad.release_all", json{{"mode", "Switch-Pro"}});
  EXPECT_EQ(error_of(sent), R"(ok: {"frames":1,"sent":true})");
  EXPECT_EQ(rig.adapter->reports_of(DeviceMode::NsPro).size(), 1u);
  rig.stop();
}

TEST(BleDaemonMethods, ModeSwitchWaitsForTheAdaptersAck) {
  // Two bonds, both stored with mode 1, and only the second belongs to the daemon's device. A
  // switch must change that one and leave the first alone.
  DaemonRig::write_bonds({DaemonRig::bond("1111111111111111", 1), DaemonRig::bond("0A00FF0102030405", 1)});
  DaemonRig rig(DeviceMode::Kbm);
  ASSERT_TRUE(rig.start({.local_name = "x", .device_id = "0a00ff0102030405"}));
  // Refused: an error, nothing recorded.
  rig.adapter->faults().reject_device_type = true;
  auto refused = rig.call("peripheral.set_mode", json{{"mode", "xbox360"}});
  // The adapter's status goes into the error text, so the client can tell a refusal from a silent
  // adapter.
  EXPECT_EQ(error_of(refused), "daemon error -32000: device type write rejected (status=1)");
  // A refused switch must leave the recorded mode as it was, or later reports would go to a
  // characteristic the adapter does not use.
  EXPECT_EQ((*rig.call("gamepad.status"))["device_mode"], "kbm");
  // No answer: a timeout error, nothing recorded.
  rig.adapter->faults().reject_device_type = false;
  // Applies to one reply only, so the third attempt below is answered again.
  rig.adapter->faults().drop_replies = 1;
  // The short limit keeps the test quick and comes back in the error text.
  auto late = rig.call("peripheral.set_mode", json{{"mode", "xbox360"}, {"timeout_ms", 50}});
  EXPECT_EQ(error_of(late), "daemon error -32000: timeout waiting for DEVICE_TYPE_WRITE_ACK after 50ms");
  ASSERT_EQ(DaemonRig::read_bonds().size(), 2u);
  // The bond on disk must stay at mode 1 after both failures; it changes only after an accepted
  // answer.
  EXPECT_EQ(DaemonRig::read_bonds()[1].deviceType, 1);
  // Accepted: state and the matching bond change; the other bond stays.
  auto ok = rig.call("peripheral.set_mode", json{{"mode", "XBOX360"}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->dump(),
            R"({"bond_persisted":true,"mode":"xbox360","note":"Ondrel will reboot; wait ~20s before sending HID on the new mode","rebooting":true})");
  const auto frames = rig.adapter->info_frames();
  // The frame 03 01 03 is type 3, one payload byte, mode 3. The refused, the unanswered and the
  // accepted attempt sent it once, so nothing is retried on a timeout.
  EXPECT_EQ(std::count(frames.begin(), frames.end(), hex("030103")), 3) << "one frame per attempt";
  EXPECT_EQ((*rig.call("gamepad.status"))["gamepad_mode"], "xbox360");
  // Read again from the store, to see what was written and not just what the reply claims.
  const auto bonds = DaemonRig::read_bonds();
  ASSERT_EQ(bonds.size(), 2u);
  EXPECT_EQ(bonds[0].deviceType, 1);
  EXPECT_EQ(bonds[1].deviceType, 3);
  // The adapter asks for its reboot after the switch, so it needs time to do so before its mode
  // and the ack count are read.
  rig.settle();
  EXPECT_EQ(rig.adapter->mode(), DeviceMode::Xbox360);
  EXPECT_EQ(rig.adapter->reboot_acks(), 1) << "the adapter's REBOOT_REQ after the switch is approved";
  rig.stop();
  std::filesystem::remove(zv::ble::storage::bonds::bond_file_path());
}

TEST(BleDaemonMethods, RawInfoAndDfuFrames) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  // Every case is one ondrel.send_info request, with its reply and the bytes that must reach the
  // adapter.
  struct Case {
    const char* why;
    json params;
    const char* expected;
    const char* frame;  // what the adapter receives; empty: nothing
  };
  // A frame is type, payload length and payload, so type 0a with the bytes 01 02 becomes 0a 02 01
  // 02, and "bytes" counts all 4. As text the type is hexadecimal: "10" is sent as 10 hex, not as
  // ten. The 512 digits of the last case are 256 bytes, one more than the length byte can hold.
  const Case cases[] = {
      {"type 255 without payload", {{"type", 255}}, R"(ok: {"bytes":2,"sent":true})", "ff00"},
      {"hex type text", {{"type", "0X0a"}, {"payload_hex", "0x01 02"}}, R"(ok: {"bytes":4,"sent":true})", "0a020102"},
      {"type text is hexadecimal", {{"type", "10"}}, R"(ok: {"bytes":2,"sent":true})", "1000"},
      {"type 256", {{"type", 256}}, "daemon error -32602: 'type' must be a byte (0..255)", ""},
      {"type -1", {{"type", -1}}, "daemon error -32602: 'type' must be a byte (0..255)", ""},
      {"type 1.5", {{"type", 1.5}}, "daemon error -32602: 'type' must be a byte (0..255)", ""},
      {"payload too long", {{"type", 1}, {"payload_hex", std::string(512, 'a')}},
       "daemon error -32000: build packet: invalid frame: payload too long: 256", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Taken before the call, so a refused request can be shown to have sent nothing.
    const auto before = rig.adapter->info_frames().size();
    EXPECT_EQ(error_of(rig.call("ondrel.send_info", c.params)), c.expected);
    const auto frames = rig.adapter->info_frames();
    if (*c.frame) {
      ASSERT_EQ(frames.size(), before + 1);
      EXPECT_EQ(zv::core::hex::encode(frames.back()), c.frame);
    } else {
      EXPECT_EQ(frames.size(), before);
    }
  }
  EXPECT_EQ(error_of(rig.call("ondrel.send_dfu")), R"(ok: {"sent":true,"type":"0x06"})");
  // The frame has no payload, but its length byte is still sent as 0.
  EXPECT_EQ(rig.adapter->info_frames().back(), (Bytes{0x06, 0x00}));
  rig.stop();
}

TEST(BleDaemonMethods, Jc2Requests) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  // The word is taken in upper case too, and the reply names the action in lower case.
  auto status = rig.call("peripheral.jc2", json{{"sub", "STATUS"}});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["action"], "status");
  EXPECT_EQ((*status)["label"], "");
  EXPECT_EQ((*status)["detail"]["state_name"], "BOTH_CONNECTED");
  // The same value as in the decoder test above: the byte c4 read as a signed number.
  EXPECT_EQ((*status)["detail"]["left_rssi"], -60);

  auto family = rig.call("peripheral.jc2", json{{"sub", "family"}});
  ASSERT_TRUE(family) << family.error();
  EXPECT_EQ((*family)["family"]["left_name"], "original_path");
  EXPECT_EQ((*family)["family"]["right"], "third_party");

  // A foreign ACK before the real one is skipped; a refusal is a reply with ok false.
  rig.adapter->faults().foreign_acks = 1;
  // Both faults hit the same request: the foreign ack comes first and must be passed over, and the
  // refusal is then its real answer.
  rig.adapter->faults().refuse_jc2 = 1;
  auto left = rig.call("peripheral.jc2", json{{"sub", "left"}, {"args", {"on"}}});
  ASSERT_TRUE(left) << left.error();
  // The refusal arrives as a normal reply with ok false and status 5, and the state byte 02 still
  // comes along. Edits of the v7 table report a refusal as an error instead.
  EXPECT_EQ(left->dump(), R"({"action":"activate","label":"left","ok":false,"payload_hex":"02","state":2,"state_name":"ONE_SCANNING","status":5,"sub":1})");
  // The parameter the adapter received last for sub-command 1.
  EXPECT_EQ(rig.adapter->jc2().last_params(1), (Bytes{1}));

  // One lost reply, which the 30 ms limit of the next call turns into a timeout.
  rig.adapter->faults().drop_replies = 1;
  auto timeout = rig.call("peripheral.jc2", json{{"sub", "stop-scan"}, {"timeout_ms", 30}});
  EXPECT_EQ(error_of(timeout), "daemon error -32000: timeout waiting for JC2 ACK (sub=0x05) after 30ms");
  // Each word has its own bound: the family query is given as long as the mapping words, more
  // than the query's own bound, and `both off` longer than `deactivate`, which sends the same.
  struct Bound {
    // A word whose request gets no answer, with the time limit its error must name. No timeout_ms
    // is passed, so the default of the word applies.
    const char* sub;
    std::vector<std::string> args;
    const char* error;
  };
  const Bound bounds[] = {
      {"family", {}, "timeout waiting for JC2 ACK (sub=0x13) after 3000ms"},
      {"both", {"off"}, "timeout waiting for JC2 ACK (sub=0x00) after 3000ms"},
      {"deactivate", {}, "timeout waiting for JC2 ACK (sub=0x00) after 1000ms"},
  };
  // The limits really run out here, so the three cases take about 3 + 3 + 1 = 7 seconds.
  for (const auto& b : bounds) {
    SCOPED_TRACE(b.sub);
    rig.adapter->faults().drop_replies = 1;
    EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", b.sub}, {"args", b.args}})),
              std::string("daemon error -32000: ") + b.error);
  }

  // One entry of the wrong type spoils the whole list, even next to a valid string.
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "status"}, {"args", json::array({1, "x"})}})),
            "daemon error -32602: 'args' entries must be strings");
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "status"}, {"args", "x"}})),
            "daemon error -32602: 'args' must be an array of strings");

  // The old mapping record has sub-commands of its own, apart from the v7 table; reading it is
  // number 7.
  auto legacy = rig.call("peripheral.jc2", json{{"sub", "read-mapping"}});
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ((*legacy)["sub"], 7);
  EXPECT_TRUE((*legacy)["mapping"].is_object());

  // The legacy record patched and written, then read back; its checksum is recomputed.
  auto patched = rig.call("peripheral.jc2", json{{"sub", "set-mapping"}, {"args", {"version=+2", "--field", "checksum=0"}}});
  ASSERT_TRUE(patched) << patched.error();
  // "version=+2" is taken with its plus sign and without --field in front, so both spellings of a
  // patch field work in one request.
  EXPECT_EQ((*patched)["mapping"]["version"], 2);
  // The patch asked for checksum 0, but the daemon works it out from the patched record, so the
  // given value must not survive.
  EXPECT_NE((*patched)["checksum"], "0x00");
  // The version is the first byte of the record the adapter now holds, which shows that the write
  // arrived.
  EXPECT_EQ(rig.adapter->jc2().legacy_mapping()[0], 2);
  // Words that other edits know are refused here by name. Without any field there is nothing to
  // write, and that is an error too, not an empty success.
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "set-mapping"}, {"args", {"--readback"}}})),
            "daemon error -32602: unknown set-mapping argument: --readback");
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "set-mapping"}})),
            "daemon error -32602: no mapping patch fields supplied");
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "write-mapping"}})), "daemon error -32602: missing mapping file path");
  rig.stop();
}

// Compares action, label and sub-command of the reply in one text, so a mix-up between similar
// words shows. The same link switch is called activate, deactivate or disconnect, depending on the
// side and on "on" or "off".
TEST(BleDaemonMethods, Jc2RepliesNameWhatWasAsked) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  // The label keeps the words as the client typed them where a side was named, while the action is
  // always the daemon's own name.
  struct Case {
    const char* why;
    const char* sub;
    std::vector<std::string> args;
    const char* expected;  // "action|label|sub"
  };
  // "both off" sends sub-command 0 and "right off" sends 4, which is why their actions differ.
  // "--side" without a value falls back to both, and "--side=Both" keeps its capital letter in the
  // label. For imu the switch is normalised to "off" and the side to "left".
  const Case cases[] = {
      {"a link switch is named by its request", "BOTH", {"OFF"}, "deactivate|both|0"},
      {"left on activates", "left", {"on"}, "activate|left|1"},
      {"right off disconnects", "right", {"off"}, "disconnect|right|4"},
      {"the activation side as typed", "activate", {"Left"}, "activate|Left|1"},
      {"activate defaults to both", "activate", {"--side"}, "activate|both|1"},
      {"the disconnect side as typed", "disconnect", {"--side=Both"}, "disconnect|Both|4"},
      {"passthrough defaults on", "passthrough", {}, "passthrough|on|9"},
      {"the imu switch and side", "imu", {"Disable", "--LEFT"}, "imu|off left|12"},
      {"the rumble effect and side", "rumble", {"long", "--side", "left"}, "rumble|long left|10"},
      {"the rumble defaults", "rumble", {}, "rumble|short both|10"},
      {"words without arguments have no label", "stop-scan", {}, "stop-scan||5"},
      {"detail is named apart from status", "detail", {}, "detail||3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = rig.call("peripheral.jc2", json{{"sub", c.sub}, {"args", c.args}});
    ASSERT_TRUE(r) << r.error();
    // An empty label leaves two bars side by side, as in "stop-scan||5".
    EXPECT_EQ(fmt::format("{}|{}|{}", (*r)["action"].get<std::string>(), (*r)["label"].get<std::string>(),
                          (*r)["sub"].get<int>()),
              c.expected);
    // Of the sub-commands listed here only 3, the detail query, answers without a link state.
    EXPECT_EQ(r->contains("state"), (*r)["sub"] != 3) << "only the queries' answers carry no link state";
  }
  // A refused word is the reader's text, the daemon's own.
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "imu"}, {"args", {"on", "--side", "left"}}})),
            "daemon error -32602: unknown JC2 IMU argument: --side");
  rig.stop();
}

TEST(BleDaemonMethods, Jc2UsageErrorsComeWithoutAPeripheral) {
  // No peripheral is ever set in this state. What is refused here is refused from the words alone.
  bd::state::DaemonState st({.local_name = "x"});
  // The state lives on the stack, so the deleter does nothing; deleting it would free memory that
  // was never allocated. The pointer must not outlive this function.
  auto shared = std::shared_ptr<bd::state::DaemonState>(&st, [](auto*) {});
  asio::io_context io;
  // Null parameters count as a request without a word and give the usage text.
  auto usage = zv::core::run_to_end(io, bd::methods::handle_jc2(shared, json(nullptr)));
  ASSERT_FALSE(usage);
  EXPECT_EQ(usage.error().message,
            "usage: jc2 <left|right|both on|off|activate [side]|deactivate|status|detail|family|stop-scan|resume-scan|"
            "disconnect <side>|passthrough <on|off>|imu <on|off> [--left|--right|--both]|rumble [short|long|stop] "
            "[--side left|right|both]|read-mapping|write-mapping <path>|set-mapping --field k=v>");
  EXPECT_EQ(usage.error().code, -32602);
  auto unknown = zv::core::run_to_end(io, bd::methods::handle_jc2(shared, json{{"sub", "Monitor"}}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, usage.error().message) << "the session's local words are unknown here";
  // "status" is a valid word, so reading it succeeds and only then the missing peripheral matters.
  // The two calls before show the order: words first, peripheral second.
  auto no_peripheral = zv::core::run_to_end(io, bd::methods::handle_jc2(shared, json{{"sub", "status"}}));
  ASSERT_FALSE(no_peripheral);
  EXPECT_EQ(no_peripheral.error().message, "peripheral is not running (daemon started without --device-id?)");
}

TEST(BleDaemonMethods, TableEditsOfTwoClientsLoseNothing) {
  // The small chunk size makes the adapter take the table in several pieces, which gives two edits
  // more room to get in each other's way.
  DaemonRig rig(DeviceMode::Kbm, {.v7_max_chunk = 40});
  ASSERT_TRUE(rig.start(raw_options()));
  auto& tables = rig.adapter->jc2().tables();
  auto t = tables.table();
  // Both switches start at 0, so that each edit has something to change and a lost one is visible
  // afterwards.
  t.left_imu_enabled = 0;
  t.right_stick_enabled = 0;
  tables.set_table(t);
  rig.adapter->faults().reply_delay = std::chrono::milliseconds(2);
  // Two connections edit at once; each reads, changes one switch and writes the table back.
  auto both = [&]() -> asio::awaitable<std::pair<std::expected<json, std::string>, std::expected<json, std::string>>> {
    using namespace asio::experimental::awaitable_operators;
    // Each call reads the table, sets its one switch and writes the whole table back. If both read
    // before either wrote, the second write would put the first switch back to 0.
    auto a = bd::client::call("peripheral.jc2", json{{"sub", "enable"}, {"args", {"left-imu"}}}, std::chrono::seconds(10));
    auto b = bd::client::call("peripheral.jc2", json{{"sub", "enable"}, {"args", {"right-stick"}}}, std::chrono::seconds(10));
    // Runs both calls at the same time and waits for both. Awaiting them in turn would hide the
    // conflict this test is about.
    auto [ra, rb] = co_await (std::move(a) && std::move(b));
    co_return std::make_pair(std::move(ra), std::move(rb));
  };
  auto [a, b] = rig.drive(both());
  EXPECT_EQ(error_of(a), R"(ok: {"action":"enable","ok":true,"source":"left-imu"})");
  EXPECT_EQ(error_of(b), R"(ok: {"action":"enable","ok":true,"source":"right-stick"})");
  const auto after = tables.table();
  EXPECT_EQ(after.left_imu_enabled, 1);
  EXPECT_EQ(after.right_stick_enabled, 1);
  // One commit for each edit: neither was dropped, merged or sent twice.
  EXPECT_EQ(tables.commits(), 2);
  EXPECT_LE(tables.largest_write_chunk(), 40u) << "writes keep to the adapter's max_chunk";

  // The delay has done its work and would only slow down what follows.
  rig.adapter->faults().reply_delay = std::chrono::milliseconds(0);
  // The priority is taken in any case, and first-active is stored as 2. With --readback the reply
  // holds the table read again after the write.
  auto readback = rig.call("peripheral.jc2", json{{"sub", "imu-priority"}, {"args", {"First-Active", "--readback"}}});
  ASSERT_TRUE(readback) << readback.error();
  EXPECT_EQ((*readback)["action"], "imu_priority_readback");
  EXPECT_EQ((*readback)["mapping"]["imu_priority"], 2);
  // Names of source switches must match exactly, unlike the priority words. The wrong priority
  // below comes back in lower case in its error.
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "enable"}, {"args", {"Left-IMU"}}})),
            "daemon error -32602: unknown source switch 'Left-IMU'");
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "imu-priority"}, {"args", {"Sideways"}}})),
            "daemon error -32602: invalid IMU priority 'sideways'. Use right, left, first-active, or none.");
  // A refused step ends the edit before anything is written.
  const int commits = tables.commits();
  // The next request of the adapter exchange is refused. For an edit that is the v7 info query,
  // which comes before any read or write of the table.
  rig.adapter->faults().refuse_jc2 = 1;
  EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "disable"}, {"args", {"left-imu"}}})),
            "daemon error -32000: JC2 MAPPING_V7_INFO failed, status=0x05");
  // The count is the one taken before the refused call, so a write that started anyway would show.
  EXPECT_EQ(tables.commits(), commits);
  rig.stop();
}

TEST(BleDaemonMethods, MappingCommands) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  // Passes the words of a mapping command as a client would, with the subcommand as the first of
  // them.
  auto mapping = [&](std::vector<std::string> words) {
    return rig.call("peripheral.jc2", json{{"sub", "mapping"}, {"args", words}});
  };
  auto& tables = rig.adapter->jc2().tables();
  const auto entries = tables.table().entries.size();

  // "show" is another name for reading the table, and the extra word after it is not looked at.
  auto get = mapping({"show", "ignored"});
  ASSERT_TRUE(get) << get.error();
  EXPECT_EQ((*get)["action"], "mapping_get");
  EXPECT_EQ((*get)["schema"], "v0.07");

  // An option and its value may be two words or one with an equals sign. The deadzone 3 lies under
  // the lower limit and is raised to 5 rather than refused.
  auto set = mapping({"set", "--stick-deadzone", "3", "--left-stick=off", "--readback"});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ((*set)["action"], "mapping_set_readback");
  EXPECT_EQ(tables.table().stick_deadzone_pct, 5) << "clamped to 5..90";
  EXPECT_EQ(tables.table().left_stick_enabled, 0);

  // Names target, source and action in full. The button command below makes the same binding from
  // just the source and the action.
  auto bind = mapping({"bind", "--target", "kbm", "--source", "right.a", "--to", "key:space"});
  ASSERT_TRUE(bind) << bind.error();
  EXPECT_EQ(bind->dump(), R"({"action":"mapping_bind","ok":true})");
  const auto after_bind = tables.table().entries.size();
  auto button = rig.call("peripheral.jc2", json{{"sub", "button"}, {"args", {"right.a", "key:space"}}});
  ASSERT_TRUE(button) << button.error();
  EXPECT_EQ((*button)["action"], "button");
  EXPECT_EQ(tables.table().entries.size(), after_bind) << "the same key replaces its entry";
  // At least as many as before: one more if the binding is new, the same number if the default
  // table already had that key.
  EXPECT_GE(after_bind, entries);

  const auto file = (home.path() / "maps" / "table.json").string();
  ASSERT_TRUE(mapping({"export", file}));
  // Right after an export the file and the adapter's table must not differ. The path may come with
  // --file or as a bare word.
  auto diff = mapping({"diff", "--file", file});
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_EQ((*diff)["result"], "same");
  // --dry-run changes the action's name in the reply, so a client can see that nothing was
  // written.
  auto dry = mapping({"import", file, "--dry-run", "--merge"});
  ASSERT_TRUE(dry) << dry.error();
  EXPECT_EQ((*dry)["action"], "mapping_import_dry_run");
  auto valid = mapping({"validate", file});
  ASSERT_TRUE(valid) << valid.error();

  // The words of a mapping command that must be refused, with the error text that follows the code
  // -32602.
  struct Case {
    const char* why;
    std::vector<std::string> words;
    const char* error;
  };
  // Values are read in order and before missing options are looked for: "--scale 40000" alone is
  // refused for its number and not for the missing target, and "yes" passes so that "nah" is the
  // word reported. The mask 0x1FFFFFFFF has 33 bits set, one more than fit in 32. An empty
  // deadzone after the equals sign counts as a given value and not as a missing one.
  const Case cases[] = {
      {"unknown subcommand", {"frob"}, "unknown jc2 mapping subcommand 'frob'"},
      {"preset name", {"preset", "factory"}, "unknown mapping preset 'factory'; valid preset: default"},
      {"empty deadzone", {"set", "--stick-deadzone="}, "invalid stick-deadzone '': cannot parse integer from empty string"},
      {"switch word", {"set", "--left-stick", "maybe"}, "invalid left-stick value 'maybe'. Use on or off."},
      {"mask too large", {"set", "--left-buttons", "0x1FFFFFFFF"}, "invalid mask '0x1FFFFFFFF': number too large to fit in target type"},
      // One reader of the mask for every front end: a sign without digits is an invalid digit.
      {"mask of a sign alone", {"set", "--right-buttons", "0x+"}, "invalid mask '0x+': invalid digit found in string"},
      {"yes is a switch word here", {"set", "--left-imu", "yes", "--right-stick", "nah"},
       "invalid right-stick value 'nah'. Use on or off."},
      {"bind without --to", {"bind", "--target", "kbm", "--source", "right.a"},
       "usage: jc2 mapping bind --target <kbm|nspro|xbox360> --source <source> --to <target> [--sensitivity <n>|--scale <n>] "
       "[--deadzone <n>] [--value <n>] [--threshold <n>]"},
      {"scale too large", {"bind", "--scale", "40000"}, "invalid scale: number too large to fit in target type"},
      {"diff refuses --dry-run", {"diff", file, "--dry-run"}, "unknown file option: --dry-run"},
      {"two paths", {"export", "a.json", "b.json"}, "unknown file option: b.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(error_of(mapping(c.words)), std::string("daemon error -32602: ") + c.error);
  }
  // Every option scan takes --json and looks no further: the reply is JSON anyway.
  auto preset = mapping({"preset", "--json", "--dry-run"});
  // The preset without a name is the default one, and with --dry-run it is not written.
  ASSERT_TRUE(preset) << preset.error();
  EXPECT_EQ((*preset)["action"], "mapping_preset_dry_run");
  // Reset takes the file option without using it: no file "x" exists, and the call still succeeds.
  auto reset = mapping({"reset", "--file", "x", "--readback"});
  ASSERT_TRUE(reset) << reset.error();
  EXPECT_EQ((*reset)["action"], "mapping_reset_readback");
  // Compared with the template itself and not with a number, so a change of the defaults does not
  // break the test.
  EXPECT_EQ(tables.table().stick_deadzone_pct, V7Default().stick_deadzone_pct);
  rig.stop();
}

// An export replaces the file a client names whole: a disk that fills up during the write
// leaves the old file as it was, a file the user made private stays private, and a new file
// is no more open than a plain create with 0644 makes it, whatever the umask.
TEST(BleDaemonMethods, ExportsReplaceTheFileWhole) {
  // One daemon serves both kinds of export, and both must keep the same promises about the file.
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  // The request of an export: its method, `sub` and the words before the path.
  using Export = std::tuple<const char*, const char*, std::vector<std::string>>;
  const Export exports[] = {{"peripheral.jc2", "mapping", {"export"}}, {"peripheral.macro", "export", {"--file"}}};
  const auto dir = home.path() / "exports";
  std::filesystem::create_directories(dir);
  for (const auto& [method, sub, before] : exports) {
    SCOPED_TRACE(method);
    auto run = [&](const std::filesystem::path& file) {
      auto words = before;
      words.push_back(file.string());
      return rig.call(method, json{{"sub", sub}, {"args", words}});
    };
    {
      SCOPED_TRACE("the disk fills up");
      const auto file = dir / "full.json";
      std::ofstream(file) << "precious";
      std::expected<json, std::string> r;
      {
        // Lets no file grow past 64 bytes, so the export's write fails midway as on a full disk.
        // The block ends the limit before the test goes on to read and write files of its own.
        zv::testkit::FileSizeLimit full(64);
        r = run(file);
      }
      EXPECT_FALSE(r) << r->dump();
      std::ifstream in(file);
      // An export that wrote straight into the file would have cut the old text off before it
      // failed.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious") << "the old file is kept";
    }
    {
      SCOPED_TRACE("a private file");
      const auto file = dir / "private.json";
      std::ofstream(file) << "old";
      ::chmod(file.c_str(), 0600);
      ASSERT_TRUE(run(file));
      // The file gets new content but keeps its mode 0600. A replacement made with the default
      // mode would have opened it to other users.
      EXPECT_EQ(zv::testkit::file_mode(file.c_str()), 0600u);
    }
    {
      SCOPED_TRACE("a new file under umask 000");
      const auto file = dir / "new.json";
      std::filesystem::remove(file);
      std::expected<json, std::string> r;
      {
        // With an umask of 0 nothing is masked away, so the mode seen below is exactly the one the
        // daemon asked for.
        zv::testkit::Umask open(0);
        r = run(file);
      }
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(zv::testkit::file_mode(file.c_str()), 0644u);
    }
    // Runs after the failed export as well, so a temporary file left behind by the failure would
    // be found here.
    for (const auto& left : std::filesystem::directory_iterator(dir))
      EXPECT_EQ(left.path().filename().string().find(".tmp"), std::string::npos) << left.path();
  }
  rig.stop();
}

// Covers the macro commands against one adapter, in order: the file exported at the start is what
// the later diff, import and apply use, and the commit counts build on one another.
TEST(BleDaemonMethods, MacroTransfers) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  auto& macros = rig.adapter->macros();
  auto list = rig.call("peripheral.macro", json{{"sub", "LIST"}});
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ((*list)["action"], "macro_list");
  EXPECT_EQ((*list)["trigger_count"], 0);
  // The block has this length although it holds no trigger.
  EXPECT_EQ((*list)["macro"]["total_len"], 416);

  const auto file = (home.path() / "out" / "m.json").string();
  auto exported = rig.call("peripheral.macro", json{{"sub", "export"}, {"args", {"--file", file}}});
  // The reply names the file exactly as the client gave it.
  EXPECT_EQ(error_of(exported), R"(ok: {"action":"macro_export","file":")" + file + R"(","ok":true})");
  auto same = rig.call("peripheral.macro", json{{"sub", "diff"}, {"args", {file}}});
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ((*same)["result"], "same");

  auto imported = rig.call("peripheral.macro", json{{"sub", "import"}, {"args", {"--file=" + file, "--readback"}}});
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ((*imported)["action"], "macro_import_readback");
  // One commit for the import. The list, the export and the diff before it only read.
  EXPECT_EQ(macros.commits(), 1);

  // Refuses a single commit, so the reset after it goes through again.
  macros.refuse_commit = 1;
  EXPECT_EQ(error_of(rig.call("peripheral.macro", json{{"sub", "apply"}, {"args", {file}}})),
            "daemon error -32000: target_not_implemented: v0.12 firmware executes KBM macros only");
  // The refused commit is not counted, so the adapter keeps what the import wrote.
  EXPECT_EQ(macros.commits(), 1);
  EXPECT_EQ(error_of(rig.call("peripheral.macro", json{{"sub", "reset"}})), R"(ok: {"action":"macro_reset","ok":true})");
  EXPECT_EQ(error_of(rig.call("peripheral.macro", json{{"sub", "nope"}})), "daemon error -32602: unknown macro subcommand 'nope'");
  // An export needs a place to write to, so a missing path is an error of the parameters and
  // nothing is asked of the adapter's user.
  EXPECT_EQ(error_of(rig.call("peripheral.macro", json{{"sub", "export"}})), "daemon error -32602: missing --file <path>");
  rig.adapter->faults().drop_replies = 1;
  // 0x20 is the first macro request of a read, so the lost reply ends the command at its very
  // first step.
  EXPECT_EQ(error_of(rig.call("peripheral.macro", json{{"sub", "get"}, {"timeout_ms", 40}})),
            "daemon error -32000: timeout waiting for Ondrel macro ACK (sub=0x20) after 40ms");
  rig.stop();
}

TEST(BleDaemonMethods, MacroSetLanguageAndMerge) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  auto set = [&](std::vector<std::string> args) { return rig.call("peripheral.macro", json{{"sub", "set"}, {"args", args}}); };
  // A dry run shows the compiled macro without storing it, so the steps of the language can be
  // checked on the reply alone.
  auto dry = set({"jump", "--trigger", "key:space", "--tap", "key:space", "--dry-run"});
  ASSERT_TRUE(dry) << dry.error();
  EXPECT_EQ((*dry)["action"], "macro_set_dry_run");
  const auto& trigger = (*dry)["macro"]["triggers"][0];
  // 44 is the USB HID usage of the space bar. One tap gives two frames: the first holds the key,
  // the second ends the tap.
  EXPECT_EQ(trigger["trigger_id"], 44);
  EXPECT_EQ(trigger["frame_count"], 2);
  EXPECT_EQ((*dry)["frame_count"], 2);
  EXPECT_EQ((*dry)["macro"]["frames"][0]["keys"][0], 44);
  EXPECT_EQ((*dry)["macro"]["frames"][1]["flags"], 3);

  // The arguments of a "macro set" that must be refused, with the error text that follows the code
  // -32602.
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* error;
  };
  // The limits are tried just past their edge or clearly over it: 101 for a percentage that ends
  // at 100, and 70000 for a time of 16 bits that ends at 65535. A name is needed in front of the
  // options, so arguments that begin with --trigger give the usage line. Unknown words are quoted
  // back, and an action keeps the capital letters it was typed with.
  const Case cases[] = {
      {"tap-ms above 16 bits", {"m", "--trigger", "key:a", "--tap", "a", "--tap-ms=70000"}, "--tap-ms must be an integer"},
      {"threshold on a key", {"m", "--trigger", "key:f1", "--tap", "a", "--threshold", "40"},
       "--threshold only applies to Xbox LT/RT trigger sources"},
      {"deadzone on a key", {"m", "--trigger", "key:f1", "--tap", "a", "--deadzone", "20"},
       "--deadzone only applies to stick-direction triggers"},
      {"empty key name", {"m", "--trigger", "key:a", "--tap", "key:"}, "unknown KBM key ''"},
      {"pad action for kbm", {"m", "--trigger", "key:a", "--tap", "xbox.button:a"},
       "KBM macro target only accepts key.*, mouse.*, or mod.* actions"},
      {"stick percent", {"m", "--trigger", "key:a", "--target", "nspro", "--tap", "nspro.stick:left.up=101"},
       "stick percent must be in the range 0..100"},
      {"stick text of one part", {"m", "--trigger", "key:a", "--target", "nspro", "--tap", "nspro.stick:up"},
       "invalid NSPro stick action 'up'; expected <left|right>.<up|down|left|right>"},
      {"xbox trigger name", {"m", "--trigger", "key:a", "--target", "xbox", "--tap", "xbox.trigger:r"}, "unknown Xbox trigger 'r'"},
      {"action quoted as given", {"m", "--trigger", "key:a", "--target", "xbox", "--tap", "Xbox.Unknown:x"},
       "unknown Xbox macro action 'Xbox.Unknown:x'"},
      {"unknown target", {"m", "--trigger", "key:a", "--tap", "a", "--target", "gamepad"},
       "unknown macro target 'gamepad' (expected kbm|nspro|xbox360)"},
      {"unknown activator", {"m", "--trigger", "key:a", "--tap", "a", "--on", "tap"}, "unknown macro activator 'tap'"},
      {"trigger without value", {"m", "--tap", "a", "--trigger"}, "missing value after --trigger"},
      {"no name", {"--trigger", "key:a"}, "usage: macro set <name> --trigger <native> --tap <native>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(error_of(set(c.args)), std::string("daemon error -32602: ") + c.error);
  }

  // Two macros, then the first again: it replaces its own entry and keeps the other.
  ASSERT_TRUE(set({"jump", "--trigger", "key:space", "--tap", "key:space"}));
  // Two taps in one macro, three frames in all, as the first frame of the macro after it shows
  // below.
  ASSERT_TRUE(set({"duck", "--trigger", "mod:left_shift", "--tap", "key:c", "--tap", "key:d"}));
  // The same name with another key. It must replace the first jump, so two triggers remain and not
  // three.
  auto again = set({"jump", "--trigger", "key:j", "--tap", "key:j", "--readback"});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ((*again)["action"], "macro_set_readback");
  EXPECT_EQ((*again)["trigger_count"], 2);
  // 13 is the USB HID usage of the J key, so this is the new version and not the old one with the
  // space bar.
  EXPECT_EQ((*again)["macro"]["triggers"][1]["trigger_id"], 13) << "the new jump comes after duck";
  EXPECT_EQ((*again)["macro"]["triggers"][0]["first_frame"], 0);
  // The frames are laid out without gaps: duck has 0 to 2, and jump starts at 3 instead of at the
  // place its old version had.
  EXPECT_EQ((*again)["macro"]["triggers"][1]["first_frame"], 3);
  // A set whose read of the adapter's macros fails writes nothing.
  const int commits = rig.adapter->macros().commits();
  // A set reads the adapter's macros first to merge the new one in. Going on without that read
  // would wipe out the two already there.
  rig.adapter->faults().drop_replies = 1;
  auto lost = rig.call("peripheral.macro", json{{"sub", "set"}, {"args", {"x", "--trigger", "key:x", "--tap", "x"}}, {"timeout_ms", 40}});
  EXPECT_EQ(error_of(lost), "daemon error -32000: timeout waiting for Ondrel macro ACK (sub=0x20) after 40ms");
  EXPECT_EQ(rig.adapter->macros().commits(), commits);
  // Both macros are still stored, so the failed set took nothing away.
  EXPECT_EQ(rig.adapter->macros().config().triggers.size(), 2u);
  rig.stop();
}

// Goes through the answers of the detection: an empty result for no daemon, and an error for signs
// of a daemon that cannot be used. The order of the steps matters, as the pid file written for one
// case is still there for the next.
TEST(BleDaemonClient, DetectionAndErrors) {
  ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
  asio::io_context io;
  // No pid file, no socket: no daemon, and no error.
  auto none = zv::core::run_to_end(io, bd::client::connect());
  ASSERT_TRUE(none);
  // The call succeeded and its result is empty. The two checks keep "no daemon" apart from
  // "something is wrong".
  EXPECT_FALSE(*none);
  // A pid file naming a live process of this program without a socket.
  ASSERT_TRUE(bd::pidfile::write_current_pid(*bd::paths::pid_path()));
  // The pid file names this test's own process, which is alive, so it cannot be passed over as a
  // leftover.
  auto missing = zv::core::run_to_end(io, bd::client::connect());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "daemon pid file exists but socket is missing; run `zentravoke ble daemon stop` to reset");
  ::setenv("ZENTRAVOKE_BLE_NO_DAEMON", "TRUE", 1);
  auto off = zv::core::run_to_end(io, bd::client::connect());
  // With the variable set, detection reports no daemon although the pid file from above is still
  // there and led to an error a moment ago. The word is taken in upper case.
  EXPECT_TRUE(off && !*off);
  ::setenv("ZENTRAVOKE_BLE_NO_DAEMON", "yes", 1);
  // "yes" does not turn the detection off: the call ends in an error.
  EXPECT_FALSE(zv::core::run_to_end(io, bd::client::connect()));
  ::unsetenv("ZENTRAVOKE_BLE_NO_DAEMON");
  // The next case needs a socket first and a pid file after it, so the old one goes.
  bd::pidfile::remove(*bd::paths::pid_path());

  // A daemon that accepts but never answers: detection fails after its 500 ms ping.
  auto listener = zv::platform::local_socket::listen(io.get_executor(), *bd::paths::socket_path());
  ASSERT_TRUE(listener);
  ASSERT_TRUE(bd::pidfile::write_current_pid(*bd::paths::pid_path()));
  // Accepts the connection and then says nothing. Both sides must run together, because they share
  // one io_context and the client cannot connect and wait while the test is blocked.
  auto silent = [&]() -> asio::awaitable<bd::client::Detection> {
    using namespace asio::experimental::awaitable_operators;
    auto accepted = zv::platform::local_socket::accept(*listener);
    auto detect = bd::client::connect();
    // The accepted socket is kept in the combined result until the detection has ended, so the
    // connection stays open and only the time limit can end the ping.
    auto both = co_await (std::move(accepted) && std::move(detect));
    co_return std::get<1>(std::move(both));
  };
  auto stuck = zv::core::run_to_end(io, silent());
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error(), "daemon pid alive but rpc failed: daemon rpc timeout after 500ms. Try `zentravoke ble daemon stop`.");
  listener->close();
  bd::pidfile::remove(*bd::paths::pid_path());
  // call goes straight to the socket without asking for a pid file, so with the listener closed
  // the error is that of the connection. The system's own text follows the path, hence the
  // comparison of the beginning only.
  auto closed = zv::core::run_to_end(io, bd::client::call("ping", std::nullopt, std::chrono::seconds(1)));
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().starts_with("connect daemon pipe " + bd::paths::socket_path()->string() + ": "))
      << closed.error();
}

// Detection may clear away a dead daemon's socket, so this separates the cases by what must stay:
// things that are no socket, a socket still being served, and last the one real leftover, which
// has to go.
TEST(BleDaemonClient, OnlyASocketNobodyServesIsRemoved) {
  ::setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
  asio::io_context io;
  // A pid file from an earlier test would change what the first detection sees.
  bd::pidfile::remove(*bd::paths::pid_path());
  const auto path = *bd::paths::socket_path();
  {
    // A daemon's pid file that outlived it (above the kernel's largest pid: no process has it),
    // and at the socket's path something that is no socket: a connection there is refused as it
    // is by a socket nobody serves, and what is there is the user's, not a daemon's leftover.
    namespace fs = std::filesystem;
    fs::create_directories(bd::paths::pid_path()->parent_path());
    // 4194305 is 4194304 + 1, and Linux hands out no process id above 4194304. The file can be
    // read, but it names nobody.
    std::ofstream(*bd::paths::pid_path()) << "4194305\n";
    ASSERT_TRUE(bd::pidfile::read_pid(*bd::paths::pid_path()));
    const auto kept = home.path() / "kept.txt";
    // `make` puts something other than a socket at the socket's path.
    struct Case {
      const char* why;
      std::function<void()> make;
    };
    const Case cases[] = {
        {"a regular file", [&] { std::ofstream(path) << "my notes\n"; }},
        {"a symbolic link to a file",
         [&] {
           std::ofstream(kept) << "kept\n";
           fs::create_symlink(kept, path);
         }},
        {"an empty folder", [&] { fs::create_directory(path); }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      c.make();
      // The type of the entry itself, without following a link, so a link replaced by a plain file
      // would be noticed.
      const auto kind = fs::symlink_status(path).type();
      auto found = zv::core::run_to_end(io, bd::client::connect());
      ASSERT_TRUE(found) << found.error();
      EXPECT_FALSE(*found);
      EXPECT_EQ(fs::symlink_status(path).type(), kind) << "what was there stays";
      if (kind == fs::file_type::symlink) {
        EXPECT_TRUE(fs::exists(kept)) << "and so does what it points to";
      }
      // Removes the link but not its target, so the target has a line of its own. In the other
      // cases it does not exist, and removing it then does nothing.
      fs::remove_all(path);
      fs::remove(kept);
    }
    bd::pidfile::remove(*bd::paths::pid_path());
  }
  {
    // A daemon that is starting serves its socket before it writes its pid file.
    auto listener = zv::platform::local_socket::listen(io.get_executor(), path);
    ASSERT_TRUE(listener);
    // Without a pid file the answer is "no daemon", but the listening socket shows that one may be
    // on its way. Removing the path now would cut it off from its clients.
    auto found = zv::core::run_to_end(io, bd::client::connect());
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    EXPECT_TRUE(std::filesystem::exists(path)) << "a live daemon's socket was removed";
  }
  {
    // What a daemon that died leaves: the socket file with nobody behind it.
    asio::local::stream_protocol::acceptor stale(io);
    // Binding creates the file, but without a listen call a connection to it is refused. Closing
    // the socket at the end of the block leaves the file in place.
    stale.open();
    stale.bind(asio::local::stream_protocol::endpoint(path.string()));
  }
  // Makes sure that there is something to remove, or the check at the end would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(path));
  auto found = zv::core::run_to_end(io, bd::client::connect());
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  // The one case in this test where the path is gone after the detection.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// --- Files clients name, stopping, bounds -------------------------------------------------

// Every file a request names is read with a bound: a file past it (here one byte past 4 MiB;
// /dev/zero would take the daemon's memory) ends the request with an error, whichever method
// reads it.
TEST(BleDaemonMethods, ClientNamedFilesAreReadWithABound) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  const auto big = (home.path() / "big.json").string();
  // A file left by a broken run is removed, so the size set below starts from an empty one.
  std::filesystem::remove(big);
  std::ofstream(big).close();
  // Sets the size without writing the data: 4 x 1048576 + 1 = 4194305 bytes, the smallest size
  // that must be refused.
  std::filesystem::resize_file(big, (4u << 20) + 1);
  struct Case {
    const char* why;
    const char* method;
    const char* sub;
    std::vector<std::string> args;
    const char* expected;
  };
  // The mapping and the macro readers differ in the first letter of their text. Both strings must
  // live as long as the cases, which hold only pointers into them.
  const std::string mapping_error = "daemon error -32602: Failed to read '" + big + "': the file is larger than 4 MiB";
  const std::string macro_error = "daemon error -32602: failed to read '" + big + "': the file is larger than 4 MiB";
  // The path is given with --file, with an equals sign and as a bare word, so that no spelling
  // leads round the limit. A new command that reads a file belongs in this list.
  const Case cases[] = {
      {"mapping validate", "peripheral.jc2", "mapping", {"validate", "--file", big}, mapping_error.c_str()},
      {"mapping import", "peripheral.jc2", "mapping", {"import", "--file", big}, mapping_error.c_str()},
      {"mapping diff", "peripheral.jc2", "mapping", {"diff", big}, mapping_error.c_str()},
      {"legacy mapping write", "peripheral.jc2", "write-mapping", {"--file", big}, mapping_error.c_str()},
      {"legacy mapping patch", "peripheral.jc2", "set-mapping", {"--file", big}, mapping_error.c_str()},
      {"macro validate", "peripheral.macro", "validate", {"--file", big}, macro_error.c_str()},
      {"macro import", "peripheral.macro", "import", {big}, macro_error.c_str()},
      {"macro diff", "peripheral.macro", "diff", {"--file=" + big}, macro_error.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(error_of(rig.call(c.method, json{{"sub", c.sub}, {"args", c.args}})), c.expected);
  }
  rig.stop();
  std::filesystem::remove(big);
}

// A file a request names must be a regular file: anything else is refused at once, naming what
// it is. A FIFO without a writer would hold the read's thread in its open forever, one with a
// silent writer in its read; a device or socket has no end either. So a flood of such requests
// from many connections, more than the daemon's blocking pool has threads, leaves the daemon
// whole: a fresh client's mode switch (which writes the bond store on that pool) and file reads
// are still answered.
TEST(BleDaemonMethods, WhatIsNotARegularFileIsRefusedAtOnce) {
  // The mode switch at the end has to write a bond, so the daemon is started for a bonded device.
  DaemonRig::write_bonds({DaemonRig::bond("0A00FF0102030405", 1)});
  DaemonRig rig(DeviceMode::Kbm);
  ASSERT_TRUE(rig.start({.local_name = "x", .device_id = "0a00ff0102030405"}));
  const auto fifo = home.path() / "endless.json";
  const auto written = home.path() / "written.json";
  const auto socket = home.path() / "listening.json";
  // mkfifo and bind fail on a path that exists, so leftovers of a broken run go first.
  for (const auto& p : {fifo, written, socket}) std::filesystem::remove(p);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(written.c_str(), 0600), 0);
  // This FIFO has a writer that sends nothing: a read would wait in its read, not its open.
  const int writer = ::open(written.c_str(), O_RDWR | O_CLOEXEC);
  // Opening a FIFO for reading and writing returns at once on Linux, while a write-only open would
  // wait for a reader.
  ASSERT_GE(writer, 0);
  asio::local::stream_protocol::acceptor listening(rig.io, asio::local::stream_protocol::endpoint(socket.string()));
  // The kind is the word the refusal must use for what it found at the path.
  struct Case {
    const char* why;
    std::string path;
    const char* kind;
  };
  const Case cases[] = {
      {"a FIFO nobody writes to", fifo.string(), "FIFO"},
      {"a FIFO whose writer is silent", written.string(), "FIFO"},
      {"a device without end", "/dev/zero", "character device"},
      {"a socket", socket.string(), "socket"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string because = "': a " + std::string(c.kind) + ", not a regular file";
    // Two commands with readers of their own: both must look at the kind of file before they open
    // it for reading.
    EXPECT_EQ(error_of(rig.call("peripheral.jc2", json{{"sub", "mapping"}, {"args", {"validate", "--file", c.path}}})),
              "daemon error -32602: Failed to read '" + c.path + because);
    EXPECT_EQ(error_of(rig.call("peripheral.macro", json{{"sub", "validate"}, {"args", {"--file", c.path}}})),
              "daemon error -32602: failed to read '" + c.path + because);
  }

  // 1000 requests naming the FIFO without a writer, 20 at a time on each of 50 connections.
  constexpr int connections = 50, each = 20;
  // Shared with the coroutines, because these run detached and may still be alive if the wait
  // below gives up.
  auto refused = std::make_shared<int>(0), ended = std::make_shared<int>(0);
  const std::string line = json{{"jsonrpc", "2.0"},
                                {"method", "peripheral.jc2"},
                                {"id", 1},
                                {"params", {{"sub", "mapping"}, {"args", {"validate", fifo.string()}}}}}
                               .dump() +
                           "\n";
  // Everything the coroutine needs comes in as a parameter, since parameters are copied into its
  // frame and live as long as it does.
  auto flood = [](std::string line, std::shared_ptr<int> refused, std::shared_ptr<int> ended) -> asio::awaitable<void> {
    auto s = co_await bd::client::open();
    if (s) {
      std::string wire;
      // All 20 requests go out before the first reply is read, so they wait at the daemon
      // together.
      for (int i = 0; i < each; ++i) wire += line;
      co_await asio::async_write(*s, asio::buffer(wire), zv::core::use_nothrow);
      std::string buf;
      for (int i = 0; i < each; ++i) {
        auto [ec, n] = co_await asio::async_read_until(*s, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
        if (ec) break;
        *refused += buf.substr(0, n).find("not a regular file") != std::string::npos;
        buf.erase(0, n);
      }
    }
    // Counted on every way out, also when the connection could not be opened. The wait below then
    // ends, and the number of refusals shows what went wrong.
    ++*ended;
  };
  for (int i = 0; i < connections; ++i) asio::co_spawn(rig.io, flood(line, refused, ended), asio::detached);
  rig.wait_until([&] { return *ended == connections; });
  // 50 x 20 = 1000 refusals. One request that hung, or one closed connection, makes the sum
  // smaller.
  EXPECT_EQ(*refused, connections * each);

  // After the flood a write and a read of an ordinary file must still get a thread to run on.
  const auto file = (home.path() / "maps" / "flooded.json").string();
  auto exported = rig.call("peripheral.jc2", json{{"sub", "mapping"}, {"args", {"export", file}}});
  ASSERT_TRUE(exported) << exported.error();
  auto valid = rig.call("peripheral.jc2", json{{"sub", "mapping"}, {"args", {"validate", file}}});
  EXPECT_TRUE(valid) << valid.error();
  auto mode = rig.call("peripheral.set_mode", json{{"mode", "nspro"}});
  ASSERT_TRUE(mode) << mode.error();
  // True only if the store was written, which is the work that a pool full of stuck reads would
  // never get to.
  EXPECT_EQ((*mode)["bond_persisted"], true);
  rig.stop();
  ::close(writer);
  for (const auto& p : {fifo, written, socket}) std::filesystem::remove(p);
  std::filesystem::remove(zv::ble::storage::bonds::bond_file_path());
}

// Clients keep sending key presses while the daemon stops: every request it took is answered
// or refused, none is taken after the stop began, and the release is the last report the
// adapter sees, so that no key stays held.
TEST(BleDaemonRun, TheSafetyReleaseIsTheLastReportWhileClientsSend) {
  DaemonRig rig(DeviceMode::Kbm);
  ASSERT_TRUE(rig.start(raw_options()));
  constexpr int clients = 4;
  // What one sending client saw. `ended` is set last, so the other two members are final once it
  // is true.
  struct Client {
    int answered = 0;
    std::string last;  // the last reply line, or how the connection ended
    bool ended = false;
  };
  // Held by the test and by all senders, so a sender that runs on after a failed check still
  // writes to living memory.
  auto state = std::make_shared<std::vector<Client>>(clients);
  auto sender = [](int i, std::shared_ptr<std::vector<Client>> all) -> asio::awaitable<void> {
    auto& me = (*all)[static_cast<std::size_t>(i)];
    auto s = co_await bd::client::open();
    if (!s) {
      me.last = s.error();
      me.ended = true;
      co_return;
    }
    // A press of a different key per client; each request sends it a few times.
    std::string press(24, '0');
    // 24 digits are 12 bytes. Digit 5 is the low half of the third byte, so the four clients send
    // 04, 05, 06 and 07 there, and none of their reports looks like a release.
    press[5] = static_cast<char>('4' + i);
    const std::string line =
        json{{"jsonrpc", "2.0"},
             {"method", "hid.raw"},
             {"id", 1},
             {"params", {{"mode", "kbm"}, {"report_hex", press}, {"repeat", 3}, {"interval_ms", 1}}}}
            .dump() +
        "\n";
    std::string buf;
    // Sends the next request as soon as the last is answered, until a refusal or the end of the
    // connection. The stop therefore meets requests that are running as well as new ones.
    for (;;) {
      auto [wec, wn] = co_await asio::async_write(*s, asio::buffer(line), zv::core::use_nothrow);
      (void)wn;
      if (wec) {
        me.last = "write: " + wec.message();
        break;
      }
      auto [ec, n] = co_await asio::async_read_until(*s, asio::dynamic_buffer(buf), '\n', zv::core::use_nothrow);
      if (ec) {
        me.last = "read: " + ec.message();
        break;
      }
      // Leaves out the line break at the end of the reply.
      me.last = buf.substr(0, n - 1);
      buf.erase(0, n);
      if (me.last.find("\"error\"") != std::string::npos) break;
      ++me.answered;
    }
    me.ended = true;
  };
  for (int i = 0; i < clients; ++i) asio::co_spawn(rig.io, sender(i, state), asio::detached);
  // Waits until the clients are well under way, so the stop falls into the middle of their
  // sending.
  rig.wait_until([&] { return rig.adapter->reports_of(DeviceMode::Kbm).size() >= 60; });
  ASSERT_GE(rig.adapter->reports_of(DeviceMode::Kbm).size(), 60u);
  rig.stop();
  ASSERT_TRUE(rig.run_result && *rig.run_result);
  // A sender may still have to read its last reply or notice the closed connection after the
  // daemon has stopped.
  rig.wait_until([&] {
    for (const auto& c : *state)
      if (!c.ended) return false;
    return true;
  });
  // Gives a late report the time to arrive, so the check for the last one does not pass too early.
  rig.settle();
  const auto reports = rig.adapter->reports_of(DeviceMode::Kbm);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), Bytes(12, 0)) << "a report came after the release";
  // A raw request adds no release of its own, so the one report of 12 zero bytes is the daemon's.
  EXPECT_EQ(std::count(reports.begin(), reports.end(), Bytes(12, 0)), 1) << "one release, sent last";
  EXPECT_TRUE(rig.logged(bd::server::LogLevel::info, "shutdown safety release sent (kbm, len=12)"));
  for (int i = 0; i < clients; ++i) {
    SCOPED_TRACE(i);
    const auto& c = (*state)[static_cast<std::size_t>(i)];
    EXPECT_TRUE(c.ended);
    // A client without a single answer would mean that the stop came before it had really begun to
    // send.
    EXPECT_GT(c.answered, 0);
    // The connection ends after its last answer, or with the refusal of a request sent late.
    const bool refused = c.last.find("daemon is shutting down") != std::string::npos;
    const bool closed = c.last.starts_with("read: ") || c.last.starts_with("write: ");
    EXPECT_TRUE(refused || closed) << c.last;
  }
}

// A client that leaves while its request still sends (a held key repeated without end, a long
// text typed without pauses) stops it: the sending ends and the release report is the last the
// adapter gets, so no key stays held on the host. A loop without pauses never waits, so the
// client's leaving can only be seen by asking each round.
TEST(BleDaemonRun, AClientThatLeavesStopsItsSendingWithARelease) {
  // A request that would go on for a long time, and the characteristic on which its reports must
  // come to an end.
  struct Case {
    const char* why;
    const char* method;
    json params;
    DeviceMode mode = DeviceMode::Kbm;  // the characteristic the reports go to
  };
  // Twelve bytes with one key held, so the adapter can tell it from the release.
  const std::string press = "000004000000000000000000";
  // Half a minute of presses, each held a few milliseconds.
  const json presses(10000, json{{"type", "press"}, {"button", "A"}, {"duration_ms", 3}});
  // 4294967295 is the highest repeat the daemon takes and 65536 the longest text, so these
  // requests cannot run out by themselves before the client leaves. With and without pauses are
  // separate cases, because a pause is a place where a cancellation is noticed anyway.
  const Case cases[] = {
      {"a raw report repeated as often as allowed, no pause", "hid.raw",
       {{"mode", "kbm"}, {"report_hex", press}, {"repeat", 4294967295ULL}, {"interval_ms", 0}}},
      {"a raw report repeated with pauses", "hid.raw",
       {{"mode", "kbm"}, {"report_hex", press}, {"repeat", 4294967295ULL}, {"interval_ms", 1}}},
      {"the longest text allowed, no pause", "hid.kbm", {{"text", std::string(65536, 'a')}, {"interval_ms", 0}}},
      {"a long gamepad plan", "gamepad.batch", {{"mode", "nspro"}, {"steps", presses}}, DeviceMode::NsPro},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A rig for each case, so that the report counts and the log begin empty.
    DaemonRig rig(DeviceMode::Kbm);
    ASSERT_TRUE(rig.start(raw_options()));
    rig.gatt->central_subscribe(k::nspro_report_char_uuid(), true);
    const Bytes release = bd::methods::release_report(c.mode);
    // Holds the client's socket after the coroutine that opened it has ended. Without it the
    // connection would close at once, and the client would leave before its request was under way.
    auto client = std::make_shared<std::optional<bd::client::Socket>>();
    const std::string line =
        json{{"jsonrpc", "2.0"}, {"method", c.method}, {"id", 1}, {"params", c.params}}.dump() + "\n";
    auto sender = [](std::string line, std::shared_ptr<std::optional<bd::client::Socket>> out) -> asio::awaitable<void> {
      auto s = co_await bd::client::open();
      if (!s) co_return;
      auto [ec, n] = co_await asio::async_write(*s, asio::buffer(line), zv::core::use_nothrow);
      (void)ec;
      (void)n;
      out->emplace(std::move(*s));
    };
    asio::co_spawn(rig.io, sender(line, client), asio::detached);
    // 40 reports show that the sending is running. The limit of the wait shows as a failed
    // assertion on the next line.
    rig.wait_until([&] { return rig.adapter->reports_of(c.mode).size() >= 40; });
    ASSERT_GE(rig.adapter->reports_of(c.mode).size(), 40u) << "the sending never started";
    ASSERT_TRUE(client->has_value());
    const auto left = std::chrono::steady_clock::now();
    (*client)->close();
    // The connection ends once its request has: a sending that goes on never lets it.
    rig.wait_until([&] { return rig.logged(bd::server::LogLevel::debug, "client hangup: "); });
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(rig.logged(bd::server::LogLevel::debug, "client hangup: ")) << "the request never ended";
    // Taken after the hangup was logged. From here on the number of reports must not grow.
    const auto sent = rig.adapter->reports_of(c.mode);
    EXPECT_EQ(sent.back(), release) << "no release came after the client left";
    // The daemon answers another client while nothing more reaches the adapter.
    EXPECT_TRUE(rig.call("ping"));
    EXPECT_EQ(rig.adapter->reports_of(c.mode).size(), sent.size()) << "the sending went on";
    ::testing::Test::RecordProperty(
        std::string("stop_ms_") + c.method + "_" + std::to_string(&c - cases),
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stopped - left).count()));
    rig.stop();
    // The safety release goes to the characteristic of the daemon's own mode.
    const std::size_t safety = c.mode == DeviceMode::Kbm ? 1 : 0;
    EXPECT_EQ(rig.adapter->reports_of(c.mode).size(), sent.size() + safety) << "only the safety release";
  }
}

// A request line over the bound is refused with an answer, so the client learns why, and the
// daemon serves on.
TEST(BleDaemonRun, AnOverlongRequestIsAnsweredBeforeItsConnectionCloses) {
  DaemonRig rig;
  ASSERT_TRUE(rig.start(raw_options()));
  // The padding alone is as long as the limit, so with the rest of the request around it the line
  // is certain to be over.
  auto refused = rig.call("ping", json{{"pad", std::string(bd::server::max_line, 'a')}});
  EXPECT_EQ(error_of(refused), "daemon error -32600: request line longer than 1048576 bytes");
  // Sent on a connection of its own, which shows that only the offending one was closed.
  EXPECT_TRUE(rig.call("ping"));
  rig.stop();
}

}  // namespace

}  // namespace ble_daemon_methods_test
