// End-to-end: the program against the cloud stub program (zv_cloud_stub), as the README has a
// newcomer try the cloud commands: started on a port the system chooses, awaited until it says
// "ready", then logged in at the console, the seeded action sets listed and one downloaded to a
// file, the hot games listed, a community action set downloaded into the library; the session
// after the login; and a second stub on a taken port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/testkit/virtual_adapter_process.hpp>

#include "cloud_program.hpp"

namespace zv::cli::testing {
namespace cloud_stub_program_e2e_test {

// A loopback port that a process of another user listens on, as long as the object lives (0 when
// the test cannot switch users).
struct OtherUsersPort {
  int port = 0;
  pid_t child = -1;
  int hold[2] = {-1, -1};
  OtherUsersPort() {
    if (::geteuid() != 0) return;
    int told[2];
    if (::pipe(told) != 0 || ::pipe(hold) != 0) return;
    child = ::fork();
    if (child == 0) {
      ::close(told[0]);
      ::close(hold[1]);
      int p = 0;
      if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
          p = ntohs(addr.sin_port);
      }
      (void)!::write(told[1], &p, sizeof p);
      char b;
      (void)!::read(hold[0], &b, 1);  // until the parent closes its end
      std::_Exit(0);
    }
    ::close(told[1]);
    ::close(hold[0]);
    if (child < 0 || ::read(told[0], &port, sizeof port) != sizeof port) port = 0;
    ::close(told[0]);
  }
  ~OtherUsersPort() {
    if (hold[1] >= 0) ::close(hold[1]);
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
};

class CloudStubProgram : public CloudProgram {
 protected:
  void SetUp() override {
    CloudProgram::SetUp();
    ASSERT_TRUE(cloud.wait_for(zv::testkit::Capture::out, "\nlogin: ")) << cloud.output();
    const auto text = cloud.output();
    const auto at = text.find("\napi ");
    ASSERT_NE(at, std::string::npos) << text;
    env["ZENTRAVOKE_API_URL"] = text.substr(at + 5, text.find('\n', at + 1) - at - 5);
  }

  zv::testkit::ReadyProcess cloud{ZV_CLOUD_STUB_PROGRAM, {"0"}};
};

TEST_F(CloudStubProgram, LoginListDownloadAndHotGames) {
  EXPECT_NE(cloud.output().find("\nlogin: phone 8615800000000, code 123456\n"), std::string::npos) << cloud.output();
  auto r = run({"actionset", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, red("Not logged in. Run: zentravoke login"));

  r = run_console({"login"}, {{"Phone number", "15800000000"},
                              {"Enter verification code", "654321"},
                              {"Enter verification code", "123456"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(yellow("Invalid verification code. Please try again.") + green("Logged in as demo")))
      << r.out;

  r = run({"actionset", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* row : {"| 101 | Peaks on foot     | Hollow Peaks     | KBM", "| 102 | Racing with a pad | Tidewater Racing | NSPro",
                          "| 103 | Boxing            | Pixel Boxing     | KBM    | Yes"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << " in\n" << r.out;
  EXPECT_TRUE(r.out.ends_with(dim("3 action set(s)"))) << r.out;

  const auto file = (home / "peaks.json").string();
  r = run({"actionset", "export", "101", "--output", file});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto exported = json::parse(read_file(file), nullptr, false);
  ASSERT_TRUE(exported.is_object()) << read_file(file);
  EXPECT_EQ(exported["_meta"]["name"], "Peaks on foot");
  EXPECT_EQ(exported["actionGroups"].size(), 12u);

  r = run({"games", "hot"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("| 1001    | Hollow Peaks |"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("| 1003    | Pixel Boxing |"), std::string::npos) << r.out;

  r = run({"community", "download", "501"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, green("Downloaded \"Boxing combos\" as action set #104."));

  r = run({"logout"});
  EXPECT_EQ(r.out, green("Logged out."));
  EXPECT_EQ(cloud.signal(SIGTERM) ? cloud.wait_exit() : std::optional<int>(-1), 0) << cloud.output();
  EXPECT_EQ(cloud.output().find("no answer for"), std::string::npos) << cloud.output();
}

// The README's BLE flow after the login: the handshake records the account's adapter, and the
// session asks the cloud for the adapters bound to the account. The stub answers that too (none
// is bound), so the session goes on with the adapter's bond without a warning.
TEST_F(CloudStubProgram, TheSessionAfterTheLoginGetsItsAnswerFromTheCloud) {
  auto r = run_console({"login"}, {{"Phone number", "15800000000"}, {"Enter verification code", "123456"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto socket = (home / "ble.sock").string();
  zv::testkit::VirtualAdapterProcess adapter(ZV_VIRTUAL_ADAPTER_PROGRAM, socket, "normal");
  env["ZENTRAVOKE_BLE_BACKEND"] = adapter.backend();
  env["ZENTRAVOKE_BLE_NO_DAEMON"] = "1";
  r = run({"ble", "handshake", "0a00ff0102030405", "--zero-key"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto batch = home / "quit.txt";
  write_file(batch, "quit\n");
  r = run({"ble", "session", "--batch", batch.string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("unavailable"), std::string::npos) << r.err;
  EXPECT_NE((r.out + r.err).find("Loaded legacy bond: device=0a00ff0102030405"), std::string::npos) << r.err;
  r = run({"logout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(cloud.stop(SIGTERM), 0) << cloud.output();
  EXPECT_EQ(cloud.output().find("no answer for"), std::string::npos) << cloud.output();
}

// A second stub on a port that a server listens on would listen beside it (the requests then
// split between two states): it is refused, naming the cause, whoever holds the port.
TEST_F(CloudStubProgram, APortInUseIsRefusedNamingTheCause) {
  const auto api = env["ZENTRAVOKE_API_URL"];
  const std::string port = api.substr(api.rfind(':') + 1);
  struct Case {
    std::string why;
    std::string port;
    std::string cause;
  };
  std::vector<Case> cases{{"the port of a running stub", port, "Address already in use"}};
  // A listener of another user (as root: a child that drops to nobody and listens as httplib
  // does, with SO_REUSEPORT).
  OtherUsersPort other;
  if (other.port > 0)
    cases.push_back({"a port another user holds", std::to_string(other.port), "Address already in use"});
  if (::geteuid() != 0) cases.push_back({"a privileged port", "1", "Permission denied"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    zv::testkit::RunningProgram second({.program = ZV_CLOUD_STUB_PROGRAM,
                                        .args = {c.port},
                                        .err = zv::testkit::Stream::same_as_stdout(),
                                        .stop_signal = SIGTERM});
    ASSERT_TRUE(second.started());
    second.wait_for(zv::testkit::Capture::out, "\n");
    if (second.out().starts_with("ready")) {
      ADD_FAILURE() << "the second stub serves too: " << second.out();
      continue;
    }
    EXPECT_EQ(second.out(), "zv_cloud_stub: cannot listen on 127.0.0.1:" + c.port + ": " + c.cause + "\n");
    EXPECT_EQ(second.wait_exit(), 1);
  }
  // The first stub still answers everything itself.
  auto r = run_console({"login"}, {{"Phone number", "15800000000"}, {"Enter verification code", "123456"}});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace cloud_stub_program_e2e_test
}  // namespace zv::cli::testing
