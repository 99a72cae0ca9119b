// What the fuzz programs that go through files, per-user folders or the console share: a
// private scratch folder that stands in for the home and XDG folders, files written into it,
// and silenced console output.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <zv/core/fatal.hpp>

namespace zv::fuzz {

// A folder of this process, made as the program starts (below) and removed at exit. HOME and
// the XDG folders point into it, so that readers of per-user files read what the fuzzer wrote
// and nothing of the real user's.
inline const std::filesystem::path& scratch() {
  // Made on the heap and never destroyed: the removal at exit still has the path.
  static const std::filesystem::path* const dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zv-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) zv::core::fatal("fuzz: cannot make a scratch folder");
    const auto* p = new std::filesystem::path(pattern);
    for (auto [name, sub] : {std::pair{"HOME", "home"},
                             {"XDG_CONFIG_HOME", "config"},
                             {"XDG_DATA_HOME", "data"},
                             {"XDG_CACHE_HOME", "cache"},
                             {"XDG_RUNTIME_DIR", "run"}}) {
      std::filesystem::create_directories(*p / sub);
      std::filesystem::permissions(*p / sub, std::filesystem::perms::owner_all);
      ::setenv(name, (*p / sub).c_str(), 1);
    }
    return p;
  }();
  static const bool removed_at_exit = std::atexit([] {
                                        std::error_code ec;
                                        std::filesystem::remove_all(*dir, ec);
                                      }) == 0;
  (void)removed_at_exit;
  return *dir;
}

// Taken as the program starts, before LLVMFuzzerInitialize and before any input: a per-user
// path that a program works out before it first asks for scratch() (the mapping cache's path,
// the daemon's socket) would otherwise name the real user's file.
inline const std::filesystem::path& scratch_from_the_start = scratch();

// Replaces the file at `path` (folders made as needed) with `bytes`.
inline void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed here, so that a full disk ends the run with this message instead of passing for a
  // finding of the program that reads the file.
  out.close();
  if (!out) zv::core::fatal("fuzz: cannot write " + path.string());
}
inline void write_file(const std::filesystem::path& path, std::string_view text) {
  write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// For LLVMFuzzerInitialize: the program's own stdout and stderr lines go nowhere, while the
// fuzzer's reports (and the sanitizers') still reach the terminal. ZV_FUZZ_VERBOSE keeps them,
// to see what a reproduced input printed.
inline void quiet_console(int* argc, char*** argv) {
  if (std::getenv("ZV_FUZZ_VERBOSE")) return;
  static std::string flag = "-close_fd_mask=3";
  static char** args = new char*[static_cast<std::size_t>(*argc) + 2];
  for (int i = 0; i < *argc; ++i) args[i] = (*argv)[i];
  args[*argc] = flag.data();
  args[*argc + 1] = nullptr;
  ++*argc;
  *argv = args;
}

}  // namespace zv::fuzz
