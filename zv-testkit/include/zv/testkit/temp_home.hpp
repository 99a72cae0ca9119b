#pragma once
// A home folder of its own for a test program: HOME and the XDG folders point into a fresh
// temporary folder, removed again at exit, so that nothing a test does (the BLE event log, the
// bond store, configuration, daemon sockets) reaches the real home folder. Every test program
// takes it before its first test (cmake/test_home.cpp); a test file that needs the folder's
// path takes it with
//   const auto& home = zv::testkit::test_home();
// and every file of a program shares the one folder. A copy of the program that the program
// starts again (a re-executed death test, a test running itself as its child) shares it too and
// leaves its removal to the program that made it.

#include <filesystem>

namespace zv::testkit {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool owned_ = true;
};

// The program's one temporary home, made at the first call.
const TempHome& test_home();

}  // namespace zv::testkit
