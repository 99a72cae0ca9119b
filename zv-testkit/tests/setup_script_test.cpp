// scripts/setup as a user who is not the first on the machine, against a stand-in package
// manager: dpkg-query, apt-get, sudo and id are small scripts of the test's own, on a PATH that
// holds nothing else but the few system tools the set-up uses. Each stand-in writes what it was
// asked into a log of the test's folder; dpkg-query reports every package installed but those the
// test names missing, and an install by apt-get installs them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <zv/testkit/program_runner.hpp>

namespace setup_script_test {

namespace fs = std::filesystem;
using zv::testkit::Capture;
using zv::testkit::Launch;
using zv::testkit::RunningProgram;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text, fs::perms mode) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(p, mode);
}

// How the stand-in sudo behaves, when there is one.
enum class Sudo { absent, refuses, allows };

class SetupScript : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "zv-setup-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    tmp = dir / "tmp";
    script = dir / "setup";
    // Another user runs the set-up in some cases (below), so every part of the folder is open
    // to all, and its temporary folder is shared as /tmp is.
    const auto all = fs::perms::all;
    fs::permissions(dir, all);
    for (const auto* sub : {"bin", "state"}) {
      fs::create_directory(dir / sub);
      fs::permissions(dir / sub, all);
    }
    fs::create_directory(tmp);
    fs::permissions(tmp, all | fs::perms::sticky_bit);
    // The set-up is copied, so that another user can read it wherever the sources are.
    write(script, slurp(fs::path(ZV_SOURCE_DIR) / "scripts" / "setup"), all);
    for (const auto* tool : {"bash", "env", "awk", "sed", "grep", "flock", "cat", "true"}) {
      for (const auto* at : {"/usr/bin/", "/bin/"}) {
        if (fs::exists(std::string(at) + tool)) {
          fs::create_symlink(std::string(at) + tool, dir / "bin" / tool);
          break;
        }
      }
    }
    const std::string state = (dir / "state").string();
    stand_in("dpkg-query",
             "status=0\n"
             "for p in \"$@\"; do\n"
             "  case $p in -*) continue;; esac\n"
             "  if grep -qxF \"$p\" " + state + "/missing; then\n"
             "    echo \"dpkg-query: no packages found matching $p\" >&2; status=1\n"
             "  else echo \"$p install ok installed\"; fi\n"
             "done\n"
             "exit $status\n");
    stand_in("apt-get",
             "echo \"$*\" >>" + state + "/apt-get.log\n"
             "sub=\n"
             "while [ $# -gt 0 ]; do\n"
             "  case $1 in -o) shift;; -*) ;; *) [ -n \"$sub\" ] || sub=$1;; esac\n"
             "  shift\n"
             "done\n"
             "if [ -s " + state + "/$sub-fails ]; then cat " + state + "/$sub-fails >&2; exit 100; fi\n"
             "[ \"$sub\" = install ] && : >" + state + "/missing\n"
             "exit 0\n");
    stand_in("id", "echo 1000\n");
    write(dir / "state" / "missing", "sox\n", fs::perms::all);
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void stand_in(const std::string& name, const std::string& body) {
    write(dir / "bin" / name, "#!/bin/bash\n" + body, fs::perms::all);
  }

  // sudo as the stand-in of a user with the given rights: one who may run commands as root
  // without a password, or one whom sudo asks for a password that it then refuses, as it does
  // for a user who has no right to it.
  void sudo(Sudo rights) {
    const std::string log = (dir / "state" / "sudo.log").string();
    if (rights == Sudo::allows) stand_in("sudo", "echo \"$*\" >>" + log + "\n[ \"$1\" = -n ] && shift\nexec \"$@\"\n");
    if (rights == Sudo::refuses)
      stand_in("sudo", "echo \"$*\" >>" + log +
                           "\nif [ \"$1\" = -n ]; then echo 'sudo: a password is required' >&2; exit 1; fi\n"
                           "for n in 1 2 3; do printf '[sudo] password for ann: ' >&2; done\n"
                           "echo 'sudo: 3 incorrect password attempts' >&2\nexit 1\n");
  }

  Launch launch(bool as_other_user = false) const {
    Launch l{.program = script.string(),
             .env = zv::testkit::Environment{{"PATH", (dir / "bin").string()}, {"TMPDIR", tmp.string()}}};
    // As root, the set-up runs as a user with no rights of its own (nobody), as another user
    // of the machine would.
    if (as_other_user && ::geteuid() == 0) {
      l.args = {"--reuid=65534", "--regid=65534", "--clear-groups", l.program};
      l.program = "/usr/bin/setpriv";
    }
    return l;
  }

  std::string state(const std::string& name) const { return slurp(dir / "state" / name); }

  fs::path dir;     // the test's folder
  fs::path tmp;     // the machine's shared temporary folder
  fs::path script;  // the set-up
};

const std::string install_command = "  apt-get update && apt-get install -y --no-install-recommends sox\n";
const std::string update = "-o DPkg::Lock::Timeout=600 update -qq\n";
const std::string install = "-o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends sox\n";

// What a user without the right to install is told, and what the package manager says when it
// fails: every way the set-up ends says why.
TEST_F(SetupScript, EachEndSaysWhy) {
  struct Case {
    const char* why;
    Sudo sudo;
    std::string update_fails;   // what apt-get update says as it fails
    std::string install_fails;  // what apt-get install says as it fails
    int status;
    std::vector<std::string> said;      // each stands in stderr
    std::vector<std::string> not_said;  // none does
    std::string apt_get;                // what apt-get was asked
    std::string sudo_log;
  };
  const std::string fetch = "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  503\n";
  const std::string locate = "E: Unable to locate package sox\n";
  const Case cases[] = {
      {"no sudo: the command to ask for", Sudo::absent, "", "", 1,
       {"These packages are missing: sox\n", "(not root, no sudo)", install_command}, {}, "", ""},
      {"sudo that wants a password: the same command, without sudo's prompt", Sudo::refuses, "", "", 1,
       {"These packages are missing: sox\n", install_command, "sudo -v"},
       {"password for", "incorrect password", "a password is required", "Installing"}, "", "-n true\n"},
      {"sudo without a password installs", Sudo::allows, "", "", 0, {"Installing 1 missing packages: sox\n"}, {},
       update + install, "-n true\nenv DEBIAN_FRONTEND=noninteractive apt-get " + update +
           "env DEBIAN_FRONTEND=noninteractive apt-get " + install},
      {"a failed update says why", Sudo::allows, fetch, "", 100, {"Installing 1 missing packages: sox\n", fetch}, {},
       update, ""},
      {"a failed install says why", Sudo::allows, "", locate, 100, {locate}, {}, update + install, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const auto* name : {"apt-get.log", "sudo.log"}) fs::remove(dir / "state" / name);
    fs::remove(dir / "bin" / "sudo");
    write(dir / "state" / "missing", "sox\n", fs::perms::all);
    write(dir / "state" / "update-fails", c.update_fails, fs::perms::all);
    write(dir / "state" / "install-fails", c.install_fails, fs::perms::all);
    sudo(c.sudo);
    auto r = zv::testkit::run_program(launch());
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
    for (const auto& text : c.not_said) EXPECT_EQ(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
    EXPECT_EQ(state("apt-get.log"), c.apt_get);
    if (!c.sudo_log.empty()) {
      EXPECT_EQ(state("sudo.log"), c.sudo_log);
    }
  }
}

// The first user's set-up left its lock file, which no other user may write. Another user's
// set-up takes the same lock without an error: it waits while one runs, then finds the packages
// installed, and installs them itself when none runs.
TEST_F(SetupScript, AnotherUsersSetUpTakesTurns) {
  const fs::path lock = tmp / "zentravoke-setup.lock";
  write(lock, "", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  sudo(Sudo::allows);

  const int held = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RunningProgram second(launch(true));
  const std::string waiting = "Another set-up is installing packages; waiting for it to finish.\n";
  EXPECT_TRUE(second.wait_for(Capture::err, waiting)) << second.err();
  EXPECT_EQ(state("apt-get.log"), "") << "nothing is installed while the other set-up runs";
  write(dir / "state" / "missing", "", fs::perms::all);
  ::close(held);
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.err(), waiting);
  EXPECT_EQ(state("apt-get.log"), "") << "the other set-up installed them";

  write(dir / "state" / "missing", "sox\n", fs::perms::all);
  fs::remove(dir / "state" / "apt-get.log");
  auto alone = zv::testkit::run_program(launch(true));
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.err, "Installing 1 missing packages: sox\n");
  EXPECT_EQ(state("apt-get.log"), update + install);
}

// scripts/fuzz needs a compiler the build does not; as a user who may not install it, it once
// ran a bare `sudo apt-get install` ("sudo: command not found", or sudo's password prompt). It
// names its packages to the set-up, which installs them with the rest or says what to ask for.
TEST_F(SetupScript, TheFuzzScriptsCompilerIsAskedForAsTheRestIs) {
  struct Case {
    const char* why;
    Sudo sudo;
    std::vector<std::string> said;
    std::string sudo_log;
  };
  const std::string missing = "These packages are missing: clang-16 libclang-rt-16-dev\n";
  const std::string command =
      "  apt-get update && apt-get install -y --no-install-recommends clang-16 libclang-rt-16-dev\n";
  const Case cases[] = {
      {"no sudo", Sudo::absent, {missing, "(not root, no sudo)", command}, ""},
      {"sudo that wants a password", Sudo::refuses, {missing, command, "sudo -v"}, "-n true\n"},
  };
  fs::create_directory(dir / "scripts");
  for (const auto* name : {"fuzz", "env.sh", "setup"})
    write(dir / "scripts" / name, slurp(fs::path(ZV_SOURCE_DIR) / "scripts" / name), fs::perms::all);
  for (const auto* tool : {"dirname", "nproc", "df"}) {
    for (const auto* at : {"/usr/bin/", "/bin/"}) {
      if (fs::exists(std::string(at) + tool)) {
        fs::create_symlink(std::string(at) + tool, dir / "bin" / tool);
        break;
      }
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    for (const auto* name : {"apt-get.log", "sudo.log"}) fs::remove(dir / "state" / name);
    fs::remove(dir / "bin" / "sudo");
    write(dir / "state" / "missing", "clang-16\nlibclang-rt-16-dev\n", fs::perms::all);
    sudo(c.sudo);
    auto l = launch();
    l.program = (dir / "scripts" / "fuzz").string();
    auto r = zv::testkit::run_program(l);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const auto& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
    for (const auto* text : {"command not found", "password for"})
      EXPECT_EQ(r.err.find(text), std::string::npos) << text << " in:\n" << r.err;
    EXPECT_EQ(state("apt-get.log"), "");
    EXPECT_EQ(state("sudo.log"), c.sudo_log);
  }
}

}  // namespace setup_script_test
