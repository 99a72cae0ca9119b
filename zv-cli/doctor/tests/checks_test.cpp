// The section checks against folders of the test's own, and the daemon check against a healthy,
// a missing and a silent daemon on real local sockets.

#include <gtest/gtest.h>

#include <fstream>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/doctor/checks.hpp>
#include <zv/core/async_sync.hpp>
#include <zv/platform/local_socket.hpp>
#include <zv/rpc/server.hpp>
#include <zv/testkit/temp_home.hpp>

namespace zv::cli::commands::doctor::checks {
namespace checks_test {

namespace fs = std::filesystem;
using registry::CheckSeverity;

struct Seen {
  std::string name;
  bool passed;
  CheckSeverity severity;
  std::string message;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.name << " " << s.passed << " " << int(s.severity) << " " << s.message;
}
std::vector<Seen> seen(const std::vector<CheckResult>& rs) {
  std::vector<Seen> out;
  for (const auto& r : rs) out.push_back({r.name, r.passed, r.severity, r.message});
  return out;
}

const auto PASS = CheckSeverity::info;
const auto WARN = CheckSeverity::warn;
const auto ERR = CheckSeverity::error;

// A folder of its own for one test, inside the test program's home.
fs::path fresh_dir(const std::string& name) {
  const fs::path d = zv::testkit::test_home().path() / "doctor" / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

const std::string sha_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string sha_empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(DoctorChecks, AssetHashIsExactLowercaseHex) {
  const std::string abc = "abc";
  const std::span<const std::uint8_t> abc_bytes(reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size());
  struct Case {
    const char* why;
    std::span<const std::uint8_t> bytes;
    std::string expected;
    bool match;
  };
  std::string upper = sha_abc;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Case> cases{
      {"the right digest", abc_bytes, sha_abc, true},
      {"empty input has the empty digest", {}, sha_empty, true},
      {"capitals never match", abc_bytes, upper, false},
      {"padding is not trimmed", abc_bytes, " " + sha_abc, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = verify_asset_hash(c.bytes, c.expected);
    EXPECT_EQ(r.has_value(), c.match);
    if (!r) {
      EXPECT_EQ(r.error().message(), "hash mismatch: expected=" + c.expected + ", actual=" + sha_abc);
    }
  }
}

TEST(DoctorChecks, ManifestReaderIsStrict) {
  const std::string entry =
      R"({"name":"a.onnx","version":"1","url":"u","sha256":"x","kind":"onnx_model","extra":1})";
  struct Case {
    const char* why;
    std::string text;
    std::string error_part;  // empty: accepted
  };
  const std::vector<Case> cases{
      {"unknown members are skipped; sig and min_cli_version may be missing",
       R"({"schema_version":2,"assets":[)" + entry + "]}", ""},
      {"kind as an object with a null value", R"({"schema_version":1,"assets":[{"name":"a","version":"1","url":"u","sha256":"x","kind":{"rule_pack":null}}]})", ""},
      {"records as arrays", R"([1,[["a","1","u","x",null,null,"certificate"]]])", ""},
      {"a missing kind", R"({"schema_version":1,"assets":[{"name":"a","version":"1","url":"u","sha256":"x"}]})",
       "missing field `kind`"},
      {"a repeated member", R"({"schema_version":1,"schema_version":1,"assets":[]})", "duplicate field"},
      {"an unknown kind", R"({"schema_version":1,"assets":[{"name":"a","version":"1","url":"u","sha256":"x","kind":"zip"}]})", "zip"},
      {"a wrong type", R"({"schema_version":"1","assets":[]})", " at line "},
      {"trailing text", R"({"schema_version":1,"assets":[]} x)", "trailing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto m = read_manifest(c.text);
    if (c.error_part.empty()) {
      EXPECT_TRUE(m) << m.error();
    } else {
      ASSERT_FALSE(m);
      EXPECT_NE(m.error().find(c.error_part), std::string::npos) << m.error();
      EXPECT_NE(m.error().find(" column "), std::string::npos) << m.error();
    }
  }
}

TEST(DoctorChecks, AssetsSection) {
  // Where the assets folder's parent is (fresh_dir's), and a name that a NUL would cut short
  // to "sub/good.bin" where the system reads it.
  const std::string outside = (zv::testkit::test_home().path() / "doctor" / "outside.bin").string();
  const std::string nul_name = std::string("sub/good.bin") + '\0' + "/../../../outside.bin";
  struct Case {
    const char* why;
    std::function<void(const fs::path&)> prepare;  // given the assets folder, which exists unless removed
    std::vector<Seen> expected;
  };
  const std::vector<Case> cases{
      {"no assets folder ends the section",
       [](const fs::path& d) { fs::remove_all(d); },
       {{"assets_dir", false, WARN, "Assets directory does not exist yet"}}},
      {"no manifest ends the section", [](const fs::path&) {},
       {{"assets_dir", true, PASS, ""}, {"manifest_file", false, WARN, "Asset manifest not found"}}},
      {"an entry without kind fails the whole manifest and no file is examined",
       [](const fs::path& d) {
         write(d / "manifest.json", R"({"schema_version":1,"assets":[{"name":"a","version":"1","url":"u","sha256":"x"}]})");
       },
       {{"assets_dir", true, PASS, ""}, {"manifest_parse", false, ERR, ""}}},
      {"a manifest that is not UTF-8 text fails its read, not its parse",
       [](const fs::path& d) { write(d / "manifest.json", "{\"schema_version\":1,\"assets\":[],\"x\":\"\xff\"}"); },
       {{"assets_dir", true, PASS, ""},
        {"manifest_read", false, ERR, "Cannot read manifest: stream did not contain valid UTF-8"}}},
      {"an empty list of assets",
       [](const fs::path& d) { write(d / "manifest.json", R"({"schema_version":3,"assets":[]})"); },
       {{"assets_dir", true, PASS, ""}, {"manifest_parse", true, PASS, "Manifest valid: schema v3, 0 assets"}}},
      {"a good, a tampered and a missing asset, each on its own",
       [](const fs::path& d) {
         write(d / "good.bin", "abc");
         write(d / "bad.bin", "abd");
         write(d / "manifest.json", R"({"schema_version":1,"assets":[)"
                                    R"({"name":"good.bin","version":"2","url":"u","sha256":")" + sha_abc +
                                        R"(","kind":"rule_pack"},)"
                                        R"({"name":"bad.bin","version":"2","url":"u","sha256":")" + sha_abc +
                                        R"(","kind":"rule_pack"},)"
                                        R"({"name":"gone.bin","version":"2","url":"u","sha256":"x","kind":"action_set"}]})");
       },
       {{"assets_dir", true, PASS, ""},
        {"manifest_parse", true, PASS, "Manifest valid: schema v1, 3 assets"},
        {"asset_good.bin_hash", true, PASS, "good.bin: SHA-256 OK (v2)"},
        {"asset_bad.bin_hash", false, ERR, ""},
        {"asset_gone.bin", false, WARN, "Asset file missing: gone.bin"}}},
      {"a manifest that is a folder is that check's error, not the end of the program",
       [](const fs::path& d) { fs::create_directories(d / "manifest.json"); },
       {{"assets_dir", true, PASS, ""}, {"manifest_read", false, ERR, "Cannot read manifest: Is a directory"}}},
      {"an asset that is a folder is its own error; the assets after it are still checked",
       [](const fs::path& d) {
         fs::create_directories(d / "dir.bin");
         write(d / "good.bin", "abc");
         write(d / "manifest.json", R"({"schema_version":1,"assets":[)"
                                    R"({"name":"dir.bin","version":"1","url":"u","sha256":"x","kind":"onnx_model"},)"
                                    R"({"name":"good.bin","version":"2","url":"u","sha256":")" + sha_abc +
                                        R"(","kind":"rule_pack"}]})");
       },
       {{"assets_dir", true, PASS, ""},
        {"manifest_parse", true, PASS, "Manifest valid: schema v1, 2 assets"},
        {"asset_dir.bin_read", false, ERR, "Cannot read asset dir.bin: Is a directory"},
        {"asset_good.bin_hash", true, PASS, "good.bin: SHA-256 OK (v2)"}}},
      {"names that leave the assets folder are refused unopened, though what they name would match; a "
       "name in a subfolder is inside",
       [&](const fs::path& d) {
         write(d.parent_path() / "outside.bin", "abc");
         fs::create_directories(d / "sub");
         write(d / "sub" / "good.bin", "abc");
         auto entry = [](const std::string& name) {
           return nlohmann::json{
               {"name", name}, {"version", "1"}, {"url", "u"}, {"sha256", sha_abc}, {"kind", "rule_pack"}};
         };
         const nlohmann::json manifest{{"schema_version", 1},
                                       {"assets",
                                        {entry("../outside.bin"), entry(outside), entry("sub/../../outside.bin"),
                                         entry(""), entry(nul_name), entry("sub/good.bin")}}};
         write(d / "manifest.json", manifest.dump());
       },
       {{"assets_dir", true, PASS, ""},
        {"manifest_parse", true, PASS, "Manifest valid: schema v1, 6 assets"},
        {"asset_../outside.bin_name", false, ERR,
         "Asset name is not a path inside the assets directory: ../outside.bin"},
        {"asset_" + outside + "_name", false, ERR, "Asset name is not a path inside the assets directory: " + outside},
        {"asset_sub/../../outside.bin_name", false, ERR,
         "Asset name is not a path inside the assets directory: sub/../../outside.bin"},
        {"asset__name", false, ERR, "Asset name is not a path inside the assets directory: "},
        {"asset_" + nul_name + "_name", false, ERR,
         "Asset name is not a path inside the assets directory: " + nul_name},
        {"asset_sub/good.bin_hash", true, PASS, "sub/good.bin: SHA-256 OK (v1)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Places p;
    p.assets_dir = fresh_dir("assets");
    c.prepare(p.assets_dir);
    auto got = seen(assets(p));
    // Messages that hold a path or a reader's text are compared by their start only.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (c.expected[i].message.empty()) got[i].message.clear();
      EXPECT_EQ(got[i], c.expected[i]);
    }
  }
}

TEST(DoctorChecks, TamperedAssetCarriesItsHint) {
  Places p;
  p.assets_dir = fresh_dir("tampered");
  write(p.assets_dir / "m.bin", "abd");
  write(p.assets_dir / "manifest.json", R"({"schema_version":1,"assets":[{"name":"m.bin","version":"1","url":"u","sha256":")" +
                                            sha_abc + R"(","kind":"onnx_model"}]})");
  auto rs = assets(p);
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[2].message.rfind("asset_signature_mismatch: hash mismatch: expected=" + sha_abc + ", actual=", 0), 0u);
  EXPECT_EQ(rs[2].hint, "Re-download m.bin or check for tampering");
}

TEST(DoctorChecks, EnvAndPermsWithAMissingAndAPresentConfigFolder) {
  Places missing;
  missing.config_dir = zv::testkit::test_home().path() / "doctor" / "nowhere";
  missing.config_file = missing.config_dir / "config.json";
  auto e = seen(env(missing));
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1], (Seen{"config_dir", false, WARN, "Config directory missing: " + missing.config_dir.string()}));
  EXPECT_EQ(e[2], (Seen{"data_dir_writable", false, WARN, "Data directory does not exist yet"}));
  auto s = seen(security(missing));
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], (Seen{"config_file_perms", true, PASS, "No config file yet (secure by default)"}));
  EXPECT_EQ(s[1], (Seen{"rpc_socket", true, PASS, "Daemon socket not present (daemon not running)"}));

  Places there;
  there.config_dir = fresh_dir("config");
  auto e2 = seen(env(there));
  EXPECT_EQ(e2[2], (Seen{"data_dir_writable", true, PASS, "Data directory writable: " + there.config_dir.string()}));
  EXPECT_FALSE(fs::exists(there.config_dir / ".doctor_write_test")) << "the probe is removed";
}

// The probe of the folder's rights is written beside the user's files: a link planted under the
// probe's name is replaced, and the file it leads to is never written.
TEST(DoctorChecks, TheWriteProbeNeverWritesThroughALink) {
  Places p;
  p.config_dir = fresh_dir("probe-link");
  const fs::path victim = fresh_dir("probe-victim") / "victim.txt";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, p.config_dir / ".doctor_write_test");
  auto e = seen(env(p));
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[2], (Seen{"data_dir_writable", true, PASS, "Data directory writable: " + p.config_dir.string()}));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.config_dir / ".doctor_write_test"))) << "the probe is removed";
}

// Runs the ipc checks on `io`, beside whatever the test has started on it.
std::vector<CheckResult> run_ipc(asio::io_context& io, const Places& p) {
  std::vector<CheckResult> out;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    out = co_await ipc(p, std::chrono::milliseconds(200));
    io.stop();
  }, asio::detached);
  io.run();
  return out;
}

TEST(DoctorChecks, DaemonHealthyMissingAndSilent) {
  const fs::path dir = fresh_dir("run");
  Places p;
  p.pipe_name = "doctor-test";
  p.daemon_socket = dir / "daemon.sock";

  {
    SCOPED_TRACE("no daemon: one warning, nothing waited for");
    asio::io_context io;
    EXPECT_EQ(seen(run_ipc(io, p)), (std::vector<Seen>{{"daemon_socket", false, WARN,
                                                    "Daemon socket not found (daemon not running)"}}));
  }
  {
    SCOPED_TRACE("a daemon that accepts and never answers is reported after the bound");
    asio::io_context io;  // outlives the listener
    auto silent = zv::platform::local_socket::listen(io.get_executor(), p.daemon_socket);
    ASSERT_TRUE(silent);
    auto got = run_ipc(io, p);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(seen({got[0]}), (std::vector<Seen>{{"daemon_socket", true, PASS, "Connected to daemon at doctor-test"}}));
    EXPECT_EQ(got[1].name, "daemon_ping");
    EXPECT_EQ(got[1].severity, WARN);
    EXPECT_EQ(got[1].message.rfind("Failed to ping daemon: ", 0), 0u);
  }
  fs::remove(p.daemon_socket);
  {
    SCOPED_TRACE("a healthy daemon's status is shown as compact JSON");
    auto server = std::make_shared<zv::rpc::server::RpcServer>(p.daemon_socket);
    server->register_method("daemon.status", zv::rpc::server::handler([](const std::optional<nlohmann::json>&)
                                                                         -> std::expected<nlohmann::json, zv::rpc::codec::RpcError> {
      return nlohmann::json{{"state", "running"}};
    }));
    asio::io_context io;
    asio::co_spawn(io, [server]() -> asio::awaitable<void> { (void)co_await server->run(); }, asio::detached);
    auto got = run_ipc(io, p);
    // Let the server finish before its loop goes, so none of its frames is left behind.
    server->shutdown_handle()->notify_one();
    io.restart();
    io.run_for(std::chrono::seconds(5));
    EXPECT_EQ(seen(got), (std::vector<Seen>{{"daemon_socket", true, PASS, "Connected to daemon at doctor-test"},
                                           {"daemon_ping", true, PASS, R"(Daemon status: {"state":"running"})"}}));
  }
}

}  // namespace checks_test
}  // namespace zv::cli::commands::doctor::checks
