#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <zv/ble/storage/bonds.hpp>

namespace bonds_test {

namespace b = zv::ble::storage::bonds;
namespace fs = std::filesystem;

namespace {
struct TempDir {
  fs::path root = fs::temp_directory_path() / ("zv-bonds-" + std::to_string(::getpid()));
  TempDir() { fs::remove_all(root); }
  ~TempDir() { fs::remove_all(root); }
  fs::path file(const std::string& text) {
    fs::create_directories(root);
    std::ofstream(root / "bonds.json") << text;
    return root / "bonds.json";
  }
};

std::string entry(const std::string& at, const std::string& id = "0a00ff0102030405", const std::string& extra = "") {
  return "{\"deviceId\":\"" + id + "\",\"sessionKey\":\"0011223344556677\",\"deviceType\":3,"
         "\"imageVersion\":\"0.7.2\",\"keySource\":\"phone\"" + extra + ",\"bondedAt\":\"" + at + "\"}";
}
}  // namespace

TEST(Bonds, LoadStatuses) {
  struct Case { const char* why; std::string text; b::BondLoadStatus::Kind kind; std::string message; std::size_t bonds; };
  const Case cases[] = {
      {"white space only", "   \n", b::BondLoadStatus::Kind::Invalid, "empty file", 0},
      {"version 2", "{\"version\":2,\"bonds\":[" + entry("2025-01-02T03:04:05Z") + "]}",
       b::BondLoadStatus::Kind::Invalid, "unsupported bonds.json version: 2", 0},
      {"missing bondedAt", "{\"version\":1,\"bonds\":[{\"deviceId\":\"a\",\"sessionKey\":\"b\",\"deviceType\":1,"
       "\"imageVersion\":\"v\",\"keySource\":\"zero\"}]}", b::BondLoadStatus::Kind::Invalid, "", 0},
      {"valid entry", "{\"version\":1,\"bonds\":[" + entry("2025-01-02T03:04:05Z") + "]}",
       b::BondLoadStatus::Kind::Loaded, "", 1},
      {"key source in capitals", "{\"version\":1,\"bonds\":[{\"deviceId\":\"a\",\"sessionKey\":\"b\",\"deviceType\":1,"
       "\"imageVersion\":\"v\",\"keySource\":\"PHONE\",\"bondedAt\":\"2025-01-02T03:04:05Z\"}]}",
       b::BondLoadStatus::Kind::Invalid, "", 0},
      {"device type 256", "{\"version\":1,\"bonds\":[{\"deviceId\":\"a\",\"sessionKey\":\"b\",\"deviceType\":256,"
       "\"imageVersion\":\"v\",\"keySource\":\"zero\",\"bondedAt\":\"2025-01-02T03:04:05Z\"}]}",
       b::BondLoadStatus::Kind::Invalid, "", 0},
      {"null seed and extra keys", "{\"comment\":1,\"version\":1,\"bonds\":[" +
       entry("2025-01-02T03:04:05Z", "x", ",\"keySeed\":null,\"note\":\"n\"") + "]}",
       b::BondLoadStatus::Kind::Loaded, "", 1},
      {"a bond's key given twice", "{\"version\":1,\"bonds\":[" +
       entry("2025-01-02T03:04:05Z", "x", ",\"sessionKey\":\"ffffffffffffffff\"") + "]}",
       b::BondLoadStatus::Kind::Invalid, "parse error: duplicate field `sessionKey` at line 1 column 140", 0},
      {"the version given twice", "{\"version\":1,\"version\":1,\"bonds\":[]}", b::BondLoadStatus::Kind::Invalid,
       "parse error: duplicate field `version` at line 1 column 22", 0},
      {"an unknown key given twice is skipped", "{\"note\":1,\"note\":2,\"version\":1,\"bonds\":[]}",
       b::BondLoadStatus::Kind::Loaded, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir d;
    auto r = b::parse_bond_file(d.file(c.text));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->second.kind, c.kind);
    if (!c.message.empty()) {
      EXPECT_EQ(r->second.message, c.message);
    } else if (c.kind == b::BondLoadStatus::Kind::Invalid) {
      EXPECT_TRUE(r->second.message.starts_with("parse error: ")) << r->second.message;
    }
    EXPECT_EQ(r->first.file.bonds.size(), c.bonds);
  }
  // A file past the bound is refused before it is read; a device without end is no bond file.
  {
    TempDir big;
    const auto huge = big.file("");
    fs::resize_file(huge, std::uintmax_t{2} << 20);
    auto large = b::parse_bond_file(huge);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->second.kind, b::BondLoadStatus::Kind::Invalid);
    EXPECT_EQ(large->second.message, "the file is larger than 1 MiB");
  }
  auto endless = b::parse_bond_file("/dev/zero");
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message(), "io: cannot read /dev/zero: a character device, not a regular file");
  TempDir none;
  auto missing = b::parse_bond_file(none.root / "bonds.json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->second.kind, b::BondLoadStatus::Kind::Missing);
}

TEST(Bonds, NewestEntryWins) {
  TempDir d;
  auto r = b::parse_bond_file(d.file("{\"version\":1,\"bonds\":[" + entry("2025-01-02T11:00:00Z", "late") + "," +
                                     entry("2025-01-02T11:00:00+01:00", "early") + "," +
                                     entry("2025-01-02T11:00:00Z", "last") + "]}"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->first.file.bonds.size(), 1u);
  EXPECT_EQ(r->first.file.bonds[0].deviceId, "last");
}

TEST(Bonds, WrittenFormAndModes) {
  TempDir d;
  b::BondStore store{d.root / ".zentravoke" / "bonds.json", {}};
  ASSERT_TRUE(b::save_bonds(store));
  std::ifstream in(store.path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\n  \"version\": 1,\n  \"bonds\": []\n}");
  struct stat st{};
  ASSERT_EQ(::stat(store.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(store.path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  b::BondEntry e{.deviceId = "0a00ff0102030405", .sessionKey = "0011223344556677", .deviceType = 1,
                 .imageVersion = "0.7.2", .keySource = b::BondKeySource::Zero, .keySeed = std::nullopt,
                 .bondedAt = zv::core::UtcTime{1735787045, 0}};
  store.file.replace_bonds(e);
  EXPECT_TRUE(store.file.find_bond("0a00ff0102030405"));
  EXPECT_FALSE(store.file.find_bond("0A00FF0102030405"));
  EXPECT_FALSE(store.file.remove_bond("other"));
  ASSERT_TRUE(b::save_bonds(store));
  auto back = b::parse_bond_file(store.path);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->first.file.bonds.size(), 1u);
  EXPECT_EQ(back->first.file.bonds[0].serialize(), e.serialize());
  EXPECT_NE(e.serialize().find("\"bondedAt\": \"2025-01-02T03:04:05Z\""), std::string::npos);
  EXPECT_EQ(e.serialize().find("keySeed"), std::string::npos);
}

// A bond the store loads is one it can write back and load again: a time whose UTC instant
// falls outside the years 0000..9999 is refused on load instead of being rewritten (by a mode
// switch, say) as text that no later load accepts, which would lose the bond.
TEST(Bonds, WhatLoadsStaysLoadableAfterARewrite) {
  struct Case {
    const char* why;
    const char* bonded_at;
    bool loads;
  };
  const Case cases[] = {
      {"first instant of year 0", "0000-01-01T00:00:00Z", true},
      {"offset keeps the instant in year 0", "0000-01-01T00:00:00-00:01", true},
      {"offset moves the instant into year -1", "0000-01-01T00:00:00+00:01", false},
      {"offset keeps the instant in year 9999", "9999-12-31T23:59:59+00:01", true},
      {"offset moves the instant into year 10000", "9999-12-31T23:59:59-00:01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir d;
    auto first = b::parse_bond_file(d.file("{\"version\":1,\"bonds\":[" + entry(c.bonded_at) + "]}"));
    ASSERT_TRUE(first);
    if (!c.loads) {
      EXPECT_EQ(first->second.kind, b::BondLoadStatus::Kind::Invalid);
      EXPECT_EQ(first->second.message, "parse error: input is out of range");
      continue;
    }
    ASSERT_EQ(first->second.kind, b::BondLoadStatus::Kind::Loaded) << first->second.message;
    ASSERT_EQ(first->first.file.bonds.size(), 1u);
    first->first.file.bonds[0].deviceType = 2;
    ASSERT_TRUE(b::save_bonds(first->first));
    auto again = b::parse_bond_file(first->first.path);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->second.kind, b::BondLoadStatus::Kind::Loaded) << again->second.message;
    ASSERT_EQ(again->first.file.bonds.size(), 1u);
    EXPECT_EQ(again->first.file.bonds[0].bondedAt, first->first.file.bonds[0].bondedAt);
    EXPECT_EQ(again->first.file.bonds[0].deviceType, 2);
  }
}

// A user who keeps bonds.json as a link into another folder keeps the link: saving replaces
// the file it leads to (0600, it holds session keys) and clears the temporary a killed save
// left beside that file (it may hold a session key). A dangling link gets its file made.
TEST(Bonds, SavingKeepsTheUsersLinkAndClearsKilledSaves) {
  struct Case {
    const char* why;
    bool target_exists;
  };
  const Case cases[] = {
      {"a link to an existing store", true},
      {"a dangling link", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir d;
    fs::create_directories(d.root / ".zentravoke");
    fs::create_directories(d.root / "dotfiles");
    const fs::path target = d.root / "dotfiles" / "zv-bonds.json";
    if (c.target_exists) {
      std::ofstream(target) << "{\"version\": 1, \"bonds\": []}";
      fs::permissions(target, fs::perms(0644));
    }
    const fs::path path = d.root / ".zentravoke" / "bonds.json";
    fs::create_symlink(target, path);
    const fs::path killed = d.root / "dotfiles" / ".zv-bonds.json.tmp-Q7r2Zk";
    std::ofstream(killed) << "{\"sessionKey\": \"0011223344556677\"}";
    b::BondStore store{path, {}};
    store.file.replace_bonds(b::BondEntry{.deviceId = "0a00ff0102030405", .sessionKey = "0011223344556677"});
    ASSERT_TRUE(b::save_bonds(store));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(fs::read_symlink(path), target);
    auto back = b::parse_bond_file(target);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->second.kind, b::BondLoadStatus::Kind::Loaded);
    ASSERT_EQ(back->first.file.bonds.size(), 1u);
    EXPECT_EQ(back->first.file.bonds[0].sessionKey, "0011223344556677");
    EXPECT_FALSE(fs::exists(killed));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::size_t beside = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(d.root / "dotfiles")) ++beside;
    EXPECT_EQ(beside, 1u) << "no temporary left";
  }
}

}  // namespace bonds_test
