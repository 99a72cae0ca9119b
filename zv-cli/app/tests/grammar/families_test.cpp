#include <gtest/gtest.h>

#include <limits>

#include <zv/args/parse.hpp>
#include <zv/cli/config/grammar.hpp>
#include <zv/cli/daemon/grammar.hpp>
#include <zv/cli/developer/grammar.hpp>
#include <zv/cli/games/family.hpp>
#include <zv/cli/auth/grammar/profile.hpp>
#include <zv/cli/hid/grammar.hpp>
#include <zv/cli/mock/grammar.hpp>
#include <zv/cli/plugin/grammar.hpp>
#include <zv/cli/program.hpp>
#include <zv/cli/sim/grammar.hpp>

#include <zv/cli/testing/root_line.hpp>

namespace families_test {

namespace cmd = zv::cli::commands;
using zv::cli::ParseOutcome;

using zv::cli::testing::chosen;
using zv::cli::testing::expect_refused;
using zv::cli::testing::parsed;
using zv::cli::testing::rec;
using zv::cli::testing::root_parse;
using Refusal = zv::cli::testing::LineRefusal;

TEST(ProfileConfigDoctor, Records) {
  EXPECT_EQ(rec<cmd::auth::profile::read_username>({"profile", "username", "Big Player"}).name, "Big Player");

  EXPECT_FALSE(rec<cmd::config::read_init>({"config", "init"}).new_);
  EXPECT_TRUE(rec<cmd::config::read_init>({"config", "init", "--new"}).new_);
  auto set = rec<cmd::config::read_set>({"config", "set", "api.server", ""});
  EXPECT_EQ(set.key, "api.server");
  EXPECT_EQ(set.value, "");
  EXPECT_EQ(rec<cmd::config::read_get>({"config", "get", "anything"}).key, "anything");
  EXPECT_EQ(chosen({"config", "list"}), "config list");
  EXPECT_EQ(chosen({"config", "path"}), "config path");

  auto d = parsed<cmd::doctor::DoctorArgs>({"doctor"});
  EXPECT_FALSE(d.section);
  EXPECT_FALSE(d.fix);
  d = parsed<cmd::doctor::DoctorArgs>({"doctor", "--section", "nonsense", "--fix"});
  EXPECT_EQ(d.section, "nonsense");
  EXPECT_TRUE(d.fix);

  const Refusal refused[] = {
      {"username without a name", {"profile", "username"}, "<NAME>"},
      {"set without a value", {"config", "set", "username"}, "<VALUE>"},
      {"set with a third value", {"config", "set", "a", "b", "c"}, "unexpected argument 'c'"},
      {"get without a key", {"config", "get"}, "<KEY>"},
      {"section without a value", {"doctor", "--section"}, "a value is required for '--section <SECTION>'"},
      {"an option twice", {"doctor", "--fix", "--fix"}, "cannot be used multiple times"},
      {"init takes no positional", {"config", "init", "x"}, "unexpected argument 'x'"},
  };
  for (const auto& c : refused) expect_refused(c);
}

TEST(DaemonPluginMonitorDeveloper, Records) {
  using namespace cmd;
  EXPECT_FALSE(rec<daemon::read_start>({"daemon", "start"}).detach);
  EXPECT_TRUE(rec<daemon::read_start>({"daemon", "start", "--detach"}).detach);
  for (const char* word : {"restart", "socket", "stop", "status"}) {
    EXPECT_EQ(chosen({"daemon", word}), std::string("daemon ") + word);
  }

  EXPECT_EQ(rec<plugin::read_install>({"plugin", "install", "./My Plugin/"}).name_or_path, "./My Plugin/");
  EXPECT_EQ(rec<plugin::read_info>({"plugin", "info", "Cam"}).name, "Cam");
  EXPECT_EQ(rec<plugin::read_remove>({"plugin", "remove", "cam"}).name, "cam");
  EXPECT_EQ(chosen({"plugin", "list"}), "plugin list");

  EXPECT_FALSE(parsed<monitor::MonitorArgs>({"monitor"}).session);
  EXPECT_EQ(parsed<monitor::MonitorArgs>({"mon", "--session", "s1"}).session, "s1");

  EXPECT_EQ(chosen({"dev", "api-server", "list"}), "developer api-server list");
  EXPECT_EQ(chosen({"developer", "api-server", "current"}), "developer api-server current");
  EXPECT_EQ(rec<developer::read_use>({"developer", "api-server", "use", "nowhere"}).server, "nowhere");

  const Refusal refused[] = {
      {"detach on stop", {"daemon", "stop", "--detach"}, "unexpected argument '--detach'"},
      {"unknown daemon word", {"daemon", "launch"}, "unrecognized subcommand 'launch'"},
      {"plugin info without name", {"plugin", "info"}, "<NAME>"},
      {"plugin info with two", {"plugin", "info", "a", "b"}, "unexpected argument 'b'"},
      {"session without value", {"monitor", "--session"}, "a value is required for '--session <SESSION>'"},
      {"use without server", {"developer", "api-server", "use"}, "<SERVER>"},
      {"use with two", {"developer", "api-server", "use", "china-test", "extra"}, "unexpected argument 'extra'"},
  };
  for (const auto& c : refused) expect_refused(c);
}

TEST(SimHidMock, Records) {
  using namespace cmd;
  auto jc2 = [](std::vector<std::string> w) {
    w.insert(w.begin(), {"sim", "jc2"});
    return rec<sim::read_jc2>(w);
  };
  auto d = jc2({});
  EXPECT_EQ(d.side, "right");
  EXPECT_EQ(d.scenario, "neutral");
  EXPECT_EQ(d.rate_hz, 60);
  EXPECT_EQ(d.duration, 0u);
  EXPECT_FALSE(d.adapter);
  EXPECT_FALSE(d.name);
  EXPECT_FALSE(d.button);
  auto g = jc2({"--side", "left", "--scenario", "button-pulse", "--button", "A", "--rate-hz", "30", "--duration",
                "10", "--adapter", "hci1", "--name", "JC"});
  EXPECT_EQ(g.side, "left");
  EXPECT_EQ(g.scenario, "button-pulse");
  EXPECT_EQ(g.button, "A");
  EXPECT_EQ(g.rate_hz, 30);
  EXPECT_EQ(g.duration, 10u);
  EXPECT_EQ(g.adapter, "hci1");
  EXPECT_EQ(g.name, "JC");
  EXPECT_EQ(jc2({"--rate-hz", "65535"}).rate_hz, 65535);
  EXPECT_EQ(jc2({"--rate-hz", "0"}).rate_hz, 0);
  EXPECT_EQ(jc2({"--duration", "18446744073709551615"}).duration, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(chosen({"sim", "jc1"}), "sim jc1");
  EXPECT_EQ(chosen({"sim", "ondrel"}), "sim ondrel");

  auto emit = [](std::vector<std::string> w) {
    w.insert(w.begin(), {"hid", "emit"});
    return w;
  };
  auto k = rec<hid::read_keyboard>(emit({"keyboard", "--key", "W"}));
  EXPECT_EQ(k.key, "W");
  EXPECT_EQ(k.duration_ms, 50u);
  EXPECT_FALSE(k.modifier);
  EXPECT_EQ(rec<hid::read_keyboard>(emit({"keyboard", "--key", "W", "--modifier", "Shift"})).modifier, "Shift");
  auto mo = rec<hid::read_mouse>(emit({"mouse"}));
  EXPECT_EQ(mo.dx, 0);
  EXPECT_EQ(mo.dy, 0);
  EXPECT_FALSE(mo.click);
  EXPECT_FALSE(mo.button);
  EXPECT_FALSE(mo.wheel);
  mo = rec<hid::read_mouse>(
      emit({"mouse", "--dx=-32768", "--dy", "32767", "--wheel", "127", "--click", "--button", "sideways"}));
  EXPECT_EQ(mo.dx, -32768);
  EXPECT_EQ(mo.dy, 32767);
  EXPECT_EQ(mo.wheel, 127);
  EXPECT_TRUE(mo.click);
  EXPECT_EQ(mo.button, "sideways");
  EXPECT_EQ(rec<hid::read_replay>({"hid", "replay", "missing.ndjson"}).file, "missing.ndjson");
  EXPECT_EQ(chosen({"hid", "list-devices"}), "hid list-devices");

  auto mock_cmd = [](std::vector<std::string> w) {
    w.insert(w.begin(), "mock");
    return w;
  };
  auto on = rec<mock::read_ondrel>(mock_cmd({"ondrel"}));
  EXPECT_EQ(on.ble_name, "ZV-MOCK");
  EXPECT_FALSE(on.device_type || on.from_file || on.from_perception || on.record || on.fault_file);
  EXPECT_EQ(rec<mock::read_ondrel>(mock_cmd({"ondrel", "--device-type", "toaster"})).device_type, "toaster");
  EXPECT_EQ(rec<mock::read_ondrel>(mock_cmd({"ondrel", "--from-file", "a.ndjson"})).from_file, "a.ndjson");
  auto app = rec<mock::read_app>(mock_cmd({"app"}));
  EXPECT_FALSE(app.target || app.scenario || app.from_file || app.record || app.fault_file);
  EXPECT_EQ(rec<mock::read_app>(mock_cmd({"app", "--from-file", "b.ndjson"})).from_file, "b.ndjson");
  auto record = rec<mock::read_record>(mock_cmd({"record", "-o", "s.ndjson"}));
  EXPECT_EQ(record.output, "s.ndjson");
  EXPECT_EQ(record.format, "ndjson");
  auto rp = rec<mock::read_replay>(mock_cmd({"replay", "s.ndjson"}));
  EXPECT_EQ(rp.speed, "1x");
  EXPECT_FALSE(rp.assert_);
  EXPECT_FALSE(rp.fault_file);
  rp = rec<mock::read_replay>(mock_cmd({"replay", "s.ndjson", "--speed", "0.5x", "--assert"}));
  EXPECT_EQ(rp.speed, "0.5x");
  EXPECT_TRUE(rp.assert_);

  const Refusal refused[] = {
      {"side in capitals", {"sim", "jc2", "--side", "LEFT"}, "[possible values: left, right]"},
      {"side abbreviated", {"sim", "jc2", "--side", "l"}, "invalid value 'l'"},
      {"unknown scenario", {"sim", "jc2", "--scenario", "imu"},
       "[possible values: neutral, button-pulse, stick-sweep, imu-demo]"},
      {"rate past u16", {"sim", "jc2", "--rate-hz", "65536"}, "65536 is not in 0..=65535"},
      {"negative rate", {"sim", "jc2", "--rate-hz", "-1"}, "a value is required"},
      {"jc1 takes no options", {"sim", "jc1", "--side", "left"}, "unexpected argument '--side'"},
      {"wheel past i8", {"hid", "emit", "mouse", "--wheel", "128"}, "128 is not in -128..=127"},
      {"dx past i16", {"hid", "emit", "mouse", "--dx", "32768"}, "32768 is not in -32768..=32767"},
      {"key missing", {"hid", "emit", "keyboard"}, "--key <KEY>"},
      {"replay without file", {"hid", "replay"}, "<FILE>"},
      {"record without output", {"mock", "record"}, "--output <OUTPUT>"},
      {"replay without file", {"mock", "replay"}, "<FILE>"},
      {"option without value", {"mock", "app", "--target"}, "a value is required for '--target <TARGET>'"},
  };
  for (const auto& c : refused) expect_refused(c);
}

TEST(HiddenParsers, AcceptAndRefuseAsTheRootDoes) {
  const std::vector<std::vector<std::string>> lines = {
      {"emit", "mouse", "--wheel", "127"}, {"emit", "mouse", "--wheel", "128"}, {"emit"}, {"replay"},
      {"list-devices"}, {"emit", "keyboard", "--key", "W", "--key", "X"}, {"bogus"}};
  zv::args::Command hidden = cmd::hid::build_hidden_hid_cli();
  EXPECT_EQ(zv::args::check_definition(hidden), std::vector<std::string>{});
  for (const auto& l : lines) {
    std::vector<std::string> alone{"hid"};
    alone.insert(alone.end(), l.begin(), l.end());
    auto h = zv::args::parse(hidden, alone);
    ParseOutcome root = root_parse(alone);
    EXPECT_EQ(h.has_value(), (root.family != nullptr)) << l.front();
    if (!h) {
      EXPECT_EQ(h.error().exit_code(), root.status);
    }
  }
  // The hidden parser keeps the long description; the root's `hid` does not.
  std::vector<std::string> help{"hid", "--help"};
  auto h = zv::args::parse(hidden, help);
  ASSERT_FALSE(h.has_value());
  EXPECT_NE(h.error().text.find("macOS: CGEventPost  |  Linux: uinput  |  Windows: SendInput"), std::string::npos);
  EXPECT_EQ(root_parse(help).text.find("CGEventPost"), std::string::npos);

  zv::args::Command sim = cmd::sim::build_hidden_sim_cli();
  std::vector<std::string> jc2{"sim", "jc2", "--side", "left"};
  auto s = zv::args::parse(sim, jc2);
  ASSERT_TRUE(s.has_value());
  auto record = cmd::sim::read_jc2(s->subcommand_matches());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->side, "left");
}

TEST(Readers, GuardAGrammarThatDisagrees) {
  // Trees that lack a subcommand the reader needs, or hold one it does not
  // know: the readers report the parser's texts instead of inventing values.
  std::vector<std::string> line{"games"};
  zv::args::Command bare("games");
  bare.arg_required_else_help(false);
  auto m = zv::args::parse(bare, line);
  ASSERT_TRUE(m.has_value());
  auto r = zv::cli::app::check_subcommands(cmd::games::subcommands(), *m);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->message, "a subcommand is required but one was not provided");

  zv::args::Command odd = zv::args::Command("games").subcommand(zv::args::Command("hot")).subcommand(
      zv::args::Command("trending"));
  std::vector<std::string> trending{"games", "trending"};
  auto tm = zv::args::parse(odd, trending);
  ASSERT_TRUE(tm.has_value());
  auto tr = zv::cli::app::check_subcommands(cmd::games::subcommands(), *tm);
  ASSERT_TRUE(tr.has_value());
  EXPECT_EQ(tr->message, "unrecognized subcommand 'trending'");
}

}  // namespace families_test
