#include <zv/testkit/temp_home.hpp>

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace zv::testkit {

TempHome::TempHome() {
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
}

TempHome::~TempHome() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

const TempHome& test_home() {
  static const TempHome home;
  return home;
}

}  // namespace zv::testkit
