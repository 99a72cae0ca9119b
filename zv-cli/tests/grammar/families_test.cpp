#include <gtest/gtest.h>

#include <limits>

#include <zv/args/parse.hpp>
#include <zv/cli/program.hpp>

#include "family_record.hpp"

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
  auto u = parsed<cmd::profile::ProfileCommand>({"profile", "username", "Big Player"});
  EXPECT_EQ(std::get<cmd::profile::Username>(u).name, "Big Player");

  EXPECT_FALSE(std::get<cmd::config::Init>(parsed<cmd::config::ConfigArgs>({"config", "init"}).command).new_);
  EXPECT_TRUE(std::get<cmd::config::Init>(parsed<cmd::config::ConfigArgs>({"config", "init", "--new"}).command).new_);
  auto set = std::get<cmd::config::Set>(parsed<cmd::config::ConfigArgs>({"config", "set", "api.server", ""}).command);
  EXPECT_EQ(set.key, "api.server");
  EXPECT_EQ(set.value, "");
  EXPECT_EQ(std::get<cmd::config::Get>(parsed<cmd::config::ConfigArgs>({"config", "get", "anything"}).command).key,
            "anything");
  EXPECT_TRUE(std::holds_alternative<cmd::config::List>(parsed<cmd::config::ConfigArgs>({"config", "list"}).command));
  EXPECT_TRUE(std::holds_alternative<cmd::config::Path>(parsed<cmd::config::ConfigArgs>({"config", "path"}).command));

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
  EXPECT_EQ(std::get<cmd::games::Hot>(parsed<cmd::games::GamesArgs>({"games", "hot"}).command).size, 20u);
  EXPECT_EQ(std::get<cmd::games::Hot>(parsed<cmd::games::GamesArgs>({"games", "hot", "--size", "1"}).command).size, 1u);
  EXPECT_EQ(std::get<cmd::games::Hot>(parsed<cmd::games::GamesArgs>({"games", "hot", "--size=+100"}).command).size,
            100u);
  EXPECT_EQ(std::get<cmd::games::Info>(
                parsed<cmd::games::GamesArgs>({"games", "info", "9223372036854775807"}).command)
                .game_id,
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(std::get<cmd::games::Info>(parsed<cmd::games::GamesArgs>({"games", "info", "--", "-5"}).command).game_id,
            -5);
  EXPECT_EQ(std::get<cmd::games::Videos>(parsed<cmd::games::GamesArgs>({"games", "videos", "+7"}).command).game_id, 7);
  EXPECT_EQ(std::get<cmd::games::Search>(parsed<cmd::games::GamesArgs>({"games", "search", ""}).command).keyword, "");
  EXPECT_EQ(std::get<cmd::games::SharedSearch>(
                parsed<cmd::games::GamesArgs>({"games", "shared-search", "two words"}).command)
                .keyword,
            "two words");

  auto l = std::get<cmd::game_skills::List>(
      parsed<cmd::game_skills::GameSkillArgs>({"game-skills", "list", "--game-id", "5", "--device-type", "4"}).command);
  EXPECT_EQ(l.game_id, 5);
  EXPECT_EQ(l.device_type, 4);
  EXPECT_FALSE(l.locale);
  EXPECT_FALSE(l.keyword);
  EXPECT_FALSE(l.category);
  l = std::get<cmd::game_skills::List>(parsed<cmd::game_skills::GameSkillArgs>(
                                           {"game-skills", "list", "--device-type", "1", "--game-id", "2", "--locale",
                                            "zh-CN", "--keyword", "jump", "--category", "c"})
                                           .command);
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
    return std::get<JoyconReadArgs>(std::get<Gen1Args>(parsed<JoyconArgs>(w).command).command);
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
  EXPECT_TRUE(std::holds_alternative<Gen1List>(
      std::get<Gen1Args>(parsed<JoyconArgs>({"joycon", "gen1", "list"}).command).command));

  auto gen2 = [](std::vector<std::string> w) {
    w.insert(w.begin(), {"joycon", "gen2"});
    return std::get<Gen2Args>(parsed<JoyconArgs>(w).command).command;
  };
  auto read = std::get<Gen2ReadArgs>(gen2({"read", "JC-1"}));
  EXPECT_EQ(read.id, "JC-1");
  EXPECT_EQ(read.count, 0u);
  EXPECT_EQ(read.format, "text");
  EXPECT_EQ(read.duration, 0u);
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"read", "JC-1", "-f", "json", "-n", "100", "-t", "30"},
           {"read", "--format", "json", "--count", "100", "--duration", "30", "JC-1"}}) {
    auto r = std::get<Gen2ReadArgs>(gen2(words));
    EXPECT_EQ(r.format, "json");
    EXPECT_EQ(r.count, 100u);
    EXPECT_EQ(r.duration, 30u);
  }
  auto rec = std::get<Gen2RecordArgs>(gen2({"record", "JC-1", "-o", "out/jc2.ndjson"}));
  EXPECT_EQ(rec.output, "out/jc2.ndjson");
  EXPECT_FALSE(rec.overwrite);
  EXPECT_EQ(rec.count, 0u);
  EXPECT_EQ(rec.duration, 0u);
  EXPECT_TRUE(std::get<Gen2RecordArgs>(gen2({"record", "JC-1", "-o", "x", "--overwrite"})).overwrite);
  EXPECT_EQ(std::get<Connect>(gen2({"connect", "AA:BB"})).id, "AA:BB");
  EXPECT_EQ(std::get<Disconnect>(gen2({"disconnect", "AA:BB"})).id, "AA:BB");
  EXPECT_TRUE(std::holds_alternative<Gen2List>(gen2({"list"})));
  EXPECT_TRUE(std::holds_alternative<Pair>(gen2({"pair"})));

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
  EXPECT_FALSE(std::get<daemon::Start>(parsed<daemon::DaemonArgs>({"daemon", "start"}).command).detach);
  EXPECT_TRUE(std::get<daemon::Start>(parsed<daemon::DaemonArgs>({"daemon", "start", "--detach"}).command).detach);
  EXPECT_TRUE(std::holds_alternative<daemon::Restart>(parsed<daemon::DaemonArgs>({"daemon", "restart"}).command));
  EXPECT_TRUE(std::holds_alternative<daemon::Socket>(parsed<daemon::DaemonArgs>({"daemon", "socket"}).command));
  EXPECT_TRUE(std::holds_alternative<daemon::Stop>(parsed<daemon::DaemonArgs>({"daemon", "stop"}).command));
  EXPECT_TRUE(std::holds_alternative<daemon::Status>(parsed<daemon::DaemonArgs>({"daemon", "status"}).command));

  EXPECT_EQ(std::get<plugin::Install>(parsed<plugin::PluginArgs>({"plugin", "install", "./My Plugin/"}).command)
                .name_or_path,
            "./My Plugin/");
  EXPECT_EQ(std::get<plugin::Info>(parsed<plugin::PluginArgs>({"plugin", "info", "Cam"}).command).name, "Cam");
  EXPECT_EQ(std::get<plugin::Remove>(parsed<plugin::PluginArgs>({"plugin", "remove", "cam"}).command).name, "cam");
  EXPECT_TRUE(std::holds_alternative<plugin::List>(parsed<plugin::PluginArgs>({"plugin", "list"}).command));

  EXPECT_FALSE(parsed<monitor::MonitorArgs>({"monitor"}).session);
  EXPECT_EQ(parsed<monitor::MonitorArgs>({"mon", "--session", "s1"}).session, "s1");

  auto dev = [](std::vector<std::string> w) {
    return std::get<developer::ApiServer>(parsed<developer::DeveloperArgs>(std::move(w)).command).command;
  };
  EXPECT_TRUE(std::holds_alternative<developer::List>(dev({"dev", "api-server", "list"})));
  EXPECT_TRUE(std::holds_alternative<developer::Current>(dev({"developer", "api-server", "current"})));
  EXPECT_EQ(std::get<developer::Use>(dev({"developer", "api-server", "use", "nowhere"})).server, "nowhere");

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
    return std::get<sim::SimJc2Args>(parsed<sim::SimArgs>(w).command);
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
  EXPECT_TRUE(std::holds_alternative<sim::Jc1>(parsed<sim::SimArgs>({"sim", "jc1"}).command));
  EXPECT_TRUE(std::holds_alternative<sim::Ondrel>(parsed<sim::SimArgs>({"sim", "ondrel"}).command));

  auto emit = [](std::vector<std::string> w) {
    w.insert(w.begin(), {"hid", "emit"});
    return std::get<hid::Emit>(parsed<hid::HidArgs>(w).command).command;
  };
  auto k = std::get<hid::Keyboard>(emit({"keyboard", "--key", "W"}));
  EXPECT_EQ(k.key, "W");
  EXPECT_EQ(k.duration_ms, 50u);
  EXPECT_FALSE(k.modifier);
  EXPECT_EQ(std::get<hid::Keyboard>(emit({"keyboard", "--key", "W", "--modifier", "Shift"})).modifier, "Shift");
  auto mo = std::get<hid::Mouse>(emit({"mouse"}));
  EXPECT_EQ(mo.dx, 0);
  EXPECT_EQ(mo.dy, 0);
  EXPECT_FALSE(mo.click);
  EXPECT_FALSE(mo.button);
  EXPECT_FALSE(mo.wheel);
  mo = std::get<hid::Mouse>(emit({"mouse", "--dx=-32768", "--dy", "32767", "--wheel", "127", "--click", "--button",
                                  "sideways"}));
  EXPECT_EQ(mo.dx, -32768);
  EXPECT_EQ(mo.dy, 32767);
  EXPECT_EQ(mo.wheel, 127);
  EXPECT_TRUE(mo.click);
  EXPECT_EQ(mo.button, "sideways");
  EXPECT_EQ(std::get<hid::Replay>(parsed<hid::HidArgs>({"hid", "replay", "missing.ndjson"}).command).file,
            "missing.ndjson");
  EXPECT_TRUE(std::holds_alternative<hid::ListDevices>(parsed<hid::HidArgs>({"hid", "list-devices"}).command));

  auto mock_cmd = [](std::vector<std::string> w) {
    w.insert(w.begin(), "mock");
    return parsed<mock::MockArgs>(w).command;
  };
  auto on = std::get<mock::Ondrel>(mock_cmd({"ondrel"}));
  EXPECT_EQ(on.ble_name, "ZV-MOCK");
  EXPECT_FALSE(on.device_type || on.from_file || on.from_perception || on.record || on.fault_file);
  EXPECT_EQ(std::get<mock::Ondrel>(mock_cmd({"ondrel", "--device-type", "toaster"})).device_type, "toaster");
  EXPECT_EQ(std::get<mock::Ondrel>(mock_cmd({"ondrel", "--from-file", "a.ndjson"})).from_file, "a.ndjson");
  auto app = std::get<mock::App>(mock_cmd({"app"}));
  EXPECT_FALSE(app.target || app.scenario || app.from_file || app.record || app.fault_file);
  EXPECT_EQ(std::get<mock::App>(mock_cmd({"app", "--from-file", "b.ndjson"})).from_file, "b.ndjson");
  auto rec = std::get<mock::Record>(mock_cmd({"record", "-o", "s.ndjson"}));
  EXPECT_EQ(rec.output, "s.ndjson");
  EXPECT_EQ(rec.format, "ndjson");
  auto rp = std::get<mock::Replay>(mock_cmd({"replay", "s.ndjson"}));
  EXPECT_EQ(rp.speed, "1x");
  EXPECT_FALSE(rp.assert_);
  EXPECT_FALSE(rp.fault_file);
  rp = std::get<mock::Replay>(mock_cmd({"replay", "s.ndjson", "--speed", "0.5x", "--assert"}));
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
  auto rec = cmd::sim::read_sim_command(*s);
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(std::get<cmd::sim::SimJc2Args>(rec->command).side, "left");
}

TEST(Perception, Records) {
  using namespace cmd::perception;
  auto pc = [](std::vector<std::string> w) { return parsed<PerceptionArgs>(std::move(w)).command; };
  auto r = std::get<cmd::perception::Run>(pc({"perception", "run"}));
  EXPECT_EQ(r.input, "cam://0");
  EXPECT_EQ(r.classifier, "v1");
  EXPECT_EQ(r.output, "vhid:keyboard+mouse");
  EXPECT_EQ(r.fps, 30u);
  EXPECT_EQ(std::get<cmd::perception::Run>(pc({"perception", "run", "--fps", "0"})).fps, 0u);
  auto b = std::get<Benchmark>(pc({"perception", "benchmark"}));
  EXPECT_EQ(b.classifier, "v1");
  EXPECT_EQ(b.iters, 500u);
  EXPECT_FALSE(std::get<Stats>(pc({"pcv", "stats"})).session);

  auto rules = [&](std::vector<std::string> w) {
    w.insert(w.begin(), {"perception", "rules"});
    return std::get<RulesCommand>(pc(w));
  };
  EXPECT_EQ(std::get<RulesBench>(rules({"bench", "f.json"})).iters, 1000u);
  auto c1 = std::get<RulesCompile>(rules({"compile", "f.json", "-o", "out.json"}));
  auto c2 = std::get<RulesCompile>(rules({"compile", "f.json", "--output", "out.json"}));
  EXPECT_EQ(c1.output, "out.json");
  EXPECT_EQ(c2.output, c1.output);
  EXPECT_FALSE(std::get<RulesCompile>(rules({"compile", "f.json"})).output);
  auto t = std::get<RulesTest>(rules({"test", "f.json", "--pose-dump", "p.json"}));
  EXPECT_EQ(t.pose_dump, "p.json");
  EXPECT_FALSE(t.golden);
  auto tr = std::get<RulesTrace>(rules({"trace", "f.json"}));
  EXPECT_FALSE(tr.follow);
  EXPECT_FALSE(tr.input);
  EXPECT_TRUE(std::get<RulesTrace>(rules({"trace", "f.json", "--follow"})).follow);
  auto df = std::get<RulesDiff>(rules({"diff", "a", "b"}));
  EXPECT_EQ(df.file_a, "a");
  EXPECT_EQ(df.file_b, "b");
  EXPECT_EQ(std::get<RulesShow>(rules({"show", "pack1"})).name, "pack1");
  EXPECT_EQ(std::get<RulesLint>(rules({"lint", "x.json"})).file, "x.json");
  EXPECT_TRUE(std::holds_alternative<RulesList>(rules({"list"})));
  auto pack = std::get<RulesPackArgs>(rules({"pack", "install", "./p.ir.json"}));
  EXPECT_EQ(std::get<RulesPackInstall>(pack.command).name_or_path, "./p.ir.json");
  EXPECT_EQ(std::get<RulesPackRemove>(std::get<RulesPackArgs>(rules({"pack", "remove", "p"})).command).name, "p");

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
  auto r = cmd::games::parse_games_command(*m);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "a subcommand is required but one was not provided");

  zv::args::Command odd = zv::args::Command("games").subcommand(zv::args::Command("hot")).subcommand(
      zv::args::Command("trending"));
  std::vector<std::string> trending{"games", "trending"};
  auto tm = zv::args::parse(odd, trending);
  ASSERT_TRUE(tm.has_value());
  auto tr = cmd::games::parse_games_command(*tm);
  ASSERT_FALSE(tr.has_value());
  EXPECT_EQ(tr.error().message, "unrecognized subcommand 'trending'");
}

}  // namespace families_test
