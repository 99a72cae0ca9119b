#include <gtest/gtest.h>

#include <zv/cli/ble/grammar/ble_tree.hpp>

#include <zv/cli/testing/family_harness.hpp>
#include <zv/cli/testing/row_record.hpp>

namespace ble_tree_test {

namespace ble = zv::cli::commands::ble;
using zv::cli::testing::contains;
using Refusal = zv::cli::testing::LineRefusal;

const zv::cli::testing::RowFamily family("ble");

TEST(BleTree, DefinitionIsSound) {
  auto faults = zv::args::check_definition(family.root());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(BleTree, TwentyThreeWordsInHelpOrder) {
  int status = -1;
  std::string help = family.output({"--help"}, &status);
  EXPECT_EQ(status, 0);
  zv::cli::testing::expect_listed_in_order(
      help, {"scan",    "info",       "handshake", "session", "bind",    "mode",  "device-info", "control",
             "connect", "disconnect", "read",      "write",   "monitor", "dfu",   "log",         "daemon",
             "events",  "peripheral", "ondrel",    "hid",     "jc2",     "macro", "legacy"});
  // `ble` alone is a usage error that shows the help, with the family's one about line.
  const std::vector<std::string> alone_line{"zentravoke", "ble"};
  auto alone = zv::cli::parse_root(alone_line);
  EXPECT_EQ(alone.status, 2);
  EXPECT_TRUE(contains(alone.text, "BLE \xE2\x80\x94 scan / handshake / Peripheral session / DFU / bond management"))
      << alone.text;
}

TEST(BleTree, EveryWordRuns) {
  const auto* ble_row = zv::cli::app::find_family(zv::cli::families(), "ble");
  ASSERT_TRUE(ble_row && ble_row->below);
  zv::cli::testing::expect_every_word_runs(ble_row->below(), "ble");
}

TEST(BleTree, DeviceAccessRecords) {
  auto s = family.get<ble::read_scan>({"scan"});
  EXPECT_EQ(s.timeout, 10u);
  EXPECT_FALSE(s.all);
  s = family.get<ble::read_scan>({"scan", "-t", "3", "-a"});
  EXPECT_EQ(s.timeout, 3u);
  EXPECT_TRUE(s.all);
  EXPECT_EQ(family.get<ble::read_scan>({"scan", "-t", "+3"}).timeout, 3u);

  auto i = family.get<ble::read_info>({"info"});
  EXPECT_FALSE(i.target);
  EXPECT_EQ(i.timeout, 10u);

  auto r = family.get<ble::read_read>({"read", "AA:BB", "-s", "180a", "--char", "2a29"});
  EXPECT_EQ(r.target, "AA:BB");
  EXPECT_EQ(r.service, "180a");
  EXPECT_EQ(r.char_, "2a29");
  auto mon = family.get<ble::read_monitor>({"monitor", "AA:BB", "-s", "180a", "--char", "2a29"});
  EXPECT_EQ(mon.target, r.target);
  EXPECT_EQ(mon.service, r.service);
  EXPECT_EQ(mon.char_, r.char_);
  EXPECT_FALSE(family.get<ble::read_read>({"read", "-s", "a", "-c", "b"}).target);

  auto w = family.get<ble::read_write>({"write", "-s", "a", "-c", "b", "-x", "0102"});
  EXPECT_EQ(w.hex, "0102");
  EXPECT_FALSE(w.no_response);
  EXPECT_TRUE(family.get<ble::read_write>({"write", "-s", "a", "-c", "b", "--hex", "01", "--no-response"}).no_response);

  // `connect` and `disconnect` read the same record; the word chooses the row.
  EXPECT_FALSE(family.get<ble::read_target>({"connect"}).target);
  EXPECT_FALSE(family.get<ble::read_target>({"disconnect"}).target);
  EXPECT_EQ(family.chosen({"connect"}), "ble connect");
  EXPECT_EQ(family.chosen({"disconnect"}), "ble disconnect");
  EXPECT_EQ(family.get<ble::read_target>({"connect", "Ondrel-1"}).target, "Ondrel-1");
  EXPECT_EQ(family.get<ble::read_device_info>({"device-info", "X"}).target, "X");

  const Refusal refused[] = {
      {"connect takes one target", {"connect", "A", "B"}, "unexpected argument 'B'"},
      {"read without --service", {"read", "-c", "b"}, "--service <SERVICE>"},
      {"read without --char", {"read", "-s", "a"}, "--char <CHAR>"},
      {"write without --hex", {"write", "-s", "a", "-c", "b"}, "--hex <HEX>"},
      {"negative timeout as a separate word", {"scan", "--timeout", "-1"}, "a value is required for"},
      {"negative timeout attached", {"scan", "--timeout=-1"}, "invalid value '-1'"},
      {"timeout not a number", {"scan", "--timeout", "x"}, "invalid value 'x'"},
      {"repeated option", {"scan", "-t", "1", "-t", "2"}, "cannot be used multiple times"},
      {"unknown word is quoted", {"Scan"}, "'Scan'"},
  };
  for (const auto& c : refused) family.refused(c);
}

TEST(BleTree, HandshakeAndSession) {
  auto h =
      family.get<ble::read_handshake>({"handshake", "T", "--zero-key", "--phone", "123", "--device-type", "bogus"});
  EXPECT_EQ(h.target, "T");
  EXPECT_TRUE(h.zero_key);
  EXPECT_EQ(h.phone, "123");
  EXPECT_EQ(h.device_type, "bogus");
  EXPECT_FALSE(h.use_login);
  EXPECT_FALSE(h.raw_hex);

  auto s = family.get<ble::read_session>({"session"});
  EXPECT_FALSE(s.device_id);
  EXPECT_FALSE(s.session_key);
  EXPECT_FALSE(s.batch);
  EXPECT_FALSE(s.session_log);
  EXPECT_FALSE(s.tui);
  EXPECT_EQ(s.protocol, ble::SessionProtocol::auto_);
  EXPECT_EQ(s.account_wait, 30u);
  EXPECT_FALSE(s.wait_connect);
  EXPECT_FALSE(s.yes || s.new_ondrel || s.auto_handshake || s.voice_test_only);

  EXPECT_EQ(family.get<ble::read_session>({"session", "--wait-connect", "0"}).wait_connect, 0u);
  EXPECT_EQ(family.get<ble::read_session>({"session", "--protocol", "legacy"}).protocol, ble::SessionProtocol::legacy);
  EXPECT_EQ(family.get<ble::read_session>({"session", "--protocol=latest"}).protocol, ble::SessionProtocol::latest);
  s = family.get<ble::read_session>({"session", "-y", "--new-ondrel", "--account-wait", "5"});
  EXPECT_TRUE(s.yes);
  EXPECT_TRUE(s.new_ondrel);
  EXPECT_EQ(s.account_wait, 5u);
  EXPECT_TRUE(family.get<ble::read_session>({"session", "--voice-test-only", "--batch", "f"}).voice_test_only);

  std::string help = family.output({"session", "--help"});
  EXPECT_FALSE(contains(help, "voice-test-only")) << help;
  EXPECT_TRUE(contains(help, "Protocol generation to use.")) << help;
  std::string hs = family.output({"handshake", "--help"});
  EXPECT_TRUE(contains(hs, "Supported values: kbm, nspro, xbox360.")) << hs;

  const Refusal refused[] = {
      {"protocol in capitals", {"session", "--protocol", "LATEST"}, "auto, latest, dfu, legacy"},
      {"protocol capitalised", {"session", "--protocol", "Latest"}, "invalid value 'Latest'"},
      {"protocol empty", {"session", "--protocol", ""}, "possible values"},
      {"negative account wait", {"session", "--account-wait=-1"}, "invalid value"},
      {"wait-connect not a number", {"session", "--wait-connect", "soon"}, "invalid value 'soon'"},
      {"second positional to handshake", {"handshake", "A", "B"}, "unexpected argument 'B'"},
  };
  for (const auto& c : refused) family.refused(c);
}

TEST(BleTree, SecretsAreNotEchoed) {
  // A repeated key option names the option, never the values given to it.
  std::string e = family.output({"session", "--session-key", "0011223344556677", "--session-key", "8899aabbccddeeff"});
  EXPECT_TRUE(contains(e, "cannot be used multiple times")) << e;
  EXPECT_FALSE(contains(e, "0011223344556677")) << e;
  EXPECT_FALSE(contains(e, "8899aabbccddeeff")) << e;
  e = family.output({"handshake", "--raw-hex", "0011223344556677", "--phone", "13800000000", "--bogus"});
  EXPECT_FALSE(contains(e, "0011223344556677")) << e;
  EXPECT_FALSE(contains(e, "13800000000")) << e;
}

TEST(BleTree, BindModeControl) {
  EXPECT_EQ(family.chosen({"bind", "list"}), "ble bind list");
  EXPECT_FALSE(family.get<ble::read_bond>({"bind", "show"}).device_id);
  EXPECT_EQ(family.get<ble::read_bond>({"bind", "remove", "X"}).device_id, "X");
  EXPECT_EQ(family.chosen({"bind", "path"}), "ble bind path");

  auto m = family.get<ble::read_mode_set>({"mode", "set", "nspro"});
  EXPECT_EQ(m.mode, "nspro");
  EXPECT_EQ(m.wait, 45u);
  EXPECT_FALSE(m.debug);

  auto reboot = family.get<ble::read_control_reboot>({"control", "reboot"});
  EXPECT_EQ(reboot.delay, 0);
  EXPECT_EQ(reboot.wait, 45u);
  EXPECT_EQ(family.get<ble::read_control_reboot>({"control", "reboot", "--delay", "255"}).delay, 255);
  auto st = family.get<ble::read_control_wait>({"control", "status", "--wait", "5"});
  EXPECT_EQ(st.wait, 5u);
  EXPECT_FALSE(st.device_id);
  EXPECT_EQ(family.get<ble::read_control_wait>({"control", "mode"}).wait, 45u);
  EXPECT_EQ(family.chosen({"control", "capabilities"}), "ble control capabilities");

  const Refusal refused[] = {
      {"bind alone shows help", {"bind"}, "Usage:"},
      {"mode set without MODE", {"mode", "set"}, "<MODE>"},
      {"delay above 255", {"control", "reboot", "--delay", "256"}, "invalid value '256'"},
      {"repeated wait", {"control", "status", "--wait", "1", "--wait", "2"}, "cannot be used multiple times"},
      {"unknown control word", {"control", "halt"}, "'halt'"},
  };
  for (const auto& c : refused) family.refused(c);
}

TEST(BleTree, DfuAndLog) {
  EXPECT_EQ(family.get<ble::read_dfu_image_info>({"dfu", "image-info", "fw.bin"}).file, "fw.bin");
  auto echo = family.get<ble::read_dfu_echo>({"dfu", "echo"});
  EXPECT_FALSE(echo.target);
  EXPECT_EQ(echo.message, "hello");
  EXPECT_EQ(family.get<ble::read_dfu_echo>({"dfu", "echo", "-m", "ping"}).message, "ping");
  // state, erase, confirm and reset share the target's reader: the word decides the command.
  for (std::string word : {"state", "erase", "confirm", "reset"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(family.get<ble::read_target>({"dfu", word, "T"}).target, "T");
    EXPECT_FALSE(family.get<ble::read_target>({"dfu", word}).target);
    EXPECT_EQ(family.chosen({"dfu", word}), "ble dfu " + word);
  }

  auto f = family.get<ble::read_dfu_flash>({"dfu", "flash", "fw.bin"});
  EXPECT_EQ(f.file, "fw.bin");
  EXPECT_FALSE(f.target);
  EXPECT_EQ(f.wait, 10u);
  EXPECT_FALSE(f.test || f.confirm || f.reset);
  f = family.get<ble::read_dfu_flash>({"dfu", "flash", "--test", "fw.bin", "--wait", "30", "T", "--reset"});
  EXPECT_EQ(f.file, "fw.bin");
  EXPECT_EQ(f.target, "T");
  EXPECT_EQ(f.wait, 30u);
  EXPECT_TRUE(f.test);
  EXPECT_FALSE(f.confirm);
  EXPECT_TRUE(f.reset);

  auto t = family.get<ble::read_log_tail>({"log", "tail"});
  EXPECT_EQ(t.lines, 50u);
  EXPECT_FALSE(t.follow);
  t = family.get<ble::read_log_tail>({"log", "tail", "-n", "200", "-f"});
  EXPECT_EQ(t.lines, 200u);
  EXPECT_TRUE(t.follow);
  EXPECT_EQ(family.get<ble::read_log_tail>({"log", "tail", "-n", "+7"}).lines, 7u);
  EXPECT_EQ(family.chosen({"log", "clear"}), "ble log clear");

  const Refusal refused[] = {
      {"dfu alone", {"dfu"}, "Usage:"},
      {"log alone", {"log"}, "Usage:"},
      {"image-info without FILE", {"dfu", "image-info"}, "<FILE>"},
      {"flash without FILE", {"dfu", "flash", "--test"}, "<FILE>"},
      {"second target to state", {"dfu", "state", "A", "B"}, "unexpected argument 'B'"},
      {"negative lines", {"log", "tail", "-n", "-3"}, "a value is required for"},
      {"lines not a number", {"log", "tail", "-n", "many"}, "invalid value 'many'"},
      {"wait above 64 bits", {"dfu", "flash", "f", "--wait", "18446744073709551616"}, "invalid value"},
      {"path takes nothing", {"log", "path", "x"}, "unexpected argument 'x'"},
  };
  for (const auto& c : refused) family.refused(c);
}

TEST(BleTree, DaemonEventsPeripheral) {
  auto d = family.get<ble::read_daemon_start>({"daemon", "start"});
  EXPECT_FALSE(d.foreground || d.no_auto_reconnect);
  EXPECT_FALSE(d.device_id || d.session_key);
  EXPECT_EQ(d.local_name, "Zentravoke-CLI");
  EXPECT_EQ(ble::daemon_child_words(d), (std::vector<std::string>{"ble", "daemon", "start", "--foreground"}));

  d = family.get<ble::read_daemon_start>(
      {"daemon", "start", "--no-auto-reconnect", "--device-id", "D", "--session-key", "K", "--local-name", "Mine"});
  std::vector<std::string> child = ble::daemon_child_words(d);
  EXPECT_EQ(child, (std::vector<std::string>{"ble", "daemon", "start", "--foreground", "--no-auto-reconnect",
                                             "--device-id", "D", "--session-key", "K", "--local-name", "Mine"}));
  // The child's line parses back into the same record, now in the foreground.
  std::vector<std::string> again(child.begin() + 1, child.end());
  auto back = family.get<ble::read_daemon_start>(again);
  EXPECT_TRUE(back.foreground);
  EXPECT_TRUE(back.no_auto_reconnect);
  EXPECT_EQ(back.device_id, "D");
  EXPECT_EQ(back.session_key, "K");
  EXPECT_EQ(back.local_name, "Mine");

  EXPECT_EQ(family.chosen({"daemon", "socket-path"}), "ble daemon socket-path");

  auto e = family.get<ble::read_events>({"events"});
  EXPECT_FALSE(e.filter);
  EXPECT_EQ(e.count, 0u);
  e = family.get<ble::read_events>({"events", "-n", "5", "--filter", "info_rx"});
  EXPECT_EQ(e.count, 5u);
  EXPECT_EQ(e.filter, "info_rx");

  auto p = family.get<ble::read_peripheral_start>({"peripheral", "start"});
  EXPECT_EQ(p.name, "Zentravoke-CLI");
  EXPECT_EQ(p.timeout, 0u);
  EXPECT_EQ(family.get<ble::read_peripheral_uuid>({"peripheral", "uuid", "00AA"}).session_key, "00AA");

  const Refusal refused[] = {
      {"daemon alone", {"daemon"}, "Usage:"},
      {"peripheral alone", {"peripheral"}, "Usage:"},
      {"stop takes nothing", {"daemon", "stop", "now"}, "unexpected argument 'now'"},
      {"count not a number", {"events", "--count", "lots"}, "invalid value 'lots'"},
      {"negative count", {"events", "--count=-1"}, "invalid value"},
      {"uuid without a key", {"peripheral", "uuid"}, "<SESSION_KEY>"},
      {"uuid with two words", {"peripheral", "uuid", "a", "b"}, "unexpected argument 'b'"},
  };
  for (const auto& c : refused) family.refused(c);
}

// The rows of a word below `ble`.
zv::cli::app::Subcommands rows_below(std::string_view word) {
  const auto* ble_row = zv::cli::app::find_family(zv::cli::families(), "ble");
  for (const auto& row : ble_row->below()) {
    if (row.word == word) return row.below();
  }
  ADD_FAILURE() << "no row " << word;
  return {};
}

TEST(BleTree, OndrelBranch) {
  // Each word runs a command of its own: a row that ran another word's command (the wrong DFU
  // action, sync for bind) would share its runner.
  const auto rows = rows_below("ondrel");
  ASSERT_EQ(rows.size(), 13u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      SCOPED_TRACE(std::string(rows[i].word) + " and " + std::string(rows[j].word));
      EXPECT_NE(rows[i].run, rows[j].run);
    }
  }
  const std::vector<std::string> lines[] = {
      {"ondrel", "binding-list"},
      {"ondrel", "bind-account"},
      {"ondrel", "sync-account"},
      {"ondrel", "factory-reset"},
      {"ondrel", "dfu-status"},
      {"ondrel", "dfu-confirm-image"},
      {"ondrel", "dfu-reboot"},
      {"ondrel", "dfu-exit", "--outcome", "failed"},
      {"ondrel", "send-command", "--type", "1"},
      {"ondrel", "send-mapping"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line[1]);
    EXPECT_EQ(family.chosen(line), "ble ondrel " + line[1]);
  }
  auto b = family.get<ble::read_ondrel_connect>({"ondrel", "bind-account"});
  EXPECT_FALSE(b.device_id);
  EXPECT_EQ(b.wait, 120u);
  auto s = family.get<ble::read_ondrel_connect>({"ondrel", "sync-account", "--device-id", "X", "--wait", "10"});
  EXPECT_EQ(s.device_id, "X");
  EXPECT_EQ(s.wait, 10u);
  auto u = family.get<ble::read_ondrel_unbind>({"ondrel", "unbind-account", "--device-id", "X", "-y"});
  EXPECT_EQ(u.device_id, "X");
  EXPECT_TRUE(u.yes);
  EXPECT_EQ(u.wait, 120u);
  auto fr = family.get<ble::read_ondrel_factory_reset>({"ondrel", "factory-reset"});
  EXPECT_FALSE(fr.device_id || fr.request_id || fr.yes);
  EXPECT_EQ(fr.wait, 120u);
  auto sv = family.get<ble::read_ondrel_serve>({"ondrel", "serve-account", "--device-id", "X", "--wait", "+7"});
  EXPECT_EQ(sv.wait, 7u);
  EXPECT_EQ(sv.duration, 0u);

  auto ed = family.get<ble::read_ondrel_enter_dfu>({"ondrel", "enter-dfu", "--device-id", "X", "--file", "fw.zip"});
  EXPECT_EQ(ed.wait, 45u);
  EXPECT_EQ(ed.verify_wait, 60u);
  EXPECT_EQ(family
                .get<ble::read_ondrel_enter_dfu>(
                    {"ondrel", "enter-dfu", "--device-id", "X", "--file", "f", "--verify-wait", "0"})
                .verify_wait,
            0u);
  auto ds = family.get<ble::read_ondrel_dfu_control>({"ondrel", "dfu-status"});
  EXPECT_FALSE(ds.target);
  EXPECT_EQ(ds.wait, 15u);
  EXPECT_EQ(family.get<ble::read_ondrel_dfu_control>({"ondrel", "dfu-reboot"}).wait, 15u);
  auto ci = family.get<ble::read_ondrel_dfu_control>({"ondrel", "dfu-confirm-image", "AB12", "--wait", "5"});
  EXPECT_EQ(ci.target, "AB12");
  EXPECT_EQ(ci.wait, 5u);
  auto ex = family.get<ble::read_ondrel_dfu_exit>({"ondrel", "dfu-exit", "--outcome", "failed"});
  EXPECT_EQ(ex.outcome, "failed");
  EXPECT_FALSE(ex.target);
  EXPECT_EQ(ex.wait, 15u);
  auto sc = family.get<ble::read_ondrel_send_command>({"ondrel", "send-command", "--type", "0x85"});
  EXPECT_EQ(sc.ty, "0x85");
  EXPECT_FALSE(sc.payload);
  EXPECT_EQ(sc.wait, 30u);
  auto sm = family.get<ble::read_ondrel_send_mapping>({"ondrel", "send-mapping"});
  EXPECT_TRUE(sm.fields.empty());
  EXPECT_FALSE(sm.file);
  EXPECT_EQ(sm.wait, 30u);
  EXPECT_EQ(sm.ack_timeout, 10u);
  sm = family.get<ble::read_ondrel_send_mapping>({"ondrel", "send-mapping", "--field", "a=1", "--field", "b=2,c=3"});
  EXPECT_EQ(sm.fields, (std::vector<std::string>{"a=1", "b=2,c=3"}));

  const Refusal refused[] = {
      {"ondrel alone", {"ondrel"}, "Usage:"},
      {"binding-list takes nothing", {"ondrel", "binding-list", "--wait", "5"}, "unexpected argument '--wait'"},
      {"unbind without device id", {"ondrel", "unbind-account"}, "--device-id <DEVICE_ID>"},
      {"serve without device id", {"ondrel", "serve-account"}, "--device-id <DEVICE_ID>"},
      {"negative wait", {"ondrel", "serve-account", "--device-id", "X", "--wait", "-1"}, "a value is required for"},
      {"fractional wait", {"ondrel", "serve-account", "--device-id", "X", "--wait", "1.5"}, "invalid value '1.5'"},
      {"yes twice", {"ondrel", "unbind-account", "--device-id", "X", "--yes", "-y"}, "cannot be used multiple times"},
      {"word in another case", {"ondrel", "Binding-List"}, "'Binding-List'"},
      {"enter-dfu without device id", {"ondrel", "enter-dfu", "--file", "f"}, "--device-id <DEVICE_ID>"},
      {"dfu-exit without outcome", {"ondrel", "dfu-exit"}, "--outcome <OUTCOME>"},
      {"outcome in capitals",
       {"ondrel", "dfu-exit", "--outcome", "SUCCESS"},
       "[possible values: success, failed, aborted]"},
      {"send-command without type", {"ondrel", "send-command"}, "--type <TY>"},
      {"second target to dfu-status", {"ondrel", "dfu-status", "A", "B"}, "unexpected argument 'B'"},
      {"positional to send-mapping", {"ondrel", "send-mapping", "x"}, "unexpected argument 'x'"},
  };
  for (const auto& c : refused) family.refused(c);
}

TEST(BleTree, Hid) {
  auto k = family.get<ble::read_hid_kbm>({"hid", "kbm"});
  EXPECT_FALSE(k.device_id || k.session_key || k.key || k.modifiers || k.text || k.mouse_button);
  EXPECT_FALSE(k.mouse_dx || k.mouse_dy || k.mouse_scroll);
  EXPECT_EQ(k.hold, 50u);
  EXPECT_EQ(k.interval, 50u);
  EXPECT_EQ(k.wait, 30u);
  k = family.get<ble::read_hid_kbm>({"hid", "kbm", "--mouse-dx=-5", "--mod", "ctrl", "--hold", "+20"});
  EXPECT_EQ(k.mouse_dx, -5);
  EXPECT_EQ(k.modifiers, "ctrl");
  EXPECT_EQ(k.hold, 20u);

  auto n = family.get<ble::read_hid_nspro>({"hid", "nspro"});
  EXPECT_EQ(n.dpad, "none");
  EXPECT_EQ(n.lx, 128);
  EXPECT_EQ(n.ry, 128);
  EXPECT_EQ(n.hold, 100u);
  EXPECT_EQ(family.get<ble::read_hid_nspro>({"hid", "nspro", "--lx", "255"}).lx, 255);

  auto x = family.get<ble::read_hid_xbox>({"hid", "xbox"});
  EXPECT_EQ(x.lt, 0);
  EXPECT_EQ(x.lx, 0);
  EXPECT_EQ(x.hold, 100u);
  x = family.get<ble::read_hid_xbox>({"hid", "xbox", "--lx=-32768", "--ly", "32767", "--lt", "255"});
  EXPECT_EQ(x.lx, -32768);
  EXPECT_EQ(x.ly, 32767);
  EXPECT_EQ(x.lt, 255);

  auto raw = family.get<ble::read_hid_raw>({"hid", "raw", "--mode", "foo", "--hex", "00"});
  EXPECT_EQ(raw.mode, "foo");
  EXPECT_EQ(raw.repeat, 1u);
  EXPECT_EQ(raw.interval, 20u);
  EXPECT_EQ(raw.wait, 30u);
  EXPECT_FALSE(raw.auto_release);
  EXPECT_EQ(
      family.get<ble::read_hid_raw>({"hid", "raw", "--mode", "kbm", "--hex", "00", "--repeat", "0", "--auto-release"})
          .repeat,
      0u);

  const Refusal refused[] = {
      {"hid alone", {"hid"}, "Usage:"},
      {"nspro lx above 255", {"hid", "nspro", "--lx", "256"}, "invalid value '256'"},
      {"nspro lx negative", {"hid", "nspro", "--lx=-1"}, "invalid value '-1'"},
      {"xbox lt above 255", {"hid", "xbox", "--lt", "256"}, "invalid value '256'"},
      {"xbox lx above i16", {"hid", "xbox", "--lx", "32768"}, "invalid value '32768'"},
      {"xbox negative as separate word", {"hid", "xbox", "--lx", "-32000"}, "a value is required for"},
      {"kbm negative as separate word", {"hid", "kbm", "--mouse-dx", "-5"}, "a value is required for"},
      {"repeat above u32", {"hid", "raw", "--mode", "k", "--hex", "0", "--repeat", "4294967296"}, "invalid value"},
      {"raw without mode", {"hid", "raw", "--hex", "00"}, "--mode <MODE>"},
      {"auto-release with a value", {"hid", "raw", "--mode", "k", "--hex", "0", "--auto-release=yes"}, "auto-release"},
      {"negative hold", {"hid", "kbm", "--hold=-20"}, "invalid value '-20'"},
      {"key twice", {"hid", "kbm", "--key", "a", "--key", "b"}, "cannot be used multiple times"},
      {"raw has no session key",
       {"hid", "raw", "--mode", "k", "--hex", "0", "--session-key", "K"},
       "unexpected argument"},
      {"kbm has no button", {"hid", "kbm", "--button", "A"}, "unexpected argument '--button'"},
  };
  for (const auto& c : refused) family.refused(c);
}

TEST(BleTree, Macro) {
  auto set = family.get<ble::read_macro_set>({"macro", "set", "m1", "--trigger", "x"});
  EXPECT_EQ(set.name, "m1");
  EXPECT_EQ(set.trigger, "x");
  EXPECT_EQ(set.target, "kbm");
  EXPECT_EQ(set.on, "press");
  EXPECT_TRUE(set.tap.empty());
  EXPECT_EQ(set.tap_ms, 40);
  EXPECT_EQ(set.gap_ms, 20);
  EXPECT_EQ(set.hold_ms, 500);
  EXPECT_FALSE(set.deadzone);
  EXPECT_FALSE(set.threshold);
  EXPECT_FALSE(set.passthrough || set.dry_run || set.readback);
  EXPECT_EQ(set.wait, 30u);
  set = family.get<ble::read_macro_set>({"macro", "set", "m1", "--trigger", "x", "--tap", "k1", "--tap", "k2", "--tap",
                                         "k3", "--tap-ms", "65535", "--threshold", "255"});
  EXPECT_EQ(set.tap, (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_EQ(set.tap_ms, 65535);
  EXPECT_EQ(set.threshold, 255);

  // Each word runs its own row (the aliases that of `get`), and the options after it reach
  // that row's record.
  const struct {
    std::vector<std::string> words;
    const char* row;
  } rows[] = {
      {{"macro", "get", "--wait", "7"}, "ble macro get"},
      {{"macro", "show", "--wait", "7"}, "ble macro get"},
      {{"macro", "print", "--wait", "7"}, "ble macro get"},
      {{"macro", "list", "--wait", "7"}, "ble macro list"},
      {{"macro", "set", "m", "--trigger", "x", "--wait", "7"}, "ble macro set"},
      {{"macro", "reset", "--wait", "7"}, "ble macro reset"},
      {{"macro", "export", "--file", "f", "--wait", "7"}, "ble macro export"},
      {{"macro", "import", "--file", "f", "--wait", "7"}, "ble macro import"},
      {{"macro", "validate", "--file", "f"}, "ble macro validate"},
      {{"macro", "diff", "--file", "f", "--wait", "7"}, "ble macro diff"},
      {{"macro", "apply", "--file", "f", "--wait", "7"}, "ble macro apply"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.words[1]);
    EXPECT_EQ(family.chosen(c.words), c.row);
  }
  for (const char* w : {"get", "show", "print", "list"}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(family.get<ble::read_macro_common>({"macro", w}).wait, 30u);
    EXPECT_EQ(family.get<ble::read_macro_common>({"macro", w, "--wait", "7"}).wait, 7u);
  }
  auto v = family.get<ble::read_macro_validate>({"macro", "validate", "--file", "m.json"});
  EXPECT_EQ(v.file, "m.json");
  EXPECT_FALSE(v.for_device);
  EXPECT_TRUE(family.get<ble::read_macro_import>({"macro", "apply", "--file", "m.json", "--merge"}).merge);
  auto im = family.get<ble::read_macro_import>({"macro", "import", "--file", "f", "--wait", "7"});
  EXPECT_EQ(im.file, "f");
  EXPECT_FALSE(im.merge);
  EXPECT_EQ(im.wait, 7u);
  EXPECT_EQ(family.get<ble::read_macro_file>({"macro", "diff", "--file", "f", "--wait", "7"}).wait, 7u);
  EXPECT_EQ(family.get<ble::read_macro_file>({"macro", "export", "--file", "f"}).file, "f");
  EXPECT_FALSE(family.get<ble::read_macro_reset>({"macro", "reset"}).readback);
  EXPECT_TRUE(family.get<ble::read_macro_reset>({"macro", "reset", "--readback"}).readback);

  std::string help = family.output({"macro", "--help"});
  EXPECT_TRUE(contains(help, "\n  get ")) << help;
  // The hidden aliases are not listed.
  EXPECT_FALSE(contains(help, "aliases")) << help;
  EXPECT_FALSE(contains(help, "show,")) << help;

  const Refusal refused[] = {
      {"macro alone", {"macro"}, "Usage:"},
      {"tap-ms above u16", {"macro", "set", "m", "--trigger", "x", "--tap-ms", "70000"}, "invalid value '70000'"},
      {"threshold above u8", {"macro", "set", "m", "--trigger", "x", "--threshold", "256"}, "invalid value '256'"},
      {"deadzone above u8", {"macro", "set", "m", "--trigger", "x", "--deadzone", "256"}, "invalid value '256'"},
      {"negative wait", {"macro", "get", "--wait", "-1"}, "a value is required for"},
      {"set without NAME", {"macro", "set", "--trigger", "x"}, "<NAME>"},
      {"set without trigger", {"macro", "set", "m1"}, "--trigger <TRIGGER>"},
      {"export without file", {"macro", "export"}, "--file <FILE>"},
      {"validate has no device id", {"macro", "validate", "--file", "f", "--device-id", "X"}, "unexpected argument"},
  };
  for (const auto& c : refused) family.refused(c);
}

TEST(BleTree, Legacy) {
  auto r = family.get<ble::read_legacy_read>({"legacy", "read"});
  EXPECT_FALSE(r.target);
  EXPECT_EQ(r.timeout, 5u);
  EXPECT_EQ(family.get<ble::read_legacy_read>({"legacy", "read", "T"}).target, "T");
  EXPECT_EQ(family.get<ble::read_legacy_scan>({"legacy", "scan"}).timeout, 10u);
  EXPECT_EQ(family.get<ble::read_legacy_scan>({"legacy", "scan", "-t", "3"}).timeout, 3u);
  std::string help = family.output({"legacy", "--help"});
  EXPECT_TRUE(contains(help, "Scan specifically for legacy Ondrels (localName \"Tarnwise Link\")")) << help;

  const Refusal refused[] = {
      {"legacy alone", {"legacy"}, "Usage:"},
      {"jc2 alone", {"jc2"}, "Usage:"},
      {"read has no -t", {"legacy", "read", "-t", "3"}, "unexpected argument '-t'"},
      {"scan takes no word", {"legacy", "scan", "x"}, "unexpected argument 'x'"},
  };
  for (const auto& c : refused) family.refused(c);
}

}  // namespace ble_tree_test
