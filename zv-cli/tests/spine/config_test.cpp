#include <gtest/gtest.h>

#include <sys/stat.h>

#include <zv/cli/app/config/config.hpp>

#include "temp_dir.hpp"

namespace zv::cli::app::config {
namespace config_test {

using zv::cli::testing::read_file;
using zv::cli::testing::ScopedEnv;
using zv::cli::testing::TempDir;
using zv::cli::testing::write_file;

constexpr const char* default_file =
    "{\n"
    "  \"auth\": {\n"
    "    \"phoneNumber\": \"\",\n"
    "    \"username\": \"\"\n"
    "  },\n"
    "  \"oa\": {},\n"
    "  \"ble\": {},\n"
    "  \"defaults\": {\n"
    "    \"pageSize\": 10,\n"
    "    \"outputFormat\": \"table\"\n"
    "  }\n"
    "}";

class ConfigFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path path = dir / "cfg" / "config.json";
  ScopedEnv env{"ZENTRAVOKE_CONFIG", path.string()};
};

TEST_F(ConfigFile, NoFileLoadsDefaultsAndSavesTheCanonicalText) {
  Config c = Config::load();
  EXPECT_EQ(c.source, Config::Source::defaults);
  ASSERT_TRUE(c.save());
  EXPECT_EQ(read_file(path), default_file);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(ConfigFile, FullRecordRoundTripsInDeclarationOrder) {
  Config c;
  c.auth = {"+8613800000000", "Player", std::string("tok")};
  c.oa.role = "admin";
  c.ble.defaultDeviceByPhone["b"] = "2";
  c.ble.defaultDeviceByPhone["a"] = "1";
  c.settings["zeta"] = "1";
  c.settings["api.server"] = "global";
  std::string text = c.to_file_text();
  EXPECT_EQ(text,
            "{\n"
            "  \"auth\": {\n"
            "    \"phoneNumber\": \"+8613800000000\",\n"
            "    \"username\": \"Player\",\n"
            "    \"token\": \"tok\"\n"
            "  },\n"
            "  \"oa\": {\n"
            "    \"role\": \"admin\"\n"
            "  },\n"
            "  \"ble\": {\n"
            "    \"defaultDeviceByPhone\": {\n"
            "      \"a\": \"1\",\n"
            "      \"b\": \"2\"\n"
            "    }\n"
            "  },\n"
            "  \"defaults\": {\n"
            "    \"pageSize\": 10,\n"
            "    \"outputFormat\": \"table\"\n"
            "  },\n"
            "  \"settings\": {\n"
            "    \"api.server\": \"global\",\n"
            "    \"zeta\": \"1\"\n"
            "  }\n"
            "}");
  auto back = Config::from_file_text(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_file_text(), text);
}

TEST(ConfigText, MembersOfTheWrongTypeKeepTheirDefaults) {
  struct Case {
    const char* why;
    const char* text;
    std::uint32_t page_size;
    std::optional<std::string> token;
    std::string username;
    std::size_t settings;
  };
  const Case cases[] = {
      {"array root", "[]", 10, std::nullopt, "", 0},
      {"string root", "\"x\"", 10, std::nullopt, "", 0},
      {"null root", "null", 10, std::nullopt, "", 0},
      {"negative page size", R"({"defaults": {"pageSize": -5}})", 10, std::nullopt, "", 0},
      {"fractional page size", R"({"defaults": {"pageSize": 25.0}})", 10, std::nullopt, "", 0},
      {"plain page size", R"({"defaults": {"pageSize": 25}})", 25, std::nullopt, "", 0},
      {"page size keeps its low 32 bits", R"({"defaults": {"pageSize": 4294967297}})", 1, std::nullopt, "", 0},
      {"null token is absent", R"({"auth": {"token": null}})", 10, std::nullopt, "", 0},
      {"empty token is present", R"({"auth": {"token": ""}})", 10, std::string(""), "", 0},
      {"section that is not an object", R"({"auth": "x", "defaults": {"pageSize": 3}})", 3, std::nullopt, "", 0},
      {"only string settings are taken", R"({"settings": {"a": "1", "b": 2, "c": true}})", 10, std::nullopt, "",
       1},
      {"last duplicate wins", R"({"auth": {"username": "a", "username": "b"}})", 10, std::nullopt, "b", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto cfg = Config::from_file_text(c.text);
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->defaults.pageSize, c.page_size);
    EXPECT_EQ(cfg->auth.token, c.token);
    EXPECT_EQ(cfg->auth.username, c.username);
    EXPECT_EQ(cfg->settings.size(), c.settings);
  }
}

TEST_F(ConfigFile, UnknownMembersDisappearAtTheNextSave) {
  std::filesystem::create_directories(path.parent_path());
  write_file(path, R"({"extra": 1, "auth": {"phoneNumber": "1", "username": "u"}})");
  Config c = Config::load();
  EXPECT_EQ(c.auth.phoneNumber, "1");
  ASSERT_TRUE(c.save());
  EXPECT_EQ(read_file(path).find("extra"), std::string::npos);
}

// A file that exists but does not load is never replaced behind the user's back.
TEST_F(ConfigFile, UnparsableFileIsIgnoredOnReadAndProtectedOnSave) {
  struct Case {
    const char* why;
    std::string text;
  };
  const Case cases[] = {
      {"trailing comma", R"({"auth": {"username": "a"},})"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"not UTF-8", "{\"auth\": {\"username\": \"\xff\"}}"},
      {"truncated", "{\"auth\": "},
  };
  std::filesystem::create_directories(path.parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    write_file(path, c.text);
    ::testing::internal::CaptureStderr();
    Config cfg = Config::load();
    EXPECT_EQ(cfg.source, Config::Source::unreadable_file);
    EXPECT_EQ(cfg.defaults.pageSize, 10u);
    auto saved = cfg.set_setting_checked("log.level", "debug");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved);
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_EQ(read_file(path), c.text);
    // The explicit repair replaces it.
    ASSERT_TRUE(cfg.save(SaveMode::replace_unreadable));
    EXPECT_TRUE(Config::from_file_text(read_file(path)));
  }
}

TEST_F(ConfigFile, IgnoredFileNoticeIsPrintedOncePerProcess) {
  std::filesystem::create_directories(path.parent_path());
  write_file(path, "{");
  ::testing::internal::CaptureStderr();
  Config::load();
  Config::load();
  std::string err = ::testing::internal::GetCapturedStderr();
  // Earlier tests in this process may already have printed it; never twice.
  auto first = err.find("[config] Ignoring");
  if (first != std::string::npos) {
    EXPECT_EQ(err.find("[config] Ignoring", first + 1), std::string::npos);
  }
}

TEST_F(ConfigFile, SaveFailureIsReportedOnOneLine) {
  // The parent "folder" is a regular file: the folder cannot be created.
  write_file(dir / "cfg", "not a folder");
  Config c;
  ::testing::internal::CaptureStderr();
  auto saved = c.save();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(saved);
  EXPECT_EQ(err.rfind("[config] Failed to create config dir: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1);
}

TEST_F(ConfigFile, SaveKeepsNoTemporaryFilesBehind) {
  Config c;
  ASSERT_TRUE(c.save());
  c.settings["a"] = "b";
  ASSERT_TRUE(c.save());
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    n += e.path().filename() != path.filename().string() + ".lock";  // the lock file stays, empty
  EXPECT_EQ(n, 1u);
}

// What a save writes must be what a load reads: a file at the reader's bound is saved and
// loads back; one byte more is refused on one line and the file keeps what it held.
TEST_F(ConfigFile, SavesStayWithinTheReadersBound) {
  Config c;
  c.settings["k"] = "";
  const std::size_t room = max_config_file_bytes - c.to_file_text().size();
  struct Case {
    const char* why;
    std::size_t value_size;
    bool saved;
  };
  const Case cases[] = {
      {"a file of exactly the bound", room, true},
      {"a file one byte over the bound", room + 1, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.why);
    ASSERT_TRUE(Config{}.save());
    const std::string before = read_file(path);
    Config cfg = Config::load();
    ::testing::internal::CaptureStderr();
    auto saved = cfg.set_setting_checked("k", std::string(t.value_size, 'v'));
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (t.saved) {
      ASSERT_TRUE(saved);
      EXPECT_EQ(err, "");
      EXPECT_EQ(read_file(path).size(), max_config_file_bytes);
      const Config back = Config::load();
      EXPECT_EQ(back.source, Config::Source::file);
      EXPECT_EQ(back.get_setting("k")->size(), t.value_size);
    } else {
      EXPECT_FALSE(saved);
      EXPECT_EQ(err.rfind("[config] Failed to save config: it would be " + std::to_string(max_config_file_bytes + 1) +
                              " bytes, larger than the 1 MiB",
                          0),
                0u)
          << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1);
      EXPECT_EQ(read_file(path), before);
    }
  }
}

TEST(ConfigPath, LocationRules) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv x("XDG_CONFIG_HOME", (home / "xdg").string());
  {
    ScopedEnv z("ZENTRAVOKE_CONFIG", std::nullopt);
    EXPECT_EQ(*config_file_path(), home / ".zentravoke" / "config.json");
    std::filesystem::create_directories(home / "xdg" / "zentravoke");
    write_file(home / "xdg" / "zentravoke" / "config.toml", "{}");
    EXPECT_EQ(*config_file_path(), home / "xdg" / "zentravoke" / "config.toml");
  }
  {
    ScopedEnv z("ZENTRAVOKE_CONFIG", "relative.json");
    EXPECT_EQ(*config_file_path(), std::filesystem::path("relative.json"));
  }
  {
    ScopedEnv z("ZENTRAVOKE_CONFIG", std::nullopt);
    ScopedEnv noxdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv nohome("HOME", std::nullopt);
    // Without $HOME the home folder is the one the password database names (which may itself
    // lie under /tmp); no other folder is ever used in its place.
    auto p = config_file_path();
    if (const auto owner = zv::cli::testing::password_database_home()) {
      ASSERT_TRUE(p) << p.error().message;
      const auto toml = *owner / ".config" / "zentravoke" / "config.toml";
      EXPECT_EQ(*p, std::filesystem::exists(toml) ? toml : *owner / ".zentravoke" / "config.json");
    } else {
      EXPECT_FALSE(p);
    }
  }
}

TEST(Settings, ProtectedKeys) {
  struct Case {
    const char* key;
    bool is_protected;
  };
  const Case cases[] = {{"api.server", true},  {"auth.", true},      {"auth.token", true},
                        {"auth.phoneNumber", true}, {"API.SERVER", false}, {"auth", false},
                        {"authx.y", false},    {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(is_protected_key(c.key), c.is_protected);
  }
}

TEST_F(ConfigFile, ProtectedKeyIsRefusedWithoutTouchingTheFile) {
  Config c;
  ASSERT_TRUE(c.save());
  auto before = read_file(path);
  auto r = c.set_setting_checked("auth.token", "x");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(read_file(path), before);
  EXPECT_TRUE(c.settings.empty());
}

TEST_F(ConfigFile, EffectiveSettingsOverlayStoredOnDefaults) {
  Config c;
  auto defaults = c.effective_settings();
  std::vector<std::string> keys;
  for (const auto& [k, v] : defaults) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"api.server", "daemon.autostart", "daemon.max_sessions", "log.format",
                                            "log.level", "perception.default_classifier",
                                            "perception.default_fps"}));
  EXPECT_FALSE(c.get_setting("log.level"));
  ASSERT_TRUE(*c.set_setting_checked("log.level", "debug"));
  ASSERT_TRUE(*c.set_setting_checked("zeta", "1"));
  ASSERT_TRUE(*c.set_setting_checked("", "empty"));
  ASSERT_TRUE(*c.set_setting_checked("zeta", "2"));
  auto eff = Config::load().effective_settings();
  ASSERT_EQ(eff.size(), 9u);
  EXPECT_EQ(eff.front(), (std::pair<std::string, std::string>{"", "empty"}));
  EXPECT_EQ(eff.back(), (std::pair<std::string, std::string>{"zeta", "2"}));
  EXPECT_EQ(eff[5], (std::pair<std::string, std::string>{"log.level", "debug"}));
}

}  // namespace config_test
}  // namespace zv::cli::app::config
