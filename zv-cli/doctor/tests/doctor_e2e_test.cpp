// End-to-end: the built program's `doctor` in text and in JSON, in a home folder of the test's
// own with a runtime folder beside it. Both forms end with the same status.

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <fstream>
#include <functional>
#include <thread>

#include <zv/platform/local_socket.hpp>
#include <zv/rpc/server.hpp>
#include <zv/testkit/program_runner.hpp>
#include <zv/testkit/temp_home.hpp>

namespace doctor_e2e_test {

namespace {

namespace fs = std::filesystem;
using zv::testkit::program_env;
using zv::testkit::run_program;

const std::string exe = ZV_BINARY_DIR "/zv-cli/zentravoke";

TEST(DoctorE2e, TextAndJsonRunsAgree) {
  const fs::path home = zv::testkit::test_home().path() / "e2e-home";
  const fs::path run_dir = zv::testkit::test_home().path() / "e2e-run";
  fs::create_directories(home);
  fs::create_directories(run_dir);
  fs::permissions(run_dir, fs::perms::owner_all);
  const auto env = program_env(home, {{"XDG_RUNTIME_DIR", run_dir.string()}, {"UID", "4242"}});

  auto text = run_program(exe, {"doctor"}, env);
  auto json = run_program(exe, {"--json", "doctor"}, env);

  // Sections without checks warn, nothing fails in a fresh home: status 1 both ways.
  EXPECT_EQ(text.status, 1) << text.out << text.err;
  EXPECT_EQ(json.status, text.status) << json.err;
  EXPECT_NE(text.out.find("── env ──"), std::string::npos);
  EXPECT_NE(text.out.find("⚠ daemon_socket: Daemon socket not found (daemon not running)"), std::string::npos);
  EXPECT_NE(text.out.find("Some checks have warnings."), std::string::npos);

  const auto v = nlohmann::json::parse(json.out);
  ASSERT_EQ(v.size(), 11u);
  EXPECT_EQ(v[0]["section"], "env");
  EXPECT_EQ(v[10]["section"], "ipc");
  EXPECT_EQ(v[10]["results"][0]["name"], "daemon_socket");
  EXPECT_EQ(json.err, "");

  auto bad = run_program(exe, {"--json", "doctor", "--section", "Env"}, env);
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "") << "the list of valid names is left out in JSON mode";
  EXPECT_EQ(bad.err, "\x1b[31mInvalid section: unknown section: Env\x1b[39m\n");

  auto perms = run_program(exe, {"doctor", "--section", "perms", "--fix"}, env);
  EXPECT_EQ(perms.status, 0) << perms.out << perms.err;
  EXPECT_NE(perms.out.find("All checks passed."), std::string::npos);
}

// A manifest that is not UTF-8 text is an unreadable manifest: an error without the hint to
// re-fetch that a manifest which does not parse carries.
TEST(DoctorE2e, ManifestThatIsNotTextCannotBeRead) {
  const fs::path home = zv::testkit::test_home().path() / "assets-home";
  const fs::path assets = home / "xdg-config" / "zentravoke" / "assets";
  fs::create_directories(assets);
  {
    std::ofstream m(assets / "manifest.json", std::ios::binary);
    m << "{\"schema_version\":1,\"assets\":[{\"name\":\"caf\xe9.bin\"}]}";
  }
  const auto env = program_env(home);
  auto json = run_program(exe, {"--json", "doctor", "--section", "assets"}, env);
  EXPECT_EQ(json.status, 2) << "a failed check" << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out),
            nlohmann::json::parse(R"J([{"section":"assets","results":[{"name":"assets_dir","passed":true,)J"
                                  R"J("severity":"info","message":"Assets directory exists: )J" +
                                  assets.string() +
                                  R"J("},{"name":"manifest_read","passed":false,"severity":"error",)J"
                                  R"J("message":"Cannot read manifest: stream did not contain valid UTF-8"}]}])J"));
  auto text = run_program(exe, {"doctor", "--section", "assets"}, env);
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.out.find("hint"), std::string::npos) << text.out;
}

// A manifest or an asset that is a folder or a FIFO cannot be read: the check says so as its
// error, and the whole report still comes, in both forms, with the failure's status. A FIFO
// that nothing writes to is not waited for.
TEST(DoctorE2e, NonFilesWhereFilesBelongAreErrorsOfTheirChecks) {
  struct Case {
    const char* why;
    std::function<void(const fs::path&)> plant;  // given the assets folder
    const char* error_line;
  };
  const Case cases[] = {
      {"manifest.json is a folder", [](const fs::path& d) { fs::create_directories(d / "manifest.json"); },
       "\x1b[31m  ✗ manifest_read: Cannot read manifest: Is a directory\x1b[39m\n"},
      {"an asset entry is a folder",
       [](const fs::path& d) {
         fs::create_directories(d / "model.onnx");
         std::ofstream(d / "manifest.json") << R"({"schema_version":1,"assets":[{"name":"model.onnx","version":"1",)"
                                               R"("url":"u","sha256":"x","kind":"onnx_model"}]})";
       },
       "\x1b[31m  ✗ asset_model.onnx_read: Cannot read asset model.onnx: Is a directory\x1b[39m\n"},
      {"manifest.json is a FIFO",
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "manifest.json").c_str(), 0600), 0); },
       "\x1b[31m  ✗ manifest_read: Cannot read manifest: not a regular file\x1b[39m\n"},
      {"an asset entry is a FIFO",
       [](const fs::path& d) {
         ASSERT_EQ(::mkfifo((d / "model.onnx").c_str(), 0600), 0);
         std::ofstream(d / "manifest.json") << R"({"schema_version":1,"assets":[{"name":"model.onnx","version":"1",)"
                                               R"("url":"u","sha256":"x","kind":"onnx_model"}]})";
       },
       "\x1b[31m  ✗ asset_model.onnx_read: Cannot read asset model.onnx: not a regular file\x1b[39m\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path home = zv::testkit::test_home().path() / ("folders-home-" + std::to_string(++n));
    const fs::path run_dir = zv::testkit::test_home().path() / ("folders-run-" + std::to_string(n));
    fs::create_directories(home / "xdg-config" / "zentravoke" / "assets");
    fs::create_directories(run_dir);
    fs::permissions(run_dir, fs::perms::owner_all);
    c.plant(home / "xdg-config" / "zentravoke" / "assets");
    const auto env = program_env(home, {{"XDG_RUNTIME_DIR", run_dir.string()}, {"UID", "4343"}});

    auto text = run_program(exe, {"doctor"}, env);
    EXPECT_EQ(text.status, 2) << text.out << text.err;
    EXPECT_NE(text.out.find("── env ──"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("── ipc ──"), std::string::npos) << "the report goes on after the assets";
    EXPECT_NE(text.err.find(c.error_line), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("Some checks failed."), std::string::npos) << text.err;
    EXPECT_EQ(text.err.find("internal error"), std::string::npos) << text.err;

    auto json = run_program(exe, {"--json", "doctor", "--section", "assets"}, env);
    EXPECT_EQ(json.status, 2) << json.err;
    const auto v = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(v.is_array()) << json.out << json.err;
    EXPECT_EQ(v[0]["results"].back()["severity"], "error");
  }
}

// The `ipc` section of the program in both forms, with a general daemon that answers, none at
// all, and one that accepts and never answers: both forms end with the same status, and the
// silent daemon is reported rather than waited for.
TEST(DoctorE2e, DaemonHealthyMissingAndSilentInBothForms) {
  const fs::path home = zv::testkit::test_home().path() / "ipc-home";
  const fs::path run_dir = zv::testkit::test_home().path() / "ipc-run";
  fs::create_directories(home);
  fs::create_directories(run_dir);
  fs::permissions(run_dir, fs::perms::owner_all);
  const auto env = program_env(home, {{"XDG_RUNTIME_DIR", run_dir.string()}, {"UID", "5151"}});
  const fs::path socket = run_dir / "zentravoke-5151.sock";
  auto both = [&] {
    auto text = run_program(exe, {"doctor", "--section", "ipc"}, env);
    auto json = run_program(exe, {"--json", "doctor", "--section", "ipc"}, env);
    EXPECT_EQ(json.status, text.status) << "the JSON run ends with the text run's status";
    EXPECT_EQ(json.err, "");
    return std::pair{text, nlohmann::json::parse(json.out, nullptr, false)};
  };

  {
    SCOPED_TRACE("missing");
    auto [text, json] = both();
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out,
              "\x1b[36m── ipc ──\x1b[39m\n"
              "\x1b[33m  ⚠ daemon_socket: Daemon socket not found (daemon not running)\x1b[39m\n"
              "\x1b[2m\n    hint: Start daemon with: zentravoke daemon start\x1b[0m\n"
              "\x1b[33mSome checks have warnings.\x1b[39m\n");
    EXPECT_EQ(json,
              nlohmann::json::parse(R"J([{"section":"ipc","results":[{"name":"daemon_socket","passed":false,)J"
                                    R"J("severity":"warn","message":"Daemon socket not found (daemon not running)",)J"
                                    R"J("hint":"Start daemon with: zentravoke daemon start"}]}])J"));
  }
  {
    SCOPED_TRACE("healthy");
    auto server = std::make_shared<zv::rpc::server::RpcServer>(socket);
    server->register_method(
        "daemon.status",
        zv::rpc::server::handler(
            [](const std::optional<nlohmann::json>&) -> std::expected<nlohmann::json, zv::rpc::codec::RpcError> {
              return nlohmann::json{{"state", "running"}};
            }));
    asio::io_context io;
    asio::co_spawn(
        io, [server]() -> asio::awaitable<void> { (void)co_await server->run(); }, asio::detached);
    std::thread loop([&] { io.run(); });
    auto [text, json] = both();
    server->shutdown_handle()->notify_one();
    loop.join();
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    EXPECT_NE(text.out.find("\x1b[32m  ✓ daemon_socket: Connected to daemon at zentravoke-5151\x1b[39m\n"
                            "\x1b[32m  ✓ daemon_ping: Daemon status: {\"state\":\"running\"}\x1b[39m\n"
                            "\x1b[32mAll checks passed.\x1b[39m\n"),
              std::string::npos)
        << text.out;
    ASSERT_TRUE(json.is_array());
    EXPECT_EQ(json[0]["results"][1], nlohmann::json::parse(R"({"name":"daemon_ping","passed":true,"severity":"info",)"
                                                           R"("message":"Daemon status: {\"state\":\"running\"}"})"));
  }
  fs::remove(socket);
  {
    SCOPED_TRACE("silent");
    asio::io_context io;
    auto silent = zv::platform::local_socket::listen(io.get_executor(), socket);
    ASSERT_TRUE(silent);
    const auto started = std::chrono::steady_clock::now();
    auto [text, json] = both();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
        << "the doctor waited for the daemon";
    EXPECT_EQ(text.status, 1) << text.out << text.err;
    EXPECT_NE(text.out.find("\x1b[33m  ⚠ daemon_ping: Failed to ping daemon: "), std::string::npos) << text.out;
    ASSERT_TRUE(json.is_array());
    EXPECT_EQ(json[0]["results"][1]["name"], "daemon_ping");
    EXPECT_EQ(json[0]["results"][1]["severity"], "warn");
  }
}

}  // namespace

}  // namespace doctor_e2e_test
