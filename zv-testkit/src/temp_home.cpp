#include <zv/testkit/temp_home.hpp>

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zv::testkit {

namespace {

// Names the home of the test program that made it, for the copies of that program it starts
// again (gtest's re-executed death tests, a test that runs itself as its child).
constexpr const char* owner_variable = "ZV_TEST_PROGRAM_HOME";

}  // namespace

TempHome::TempHome() {
  // A copy of a test program, run again by that program, works in the parent's home: the
  // parent removes it, while a folder of the copy's own would be left behind by a copy that
  // ends with _Exit or a signal, as those copies mostly do.
  const char* inherited = std::getenv(owner_variable);
  const char* home = std::getenv("HOME");
  std::error_code ec;
  if (inherited != nullptr && home != nullptr && std::string_view(inherited) == home &&
      std::filesystem::is_directory(inherited, ec)) {
    path_ = inherited;
    owned_ = false;
    return;
  }
  std::string templ = (std::filesystem::temp_directory_path() / "zv-home-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a temporary home folder");
  path_ = templ;
  ::setenv("HOME", path_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (path_ / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (path_ / ".cache").c_str(), 1);
  // Daemon sockets and pid files; the folder must be the user's alone, as the real one is.
  const auto run = path_ / "run";
  std::filesystem::create_directory(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  ::setenv(owner_variable, path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (!owned_) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

const TempHome& test_home() {
  static const TempHome home;
  return home;
}

}  // namespace zv::testkit
