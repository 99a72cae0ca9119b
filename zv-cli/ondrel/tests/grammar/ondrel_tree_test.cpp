#include <gtest/gtest.h>

#include <zv/cli/jc2/rows.hpp>
#include <zv/cli/ondrel/grammar/ondrel_jc2_tree.hpp>
#include <zv/cli/ondrel/grammar/ondrel_tree.hpp>

#include <zv/cli/testing/family_harness.hpp>
#include <zv/cli/testing/row_record.hpp>

namespace ondrel_tree_test {

namespace od = zv::cli::commands::ondrel;
namespace j = zv::cli::commands::ondrel::jc2;
namespace cj = zv::cli::commands::jc2;
namespace mc = zv::cli::commands::ondrel::macros;
using zv::cli::testing::contains;
using Refusal = zv::cli::testing::LineRefusal;

const zv::cli::testing::RowFamily ondrel("ondrel");

// The line's record below `jc2`: the link and the record that `Read` reads beside it.
template <auto Read>
auto jc2(std::vector<std::string> words) {
  words.insert(words.begin(), "jc2");
  return ondrel.get<cj::read_linked<j::Link, Read>>(words);
}
// The record of a word of the link alone.
j::Jc2DeviceArgs jc2_link(std::vector<std::string> words) {
  words.insert(words.begin(), "jc2");
  return ondrel.get<j::Link::read>(words);
}
template <auto Read>
auto macro(std::vector<std::string> words) {
  words.insert(words.begin(), "macro");
  return ondrel.get<Read>(words);
}

TEST(DeviceTrees, DefinitionsAreSound) {
  auto faults = zv::args::check_definition(ondrel.root());
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(Ondrel, TwentyTwoWordsInHelpOrder) {
  int status = -1;
  std::string help = ondrel.output({"--help"}, &status);
  EXPECT_EQ(status, 0);
  zv::cli::testing::expect_listed_in_order(
      help, {"list",   "connect", "disconnect", "info",         "health", "log",  "firmware",    "capture",
             "status", "send",    "reboot",     "capabilities", "switch", "pair", "session-key", "dfu-prepare",
             "role",   "unpair",  "dfu",        "log-stream",   "macro",  "jc2"});
}

TEST(Ondrel, EveryWordRuns) {
  const auto* ondrel_row = zv::cli::app::find_family(zv::cli::families(), "ondrel");
  ASSERT_TRUE(ondrel_row && ondrel_row->below);
  zv::cli::testing::expect_every_word_runs(ondrel_row->below(), "ondrel");
}

// The id given after each word reaches the record of that word's own row: a row that read its
// matches with the reader of another word would lose it or answer for the other word.
TEST(Ondrel, EachWordReadsItsOwnRecord) {
  using Id = std::optional<std::string>;
  const struct {
    std::vector<std::string> words;
    Id (*id)(const std::vector<std::string>&);
  } cases[] = {
      {{"disconnect", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_disconnect>(w).id; }},
      {{"info", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_info>(w).id; }},
      {{"health", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_health>(w).id; }},
      {{"log", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_log>(w).id; }},
      {{"firmware", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_firmware>(w).id; }},
      {{"capture", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_capture>(w).id; }},
      {{"status", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_status>(w).id; }},
      {{"send", "ZV1", "--signal-type", "nspro", "--data", "00"},
       [](const auto& w) { return ondrel.get<od::read_send>(w).id; }},
      {{"reboot", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_reboot>(w).id; }},
      {{"capabilities", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_capabilities>(w).id; }},
      {{"switch", "ZV1", "--device-type", "kbm"}, [](const auto& w) { return ondrel.get<od::read_switch>(w).id; }},
      {{"pair", "ZV1", "--session-key", "00"}, [](const auto& w) { return ondrel.get<od::read_pair>(w).id; }},
      {{"session-key", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_session_key>(w).id; }},
      {{"dfu-prepare", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_dfu_prepare>(w).id; }},
      {{"role", "ZV1", "--role", "central"}, [](const auto& w) { return ondrel.get<od::read_role>(w).id; }},
      {{"unpair", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_unpair>(w).id; }},
      {{"dfu", "ZV1", "--firmware", "f.zip"}, [](const auto& w) { return ondrel.get<od::read_dfu>(w).id; }},
      {{"log-stream", "ZV1"}, [](const auto& w) { return ondrel.get<od::read_log_stream>(w).id; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    EXPECT_EQ(ondrel.chosen(c.words), "ondrel " + c.words[0]);
    EXPECT_EQ(c.id(c.words), "ZV1");
  }
  // --yes of the two words that share their arguments reaches each one's record.
  EXPECT_TRUE(ondrel.get<od::read_dfu_prepare>({"dfu-prepare", "-y"}).yes);
  EXPECT_TRUE(ondrel.get<od::read_unpair>({"unpair", "--yes"}).yes);
  EXPECT_FALSE(ondrel.get<od::read_unpair>({"unpair"}).yes);
}

TEST(Ondrel, TopLevelRecords) {
  auto c = ondrel.get<od::read_connect>({"connect"});
  EXPECT_FALSE(c.serial);
  EXPECT_EQ(c.transport, "usb");
  c = ondrel.get<od::read_connect>({"connect", "--transport", "ble", "--serial", "ABC"});
  EXPECT_EQ(c.transport, "ble");
  EXPECT_EQ(c.serial, "ABC");
  auto cap = ondrel.get<od::read_capture>({"capture"});
  EXPECT_FALSE(cap.id || cap.interface);
  EXPECT_EQ(cap.format, "decoded");
  EXPECT_EQ(cap.count, 0u);
  EXPECT_EQ(cap.timeout, 0u);
  EXPECT_EQ(ondrel.get<od::read_capture>({"capture", "--interface", "255"}).interface, 255);
  auto rb = ondrel.get<od::read_reboot>({"reboot", "-y", "5"});
  EXPECT_EQ(rb.id, "5");
  EXPECT_EQ(rb.delay, 0);
  EXPECT_TRUE(rb.yes);
  auto ls = ondrel.get<od::read_log_stream>({"log-cdc", "--grep", "err", "--grep", "warn"});
  EXPECT_EQ(ls.grep, (std::vector<std::string>{"err", "warn"}));
  EXPECT_EQ(ls.timeout, 0u);
  EXPECT_FALSE(ls.probe);
  auto d = ondrel.get<od::read_dfu>({"dfu", "--firmware", "app.zip"});
  EXPECT_EQ(d.chunk_size, 64u);
  EXPECT_FALSE(d.yes || d.list_only);
  EXPECT_EQ(ondrel.get<od::read_dfu>({"dfu", "--firmware", "app.zip", "--chunk-size", "1"}).chunk_size, 1u);
  for (const auto& words : {std::vector<std::string>{"dfu", "ZV1", "app.zip"},
                            std::vector<std::string>{"dfu", "--firmware", "app.zip", "ZV1"}}) {
    SCOPED_TRACE(words[1]);
    auto w = ondrel.get<od::read_dfu>(words);
    EXPECT_EQ(w.id, "ZV1");
    EXPECT_EQ(w.firmware, "app.zip");
  }
  EXPECT_EQ(ondrel.get<od::read_switch>({"switch", "--device-type", "gamepad"}).device_type, "gamepad");
  EXPECT_EQ(ondrel.get<od::read_pair>({"pair", "--session-key", "0011223344556677"}).session_key, "0011223344556677");
  EXPECT_FALSE(ondrel.get<od::read_session_key>({"session-key"}).id);
  auto s = ondrel.get<od::read_send>({"send", "--signal-type", "kbm-mouse", "--data", "00140000"});
  EXPECT_EQ(s.signal_type, "kbm-mouse");
  EXPECT_EQ(ondrel.chosen({"list"}), "ondrel list");

  std::string help = ondrel.output({"--help"});
  EXPECT_FALSE(contains(help, "log-cdc")) << help;
  std::string send_help = ondrel.output({"send", "--help"});
  EXPECT_TRUE(contains(send_help, "Signal types and their hex-encoded report formats:")) << send_help;
  EXPECT_FALSE(contains(ondrel.output({"send", "-h"}), "Signal types"));

  const Refusal refused[] = {
      {"interface above u8", {"capture", "--interface", "256"}, "invalid value '256'"},
      {"negative interface", {"capture", "--interface", "-1"}, "a value is required for"},
      {"delay above u8", {"reboot", "--delay", "300"}, "invalid value '300'"},
      {"dfu without firmware", {"dfu", "--list-only"}, "--firmware <FIRMWARE>"},
      {"dfu with one word: the id", {"dfu", "app.zip"}, "--firmware <FIRMWARE>"},
      {"dfu with the package twice", {"dfu", "ZV1", "a.zip", "--firmware", "b.zip"}, "cannot be used with"},
      {"chunk size of zero", {"dfu", "--firmware", "f", "--chunk-size", "0"}, "invalid value '0'"},
      {"send without signal type", {"send", "--data", "00"}, "--signal-type <SIGNAL_TYPE>"},
      {"pair without key", {"pair"}, "--session-key <SESSION_KEY>"},
      {"unknown word", {"logs"}, "'logs'"},
      {"jc2 alone", {"jc2"}, "Usage:"},
      {"macro alone", {"macro"}, "Usage:"},
      {"second positional", {"info", "a", "b"}, "unexpected argument 'b'"},
      {"repeated follow", {"log", "--follow", "--follow"}, "cannot be used multiple times"},
  };
  for (const auto& c2 : refused) ondrel.refused(c2);
}

TEST(Ondrel, PairKeyIsNotEchoedWhenRepeated) {
  std::string e = ondrel.output({"pair", "--session-key", "0011223344556677", "--session-key", "8899aabbccddeeff"});
  EXPECT_TRUE(contains(e, "cannot be used multiple times")) << e;
  EXPECT_FALSE(contains(e, "0011223344556677")) << e;
  EXPECT_FALSE(contains(e, "8899aabbccddeeff")) << e;
}

TEST(Ondrel, Jc2) {
  auto st = jc2_link({"status"});
  EXPECT_FALSE(st.device_id);
  EXPECT_FALSE(st.json);
  EXPECT_TRUE(jc2_link({"status", "--json"}).json);
  EXPECT_EQ(jc2<j::read_activate>({"activate"}).second.target, "both");
  EXPECT_EQ(jc2<cj::read_disconnect>({"disconnect"}).second.side, "both");
  auto [ru_link, ru] = jc2<cj::read_rumble>({"rumble", "--json"});
  EXPECT_EQ(ru.effect, "short");
  EXPECT_EQ(ru.side, "both");
  EXPECT_TRUE(ru_link.json);
  auto p = jc2<j::read_passthrough>({"passthrough", "on", "--duration", "+5"}).second;
  EXPECT_EQ(p.action, "on");
  EXPECT_EQ(p.duration, 5u);
  EXPECT_EQ(p.format, "hex");
  auto imu = jc2<j::read_imu>({"imu", "on", "--left"}).second;
  EXPECT_TRUE(imu.left);
  EXPECT_FALSE(imu.right || imu.both);
  auto sm = jc2<j::read_set_mapping>({"set-mapping", "--field", "a=1", "--field", "a=2"}).second;
  EXPECT_EQ(sm.fields, (std::vector<std::string>{"a=1", "a=2"}));
  EXPECT_TRUE(jc2<j::read_set_mapping>({"set-mapping"}).second.fields.empty());
  EXPECT_EQ(jc2_link({"stop-scan", "--device-id", "X"}).device_id,
            jc2_link({"read-mapping", "--device-id", "X"}).device_id);

  auto v = jc2<cj::read_mapping_vector>({"mapping", "vector", "--source", "left.stick.up"}).second;
  EXPECT_EQ(v.target, "kbm");
  EXPECT_FALSE(v.x || v.y || v.left || v.right || v.up || v.down || v.deadzone);
  EXPECT_EQ(jc2<cj::read_mapping_set>({"mapping", "set", "--imu-punch-sensitivity", "3"}).second.stab_sensitivity, 3);
  auto b = jc2<cj::read_mapping_bind>({"mapping", "bind", "--target", "kbm", "--source", "right.a", "--to",
                                       "mouse:wheel", "--wheel-delta=-5", "--scale=-200"})
               .second;
  EXPECT_EQ(b.value, -5);
  EXPECT_EQ(b.scale, -200);
  EXPECT_TRUE(ondrel.get<j::read_mapping_validate>({"jc2", "mapping", "validate", "--file", "f", "--json"}).json);
  EXPECT_EQ(ondrel.get<j::Link::read>({"jc2", "mapping", "get", "--device-id", "W"}).device_id, "W");

  auto cs = jc2<cj::read_imu_channel_set>({"imu-channel", "set"}).second;
  EXPECT_FALSE(cs.channel || cs.legacy_punch_sensitivity || cs.stab_sensitivity || cs.readback);
  EXPECT_EQ(jc2<cj::read_imu_aim_set>({"imu-aim", "set", "--scale-x=-3000"}).second.scale_x, -3000);
  EXPECT_EQ(jc2_link({"imu-mouse", "off", "--device-id", "Y"}).device_id, "Y");

  EXPECT_TRUE(contains(ondrel.output({"jc2", "deactivate", "--help"}), "Ondrel device ID or serial number"));
  EXPECT_FALSE(contains(ondrel.output({"jc2", "mapping", "bind", "--help"}), "wheel-delta"));

  const Refusal refused[] = {
      {"passthrough without action", {"jc2", "passthrough"}, "<ACTION>"},
      {"negative duration", {"jc2", "passthrough", "on", "--duration=-1"}, "invalid value '-1'"},
      {"hex duration", {"jc2", "passthrough", "on", "--duration", "0x10"}, "invalid value '0x10'"},
      {"two sides", {"jc2", "imu", "on", "--left", "--both"}, "cannot be used with"},
      {"json twice", {"jc2", "activate", "--json", "--json"}, "cannot be used multiple times"},
      {"write-mapping without file", {"jc2", "write-mapping"}, "--file <FILE>"},
      {"mapping alone", {"jc2", "mapping"}, "Usage:"},
      {"preset without name", {"jc2", "mapping", "preset"}, "<NAME>"},
      {"bind without target",
       {"jc2", "mapping", "bind", "--source", "right.a", "--to", "key:space"},
       "--target <TARGET>"},
      {"stab given twice under both names",
       {"jc2", "mapping", "set", "--stab-sensitivity", "1", "--imu-punch-sensitivity", "2"},
       "cannot be used multiple times"},
      {"negative as separate word",
       {"jc2", "mapping", "vector", "--source", "s", "--x", "-40"},
       "a value is required for"},
      {"deadzone above u8", {"jc2", "mapping", "vector", "--source", "s", "--deadzone", "256"}, "invalid value '256'"},
      {"x above i16", {"jc2", "mapping", "vector", "--source", "s", "--x", "40000"}, "invalid value '40000'"},
      {"validate has no device",
       {"jc2", "mapping", "validate", "--file", "f", "--device-id", "X"},
       "unexpected argument"},
      {"get has no file", {"jc2", "mapping", "get", "--file", "f"}, "unexpected argument"},
      {"imu-channel has no off", {"jc2", "imu-channel", "off"}, "'off'"},
  };
  for (const auto& c : refused) ondrel.refused(c);
}

TEST(Ondrel, Macro) {
  auto s = macro<mc::read_macro_set>({"set", "jump", "--trigger", "key.space", "--tap", "key.a"});
  EXPECT_EQ(s.target, "kbm");
  EXPECT_EQ(s.tap, (std::vector<std::string>{"key.a"}));
  EXPECT_EQ(s.tap_ms, 40);
  EXPECT_EQ(s.gap_ms, 20);
  EXPECT_EQ(s.on, "press");
  EXPECT_EQ(s.hold_ms, 500);
  EXPECT_FALSE(s.deadzone || s.threshold);
  EXPECT_FALSE(s.passthrough || s.readback || s.dry_run || s.json);
  s = macro<mc::read_macro_set>(
      {"set", "jump", "--trigger", "t", "--tap", "key.a", "--tap", "key.b", "--tap-ms", "0", "--on", "toggle"});
  EXPECT_EQ(s.tap, (std::vector<std::string>{"key.a", "key.b"}));
  EXPECT_EQ(s.tap_ms, 0);
  EXPECT_EQ(s.on, "toggle");
  EXPECT_FALSE(macro<mc::read_macro_device>({"print"}).json);
  EXPECT_FALSE(contains(ondrel.output({"macro", "--help"}), "aliases"));
  auto ap = macro<mc::read_macro_import>({"apply", "--file", "m.json", "--merge"});
  auto im = macro<mc::read_macro_import>({"import", "--file", "m.json", "--merge"});
  EXPECT_EQ(ap.file, im.file);
  EXPECT_TRUE(ap.merge && im.merge);
  EXPECT_EQ(macro<mc::read_macro_show>({"show", "7"}).name, "7");

  // Each word runs its own row (`print` that of `get`), and its own --json reaches that row's
  // record.
  const struct {
    std::vector<std::string> words;
    const char* row;
    bool (*json)(const std::vector<std::string>&);
  } rows[] = {
      {{"get", "--json"}, "ondrel macro get", [](const auto& w) { return macro<mc::read_macro_device>(w).json; }},
      {{"print", "--json"}, "ondrel macro get", [](const auto& w) { return macro<mc::read_macro_device>(w).json; }},
      {{"list", "--json"}, "ondrel macro list", [](const auto& w) { return macro<mc::read_macro_device>(w).json; }},
      {{"show", "n", "--json"}, "ondrel macro show", [](const auto& w) { return macro<mc::read_macro_show>(w).json; }},
      {{"set", "n", "--trigger", "t", "--tap", "a", "--json"},
       "ondrel macro set",
       [](const auto& w) { return macro<mc::read_macro_set>(w).json; }},
      {{"reset", "--json"}, "ondrel macro reset", [](const auto& w) { return macro<mc::read_macro_reset>(w).json; }},
      {{"export", "--file", "f", "--json"},
       "ondrel macro export",
       [](const auto& w) { return macro<mc::read_macro_file>(w).json; }},
      {{"import", "--file", "f", "--json"},
       "ondrel macro import",
       [](const auto& w) { return macro<mc::read_macro_import>(w).json; }},
      {{"validate", "--file", "f", "--json"},
       "ondrel macro validate",
       [](const auto& w) { return macro<mc::read_macro_validate>(w).json; }},
      {{"diff", "--file", "f", "--json"},
       "ondrel macro diff",
       [](const auto& w) { return macro<mc::read_macro_file>(w).json; }},
      {{"apply", "--file", "f", "--json"},
       "ondrel macro apply",
       [](const auto& w) { return macro<mc::read_macro_import>(w).json; }},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.words[0]);
    std::vector<std::string> line{"macro"};
    line.insert(line.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(ondrel.chosen(line), c.row);
    EXPECT_TRUE(c.json(c.words));
  }

  const Refusal refused[] = {
      {"set without tap", {"macro", "set", "jump", "--trigger", "t"}, "--tap <TAP>"},
      {"set without name", {"macro", "set", "--trigger", "t", "--tap", "a"}, "<NAME>"},
      {"tap-ms above u16", {"macro", "set", "j", "--trigger", "t", "--tap", "a", "--tap-ms", "70000"}, "invalid value"},
      {"deadzone above u8",
       {"macro", "set", "j", "--trigger", "t", "--tap", "a", "--deadzone", "300"},
       "invalid value"},
      {"validate has no device", {"macro", "validate", "--file", "f", "--device-id", "X"}, "unexpected argument"},
  };
  for (const auto& c : refused) ondrel.refused(c);
}

}  // namespace ondrel_tree_test
