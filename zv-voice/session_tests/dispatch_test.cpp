// The session's voice lines: words, help, dispatch, voice mode on and off against a daemon
// that answers like the BLE daemon, and the profile commands.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/core/async.hpp>
#include <zv/testkit/audio_fake.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/voice/models.hpp>
#include <zv/voice/session.hpp>

namespace zv::voice::session {
namespace dispatch_test {

namespace fs = std::filesystem;
using zv::ble::DeviceMode;
using Json = nlohmann::json;

TEST(VoiceWords, Tokenizer) {
  struct Case {
    const char* why;
    std::string line;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"blanks of any kind separate", "voice  on\t--profile\u3000p.json", {"voice", "on", "--profile", "p.json"}},
      {"quotes group and vanish", "x'y z'w", {"xy zw"}},
      {"the other quote inside a quote is kept", R"(say "it's fine")", {"say", "it's fine"}},
      {"empty quotes give no word", "a '' b", {"a", "b"}},
      {"backslash takes the next character", R"(a\ b \"c\" d\\)", {"a b", "\"c\"", "d\\"}},
      {"backslash inside quotes too", R"('a\'b')", {"a'b"}},
      {"a trailing backslash is dropped", "a\\", {"a"}},
      {"nothing", "   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto w = tokenize_command_line(c.line);
    ASSERT_TRUE(w);
    EXPECT_EQ(*w, c.words);
  }
  EXPECT_EQ(tokenize_command_line("voice phrase add jump 'big jump").error(), "unterminated quote in command");
}

TEST(VoiceWords, TheLinesOfTheVoiceTestBatch) {
  auto words = [](const char* line) { return *tokenize_command_line(line); };
  EXPECT_TRUE(is_voice_test_line(words("voice feed-file a.wav --dry-run")));
  EXPECT_TRUE(is_voice_test_line(words("voice model list")));
  EXPECT_TRUE(is_voice_test_line(words("voice keywords prepare --profile p")));
  EXPECT_FALSE(is_voice_test_line(words("voice keywords")));
  EXPECT_FALSE(is_voice_test_line(words("voice on")));
  EXPECT_FALSE(is_voice_test_line(words("mode nspro")));
}

TEST(VoiceWords, HelpText) {
  const auto help = voice_help_text();
  EXPECT_EQ(help.size(), 1550u);
  EXPECT_TRUE(help.starts_with("voice on [--profile <file>] [--recognizer sherpa-kws]\n" + std::string(33, ' ') +
                               "Load profile and enable voice mode\n"));
  EXPECT_NE(help.find("voice model install|list|doctor  Manage"), std::string_view::npos);
  EXPECT_NE(help.find("\n" + std::string(32, ' ') + "Generate tokenized"), std::string_view::npos);
  EXPECT_TRUE(help.ends_with("recognition tests\n"));
}

// The BLE daemon's answers to the three methods voice mode uses, with a record of the calls.
struct DaemonDouble {
  bool connected = true;
  std::optional<std::string> failure;
  std::vector<std::pair<std::string, Json>> calls;

  DaemonCall call() {
    return [this](std::string method, std::optional<Json> params,
                  std::chrono::milliseconds) -> asio::awaitable<std::expected<Json, std::string>> {
      calls.emplace_back(method, params ? *params : Json());
      if (failure) co_return std::unexpected(*failure);
      if (method == "gamepad.status") co_return Json{{"ondrel_connected", connected}, {"mode", "nspro"}};
      if (method == "gamepad.release_all") co_return Json{{"sent", 1}};
      co_return std::unexpected(std::string("daemon error -32601: method not found"));
    };
  }
};

struct Session {
  DaemonDouble daemon;
  std::ostringstream out, err;
  VoiceModeState state;
  DeviceMode mode = DeviceMode::NsPro;
  VoiceIo io;

  Session() {
    io.daemon = daemon.call();
    io.out = &out;
    io.err = &err;
  }
  std::expected<void, std::string> run(const std::string& line) {
    out.str("");
    err.str("");
    asio::io_context ctx;
    return zv::core::run_to_end(ctx, handle_voice_command(line, state, mode, io));
  }
};

const std::string info = "\x1b[36mℹ\x1b[39m ";
const std::string dim_on = "\x1b[2m";
const std::string dim_off = "\x1b[0m\n";

fs::path profile_path(const std::string& name) { return zv::testkit::test_home().path() / "voice" / name; }

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string jump_profile =
    R"({"schema_version":1,"game":"g","device_mode":"nspro","fast_lane":{"commands":[)"
    R"({"id":"jump","phrases":["jump"],"macro":{"steps":[{"type":"press","buttons":["A"],"hold_ms":40}]}},)"
    R"({"id":"dash","phrases":["Dash"],"cooldown_ms":250,"macro":{"steps":[{"type":"wait","ms":5}]}}]}})";

TEST(VoiceDispatch, HelpUnknownWordsAndUsageErrors) {
  Session s;
  for (const char* line : {"voice", "voice ?", "voice help me"}) {
    ASSERT_TRUE(s.run(line));
    EXPECT_EQ(s.out.str(), voice_help_text());
  }
  struct Case {
    const char* line;
    const char* error;
  };
  for (const auto& c :
       {Case{"voice On", "unknown voice command: On"}, Case{"voice test", "usage: voice test <keyword>"},
        Case{"voice show", "usage: voice show <command-id>"}, Case{"voice bind", "usage: voice bind <command-id>"},
        Case{"voice record", "usage: voice record <command-id>"},
        Case{"voice keywords list",
             "usage: voice keywords | voice keywords prepare --profile <file> [--out <keywords>]"},
        Case{"voice phrase add jump",
             "usage: voice phrase add <command-id> <keyword> | voice phrase remove <command-id> <keyword>"},
        Case{"voice phrase insert a b",
             "usage: voice phrase add <command-id> <keyword> | voice phrase remove <command-id> <keyword>"},
        Case{"voice source use", "usage: voice source list | voice source use <id|default>"},
        Case{"voice mappings", "voice mode is off; run `voice on` first"},
        Case{"voice show x", "voice mode is off; run `voice on` first"},
        Case{"voice reload", "voice mode is off; run `voice on` first"},
        Case{"voice on --profile", "--profile requires a file path"},
        Case{"voice on --quiet", "unknown voice on option: --quiet"},
        Case{"voice model fetch", "unknown voice model command: fetch"}}) {
    SCOPED_TRACE(c.line);
    auto r = s.run(c.line);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(s.daemon.calls.empty());
  ASSERT_TRUE(s.run("voice record jump"));
  EXPECT_EQ(s.err.str(),
            "\x1b[33m!\x1b[39m voice record jump: sample recording is not wired to model training in this "
            "MVP; use `voice test <phrase>` to verify mappings.\n");
}

TEST(VoiceMode, OnCreatesTheProfileOffReleasesAndStatusReports) {
  Session s;
  const auto p = profile_path("created/p.json");
  s.mode = DeviceMode::Kbm;
  EXPECT_EQ(s.run("voice on --profile " + p.string()).error(),
            "voice mode supports nspro/xbox360 only; run `mode nspro` or `mode xbox360`");
  EXPECT_TRUE(s.daemon.calls.empty());
  s.mode = DeviceMode::NsPro;
  s.daemon.connected = false;
  EXPECT_EQ(s.run("voice on --profile " + p.string()).error(),
            "Ondrel is not subscribed to the daemon HID service yet; connect Ondrel first");
  EXPECT_FALSE(fs::exists(p)) << "neither read nor created";
  s.daemon.connected = true;
  ASSERT_TRUE(s.run("voice on --profile=" + p.string() + " --recognizer="));
  EXPECT_EQ(s.out.str(), dim_on + "Created voice profile: " + p.string() + dim_off + info +
                             "Voice mode on: " + p.string() + "\n" + dim_on +
                             "Voice profile loaded. Use `voice on --recognizer sherpa-kws` to start realtime KWS." +
                             dim_off);
  EXPECT_TRUE(s.state.on());
  EXPECT_NE(read(p).find(R"("device_mode": "nspro")"), std::string::npos);

  ASSERT_TRUE(s.run("voice status"));
  EXPECT_EQ(s.out.str(), "{\n  \"mode\": \"nspro\",\n  \"ondrel_connected\": true\n}\n" + info +
                             "voice=on profile=" + p.string() + " game=default mode=nspro commands=0\n");

  s.daemon.calls.clear();
  ASSERT_TRUE(s.run("voice toggle --profile ignored"));
  EXPECT_FALSE(s.state.on());
  ASSERT_EQ(s.daemon.calls.size(), 1u);
  EXPECT_EQ(s.daemon.calls[0].first, "gamepad.release_all");
  EXPECT_EQ(s.daemon.calls[0].second, (Json{{"mode", "nspro"}}));
  EXPECT_EQ(s.out.str(), info + "Voice mode off; release_all sent.\n");
  ASSERT_TRUE(s.run("voice off"));
  EXPECT_EQ(s.out.str(), dim_on + "Voice mode is already off." + dim_off);
  ASSERT_TRUE(s.run("voice status"));
  EXPECT_TRUE(s.out.str().ends_with(dim_on + "voice=off" + dim_off));
}

TEST(VoiceMode, RefusalsLeaveTheStateAsItWas) {
  Session s;
  const auto p = profile_path("x360.json");
  write(p, R"({"schema_version":1,"game":"g","device_mode":"xbox360"})");
  EXPECT_EQ(s.run("voice on --profile " + p.string()).error(),
            "voice profile mode is xbox360, but current session mode is nspro");
  EXPECT_EQ(s.run("voice on --profile " + p.string() + " --recognizer whisper").error(),
            "voice profile mode is xbox360, but current session mode is nspro");
  const auto fresh = profile_path("kws/fresh.json");
  auto r = s.run("voice on --recognizer sherpa_kws --profile " + fresh.string());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("recognizer: Sherpa KWS support is disabled")) << r.error();
  EXPECT_TRUE(fs::exists(fresh)) << "the profile was created before the refusal";
  EXPECT_FALSE(s.state.on());
  EXPECT_EQ(s.run("voice on --recognizer whisper --profile " + fresh.string()).error(),
            "voice on only supports --recognizer sherpa-kws for realtime mode");
  s.daemon.failure = "daemon rpc timeout after 2s";
  EXPECT_EQ(s.run("voice on --profile " + fresh.string()).error(), "daemon rpc timeout after 2s");
  EXPECT_EQ(s.run("voice status").error(), "daemon rpc timeout after 2s");
  // Ending the session with voice mode on releases the inputs; a silent daemon changes nothing.
  s.daemon.failure.reset();
  ASSERT_TRUE(s.run("voice on --profile " + fresh.string()));
  s.daemon.failure = "daemon rpc timeout after 2s";
  s.out.str("");
  asio::io_context ctx;
  zv::core::run_to_end(ctx, stop_voice_on_exit(s.state, s.mode, s.io));
  EXPECT_FALSE(s.state.on());
  EXPECT_EQ(s.out.str(), info + "Voice mode off; release_all sent.\n");
  s.out.str("");
  asio::io_context ctx2;
  zv::core::run_to_end(ctx2, stop_voice_on_exit(s.state, s.mode, s.io));
  EXPECT_EQ(s.out.str(), "");
}

TEST(VoiceProfileCommands, EditListAndRehearse) {
  Session s;
  const auto p = profile_path("edit.json");
  write(p, jump_profile);
  ASSERT_TRUE(s.run("voice on --profile " + p.string()));

  ASSERT_TRUE(s.run("voice phrase add jump '  Big Jump '"));
  EXPECT_EQ(s.out.str(), info + "Added phrase '  Big Jump ' -> jump\n");
  EXPECT_NE(read(p).find("\"Big Jump\""), std::string::npos);
  EXPECT_EQ(s.run("voice phrase add dash 'BIG JUMP'").error(), "invalid profile: phrase 'BIG JUMP' already exists");
  EXPECT_EQ(s.run("voice phrase remove jump leap").error(), "not found: leap");

  const std::string before = read(p);
  EXPECT_EQ(s.run("voice phrase remove dash dash").error(), "invalid profile: command 'dash' has no phrases");
  EXPECT_EQ(read(p), before) << "a failed edit is never saved";
  EXPECT_EQ(s.run("voice source use 3").error(), "invalid profile: command 'dash' has no phrases")
      << "a later change does not write the failed edit";
  EXPECT_EQ(read(p), before);
  ASSERT_TRUE(s.run("voice reload"));
  EXPECT_EQ(s.out.str(), info + "Reloaded " + p.string() + "\n");

  ASSERT_TRUE(s.run("voice keywords"));
  EXPECT_EQ(s.out.str(), "Big Jump -> jump\nDash -> dash\njump -> jump\n");
  ASSERT_TRUE(s.run("voice mappings"));
  EXPECT_TRUE(s.out.str().starts_with("dash [Dash] cooldown=250ms\n{\n  \"cooldown_ms\": null,\n  \"id\": null,"))
      << s.out.str();
  EXPECT_NE(s.out.str().find("jump [jump, Big Jump] cooldown=0ms\n"), std::string::npos);
  EXPECT_NE(s.out.str().find("\"hold_ms\": 40,\n      \"type\": \"press\""), std::string::npos) << s.out.str();

  EXPECT_EQ(s.run("voice show Jump").error(), "voice command not found: Jump");
  ASSERT_TRUE(s.run("voice show jump extra"));
  EXPECT_TRUE(s.out.str().starts_with("{\n  \"id\": \"jump\",\n  \"phrases\": [")) << s.out.str();

  ASSERT_TRUE(s.run("voice test '  BIG jump ' ignored"));
  EXPECT_TRUE(s.out.str().starts_with(info + "phrase '  BIG jump ' -> command 'jump' (2 frame(s), no HID sent)\n#0: "))
      << s.out.str();
  EXPECT_NE(s.out.str().find(" delay_after=40ms release=false\n#1: "), std::string::npos) << s.out.str();
  EXPECT_EQ(s.run("voice test leap").error(), "no command matches phrase 'leap'");

  ASSERT_TRUE(s.run("voice source use default"));
  EXPECT_NE(read(p).find("\"source\": \"default\""), std::string::npos);
  ASSERT_TRUE(s.run("voice source use 2"));
  EXPECT_EQ(s.out.str(), info + "Voice audio source set to 2\n");
  EXPECT_NE(read(p).find("\"source\": \"2\""), std::string::npos);
}

struct ScriptedAnswers : Prompter {
  std::vector<std::string> answers;
  std::size_t next = 0;
  std::expected<std::string, std::string> text(std::string_view) override {
    if (next >= answers.size()) return std::unexpected(std::string("input ended"));
    return answers[next++];
  }
  std::expected<std::uint64_t, std::string> number(std::string_view q, std::uint64_t def) override {
    auto t = text(q);
    if (!t) return std::unexpected(t.error());
    return t->empty() ? def : std::stoull(*t);
  }
};

TEST(VoiceProfileCommands, BindCreatesOrReplacesInPlace) {
  Session s;
  const auto p = profile_path("bind.json");
  write(p, jump_profile);
  auto answers = std::make_shared<ScriptedAnswers>();
  s.io.prompter = answers;
  ASSERT_TRUE(s.run("voice on --profile " + p.string()));
  answers->answers = {"leap, , hop", "A, B", "", ""};
  ASSERT_TRUE(s.run("voice bind jump"));
  EXPECT_EQ(s.out.str(), info + "Saved voice binding 'jump' to " + p.string() + "\n");
  const auto& c = s.state.profile->fast_lane.commands[0];
  EXPECT_EQ(c.id, "jump") << "replaced in its place";
  EXPECT_EQ(c.phrases, (std::vector<std::string>{"leap", "hop"}));
  EXPECT_EQ(c.cooldown_ms, 300u);
  EXPECT_EQ(c.threshold, 0.62f);
  auto press = std::get<zv::gamepad::Press>(c.macro.steps.at(0).step);
  EXPECT_EQ(press.buttons, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(press.hold_ms, 90u);
  EXPECT_NE(read(p).find("\"threshold\": 0.62"), std::string::npos);

  answers->answers = {" , ", "A", "10", "20"};
  answers->next = 0;
  EXPECT_EQ(s.run("voice bind new").error(), "invalid profile: command 'new' has no phrases");
  answers->answers = {};
  answers->next = 0;
  EXPECT_EQ(s.run("voice bind other").error(), "input ended");
}

TEST(VoiceProfileCommands, InputSources) {
  Session s;
  using zv::platform::audio::AudioInputs;
  s.io.audio = std::make_shared<zv::testkit::FakeAudio>(AudioInputs{"Mic", {"Line", "Mic"}});
  ASSERT_TRUE(s.run("voice sources"));
  EXPECT_EQ(s.out.str(), "  0 Line\n* default Mic\n");
  ASSERT_TRUE(s.run("voice source list"));
  EXPECT_EQ(s.out.str(), "  0 Line\n* default Mic\n");
  s.io.audio = std::make_shared<zv::testkit::FakeAudio>(AudioInputs{});
  ASSERT_TRUE(s.run("voice sources"));
  EXPECT_EQ(s.err.str(), "\x1b[33m!\x1b[39m No input devices found.\n");
  s.io.audio = std::make_shared<zv::testkit::FakeAudio>(zv::testkit::FakeAudio::failing("no card"));
  EXPECT_EQ(s.run("voice sources").error(), "audio: no card");
}

// A name that retitles the window (OSC 0 … BEL) and clears the screen (CSI 2 J) when printed
// raw, and the way it must show.
const std::string hostile = "a\x1b]0;T\x07\x1b[2Jb";
const std::string escaped = "a\\u{1b}]0;T\\u{7}\\u{1b}[2Jb";

// Whether the text holds a control character other than a line feed once the program's own
// styles are taken out.
bool holds_raw_controls(std::string text) {
  for (const std::string style : {"\x1b[2m", "\x1b[0m", "\x1b[36m", "\x1b[33m", "\x1b[39m"})
    for (auto at = text.find(style); at != std::string::npos; at = text.find(style, at)) text.erase(at, style.size());
  for (unsigned char c : text)
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
  return false;
}

TEST(VoiceOutsideText, NamesFromTheProfileTheModelsAndTheSourcesAreEscaped) {
  Session s;
  s.io.audio = std::make_shared<zv::testkit::FakeAudio>(zv::platform::audio::AudioInputs{hostile, {hostile}});
  const auto p = profile_path("hostile/" + hostile + ".json");
  Json profile = Json::parse(jump_profile);
  profile["game"] = hostile;
  profile["fast_lane"]["commands"][0]["id"] = hostile;
  profile["fast_lane"]["commands"][0]["phrases"] = {hostile};
  write(p, profile.dump());
  const fs::path model = zv::voice::recognizer::voice_models_root() / hostile;
  fs::create_directories(model);

  struct Case {
    const char* why;
    std::string line;
  };
  // One session: the first line turns voice mode on with the profile, the others use it.
  const Case cases[] = {
      {"voice on: the profile's file name", "voice on --profile '" + p.string() + "'"},
      {"voice status: the profile's file name and game", "voice status"},
      {"voice reload: the profile's file name", "voice reload"},
      {"voice keywords: a phrase and a command id", "voice keywords"},
      {"voice mappings: a command id and its phrases", "voice mappings"},
      {"voice test: the phrase heard and the command id", "voice test '" + hostile + "'"},
      {"voice phrase add: the phrase and the command id", "voice phrase add '" + hostile + "' 'x" + hostile + "'"},
      {"voice source use: the source", "voice source use '" + hostile + "'"},
      {"voice record: the command id, on standard error", "voice record '" + hostile + "'"},
      {"voice sources: a device's name", "voice sources"},
      {"voice model list: a model folder's name", "voice model list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = s.run(c.line);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(holds_raw_controls(s.out.str())) << s.out.str();
    EXPECT_FALSE(holds_raw_controls(s.err.str())) << s.err.str();
    EXPECT_NE((s.out.str() + s.err.str()).find(escaped), std::string::npos) << s.out.str() << s.err.str();
  }
  fs::remove_all(model);

  // JSON goes out as its writer made it: valid, and holding the name exactly.
  ASSERT_TRUE(s.run("voice show '" + hostile + "'"));
  EXPECT_FALSE(holds_raw_controls(s.out.str())) << s.out.str();
  EXPECT_EQ(Json::parse(s.out.str())["id"], hostile);
}

}  // namespace dispatch_test
}  // namespace zv::voice::session
