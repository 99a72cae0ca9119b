#include <gtest/gtest.h>

#include <limits>

#include <zv/args/parse.hpp>
#include <zv/cli/config/grammar.hpp>
#include <zv/cli/daemon/grammar.hpp>
#include <zv/cli/developer/grammar.hpp>
#include <zv/cli/game_skills/grammar.hpp>
#include <zv/cli/games/commands.hpp>
#include <zv/cli/games/grammar.hpp>
#include <zv/cli/joycon/grammar/joycon.hpp>
#include <zv/cli/auth/grammar/profile.hpp>
#include <zv/cli/hid/grammar.hpp>
#include <zv/cli/mock/grammar.hpp>
#include <zv/cli/perception/grammar.hpp>
#include <zv/cli/plugin/grammar.hpp>
#include <zv/cli/program.hpp>
#include <zv/cli/sim/grammar.hpp>

#include "family_record.hpp"
#include "row_record.hpp"

namespace families_test {

namespace cmd = zv::cli::commands;
using zv::cli::ParseOutcome;

ParseOutcome run(std::vector<std::string> words) {
  words.insert(words.begin(), "zentravoke");
  return zv::cli::parse_root(words);
}

// The record of a line that must parse, as the family record T.
template <class T>
T parsed(std::vector<std::string> words) {
  ParseOutcome o = run(std::move(words));
  try {
    return zv::cli::testing::family_record<T>(o);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return T{};
  }
}

// The record that the row reading with `Read` makes of a line that must parse.
template <auto Read>
zv::cli::testing::RecordOf<Read> rec(std::vector<std::string> words) {
  ParseOutcome o = run(std::move(words));
  try {
    return zv::cli::testing::row_record<Read>(o);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return {};
  }
}

// The words of the rows a line that must parse chose, as "config list".
std::string chosen(std::vector<std::string> words) {
  ParseOutcome o = run(std::move(words));
  try {
    return zv::cli::testing::words_of(zv::cli::testing::chosen_rows(o));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return {};
  }
}

struct Refusal {
  std::string_view why;
  std::vector<std::string> words;
  std::string_view text;  // part of the message
};

void expect_refused(const Refusal& c) {
  SCOPED_TRACE(c.why);
  ParseOutcome o = run(c.words);
  EXPECT_FALSE(o.family);
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.to_stderr);
  EXPECT_NE(o.text.find(c.text), std::string::npos) << o.text;
}

TEST(ProfileConfigDoctor, Records) {
  EXPECT_EQ(rec<cmd::profile::read_username>({"profile", "username", "Big Player"}).name, "Big Player");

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

TEST(GamesAndSkills, Records) {
  EXPECT_EQ(rec<cmd::games::read_hot>({"games", "hot"}).size, 20u);
  EXPECT_EQ(rec<cmd::games::read_hot>({"games", "hot", "--size", "1"}).size, 1u);
  EXPECT_EQ(rec<cmd::games::read_hot>({"games", "hot", "--size=+100"}).size, 100u);
  EXPECT_EQ(rec<cmd::games::read_game_id>({"games", "info", "9223372036854775807"}).game_id,
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(rec<cmd::games::read_game_id>({"games", "info", "--", "-5"}).game_id, -5);
  EXPECT_EQ(rec<cmd::games::read_game_id>({"games", "videos", "+7"}).game_id, 7);
  EXPECT_EQ(chosen({"games", "videos", "+7"}), "games videos");
  EXPECT_EQ(rec<cmd::games::read_keyword>({"games", "search", ""}).keyword, "");
  EXPECT_EQ(rec<cmd::games::read_keyword>({"games", "shared-search", "two words"}).keyword, "two words");
  EXPECT_EQ(chosen({"games", "shared-search", "two words"}), "games shared-search");

  auto l = rec<cmd::game_skills::read_list>({"game-skills", "list", "--game-id", "5", "--device-type", "4"});
  EXPECT_EQ(l.game_id, 5);
  EXPECT_EQ(l.device_type, 4);
  EXPECT_FALSE(l.locale);
  EXPECT_FALSE(l.keyword);
  EXPECT_FALSE(l.category);
  l = rec<cmd::game_skills::read_list>({"game-skills", "list", "--device-type", "1", "--game-id", "2", "--locale",
                                        "zh-CN", "--keyword", "jump", "--category", "c"});
  EXPECT_EQ(l.locale, "zh-CN");
  EXPECT_EQ(l.keyword, "jump");
  EXPECT_EQ(l.category, "c");

  const Refusal refused[] = {
      {"size 0", {"games", "hot", "--size", "0"}, "0 is not in 1..=100"},
      {"size 101", {"games", "hot", "--size", "101"}, "101 is not in 1..=100"},
      {"size -1 as a word", {"games", "hot", "--size", "-1"}, "a value is required for '--size <SIZE>'"},
      {"game id not a number", {"games", "info", "abc"}, "invalid digit found in string"},
      {"negative id as a word", {"games", "info", "-5"}, "unexpected argument '-5'"},
      {"game id one past i64", {"games", "info", "9223372036854775808"}, "number too large to fit in target type"},
      {"device type missing", {"game-skills", "list", "--game-id", "5"}, "--device-type <DEVICE_TYPE>"},
      {"device type beyond i32", {"game-skills", "list", "--game-id", "5", "--device-type", "2147483648"},
       "2147483648 is not in -2147483648..=2147483647"},
      {"keyword missing", {"games", "search"}, "<KEYWORD>"},
      {"two keywords", {"games", "search", "two", "words"}, "unexpected argument 'words'"},
      {"size given twice", {"games", "hot", "--size", "1", "--size", "2"}, "cannot be used multiple times"},
  };
  for (const auto& c : refused) expect_refused(c);
}

TEST(JoyconFamily, Records) {
  using namespace cmd::joycon;
  auto gen1 = [](std::vector<std::string> w) {
    w.insert(w.begin(), {"joycon", "gen1", "read"});
    return rec<read_gen1_read>(w);
  };
  auto plain = gen1({});
  EXPECT_FALSE(plain.device);
  EXPECT_EQ(plain.mode, "simple");
  EXPECT_EQ(plain.count, 0u);
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"-m", "full", "-n", "20", "-d", "98-b6-e9-9b-ed-d0"},
           {"--mode", "full", "--count", "20", "--device", "98-b6-e9-9b-ed-d0"},
           {"-mfull", "-n+20", "--device=98-b6-e9-9b-ed-d0"}}) {
    auto a = gen1(words);
    EXPECT_EQ(a.device, "98-b6-e9-9b-ed-d0");
    EXPECT_EQ(a.mode, "full");
    EXPECT_EQ(a.count, 20u);
  }
  EXPECT_EQ(gen1({"-n", "4294967295"}).count, 4294967295u);
  EXPECT_EQ(chosen({"joycon", "gen1", "list"}), "joycon gen1 list");

  auto gen2 = [](std::vector<std::string> w) {
    w.insert(w.begin(), {"joycon", "gen2"});
    return w;
  };
  auto read = rec<read_gen2_read>(gen2({"read", "JC-1"}));
  EXPECT_EQ(read.id, "JC-1");
  EXPECT_EQ(read.count, 0u);
  EXPECT_EQ(read.format, "text");
  EXPECT_EQ(read.duration, 0u);
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"read", "JC-1", "-f", "json", "-n", "100", "-t", "30"},
           {"read", "--format", "json", "--count", "100", "--duration", "30", "JC-1"}}) {
    auto r = rec<read_gen2_read>(gen2(words));
    EXPECT_EQ(r.format, "json");
    EXPECT_EQ(r.count, 100u);
    EXPECT_EQ(r.duration, 30u);
  }
  auto record = rec<read_gen2_record>(gen2({"record", "JC-1", "-o", "out/jc2.ndjson"}));
  EXPECT_EQ(record.output, "out/jc2.ndjson");
  EXPECT_FALSE(record.overwrite);
  EXPECT_EQ(record.count, 0u);
  EXPECT_EQ(record.duration, 0u);
  EXPECT_TRUE(rec<read_gen2_record>(gen2({"record", "JC-1", "-o", "x", "--overwrite"})).overwrite);
  EXPECT_EQ(rec<read_gen2_target>(gen2({"connect", "AA:BB"})).id, "AA:BB");
  EXPECT_EQ(chosen(gen2({"connect", "AA:BB"})), "joycon gen2 connect");
  EXPECT_EQ(rec<read_gen2_target>(gen2({"disconnect", "AA:BB"})).id, "AA:BB");
  EXPECT_EQ(chosen(gen2({"disconnect", "AA:BB"})), "joycon gen2 disconnect");
  EXPECT_EQ(chosen(gen2({"list"})), "joycon gen2 list");
  EXPECT_EQ(chosen(gen2({"pair"})), "joycon gen2 pair");

  const Refusal refused[] = {
      {"mode in another case", {"joycon", "gen1", "read", "--mode", "Full"}, "[possible values: simple, full]"},
      {"unknown mode", {"joycon", "gen1", "read", "--mode", "raw"}, "invalid value 'raw'"},
      {"negative count", {"joycon", "gen1", "read", "--count", "-1"}, "a value is required"},
      {"count past u32", {"joycon", "gen1", "read", "-n", "4294967296"}, "4294967296 is not in 0..=4294967295"},
      {"unknown branch", {"joycon", "gen3"}, "unrecognized subcommand 'gen3'"},
      {"record without output", {"joycon", "gen2", "record", "JC-1"}, "--output <OUTPUT>"},
      {"connect without id", {"joycon", "gen2", "connect"}, "<ID>"},
      {"list takes nothing", {"joycon", "gen2", "list", "x"}, "unexpected argument 'x'"},
      {"pair takes nothing", {"joycon", "gen2", "pair", "--count", "1"}, "unexpected argument '--count'"},
      {"format outside the list", {"joycon", "gen2", "read", "x", "-f", "yaml"}, "[possible values: text, json]"},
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
    ParseOutcome root = run(alone);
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
  EXPECT_EQ(run(help).text.find("CGEventPost"), std::string::npos);

  zv::args::Command sim = cmd::sim::build_hidden_sim_cli();
  std::vector<std::string> jc2{"sim", "jc2", "--side", "left"};
  auto s = zv::args::parse(sim, jc2);
  ASSERT_TRUE(s.has_value());
  auto record = cmd::sim::read_jc2(s->subcommand_matches());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->side, "left");
}

TEST(Perception, Records) {
  using namespace cmd::perception;
  auto r = rec<read_run>({"perception", "run"});
  EXPECT_EQ(r.input, "cam://0");
  EXPECT_EQ(r.classifier, "v1");
  EXPECT_EQ(r.output, "vhid:keyboard+mouse");
  EXPECT_EQ(r.fps, 30u);
  EXPECT_EQ(rec<read_run>({"perception", "run", "--fps", "0"}).fps, 0u);
  auto b = rec<read_benchmark>({"perception", "benchmark"});
  EXPECT_EQ(b.classifier, "v1");
  EXPECT_EQ(b.iters, 500u);
  EXPECT_FALSE(rec<read_stats>({"pcv", "stats"}).session);

  auto rules = [&](std::vector<std::string> w) {
    w.insert(w.begin(), {"perception", "rules"});
    return w;
  };
  EXPECT_EQ(rec<read_bench>(rules({"bench", "f.json"})).iters, 1000u);
  auto c1 = rec<read_compile>(rules({"compile", "f.json", "-o", "out.json"}));
  auto c2 = rec<read_compile>(rules({"compile", "f.json", "--output", "out.json"}));
  EXPECT_EQ(c1.output, "out.json");
  EXPECT_EQ(c2.output, c1.output);
  EXPECT_FALSE(rec<read_compile>(rules({"compile", "f.json"})).output);
  auto t = rec<read_test>(rules({"test", "f.json", "--pose-dump", "p.json"}));
  EXPECT_EQ(t.pose_dump, "p.json");
  EXPECT_FALSE(t.golden);
  auto tr = rec<read_trace>(rules({"trace", "f.json"}));
  EXPECT_FALSE(tr.follow);
  EXPECT_FALSE(tr.input);
  EXPECT_TRUE(rec<read_trace>(rules({"trace", "f.json", "--follow"})).follow);
  auto df = rec<read_diff>(rules({"diff", "a", "b"}));
  EXPECT_EQ(df.file_a, "a");
  EXPECT_EQ(df.file_b, "b");
  EXPECT_EQ(rec<read_show>(rules({"show", "pack1"})).name, "pack1");
  EXPECT_EQ(rec<read_lint>(rules({"lint", "x.json"})).file, "x.json");
  EXPECT_EQ(chosen(rules({"list"})), "perception rules list");
  EXPECT_EQ(rec<read_pack_install>(rules({"pack", "install", "./p.ir.json"})).name_or_path, "./p.ir.json");
  EXPECT_EQ(rec<read_pack_remove>(rules({"pack", "remove", "p"})).name, "p");
  EXPECT_EQ(chosen(rules({"pack", "list"})), "perception rules pack list");

  const Refusal refused[] = {
      {"fps past u32", {"perception", "run", "--fps", "4294967296"}, "4294967296 is not in 0..=4294967295"},
      {"fps fraction", {"perception", "run", "--fps", "30.5"}, "invalid digit found in string"},
      {"test without pose dump", {"perception", "rules", "test", "f.json"}, "--pose-dump <POSE_DUMP>"},
      {"diff with one file", {"perception", "rules", "diff", "a"}, "<FILE_B>"},
      {"show without name", {"perception", "rules", "show"}, "<NAME>"},
  };
  for (const auto& c : refused) expect_refused(c);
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
