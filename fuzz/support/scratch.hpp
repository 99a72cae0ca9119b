// What the fuzz programs that go through files, per-user folders or the console share: a
// private scratch folder that stands in for the home and XDG folders, files written into it,
// and silenced console output.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// For LLVMFuzzerInitialize of a program whose inputs may name files with relative names: it
// works in its scratch folder from then on. libFuzzer reads its arguments after
// LLVMFuzzerInitialize returns, so each one that names a file or folder (the corpus folders and
// inputs, the paths of its options) is made whole against the folder the program was started
// in first, and the findings go there too, as they do without the change of folder.
inline void work_in_scratch(int* argc, char*** argv) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path started_in = fs::current_path(ec);
  if (ec) zv::core::fatal("fuzz: no working folder: " + ec.message());
  const auto whole = [&](std::string_view p) {
    return fs::path(p).is_absolute() ? std::string(p) : (started_in / p).string();
  };
  static std::vector<std::string> resolved;
  bool artifacts_named = false;
  for (int i = 1; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (!arg.starts_with("-")) {
      resolved.push_back(whole(arg));
      continue;
    }
    const auto eq = arg.find('=');
    const std::string flag = arg.substr(0, eq);
    std::string_view value = eq == std::string::npos ? std::string_view() : std::string_view(arg).substr(eq + 1);
    if (flag == "-artifact_prefix" || flag == "-exact_artifact_path") artifacts_named = true;
    if (flag == "-artifact_prefix" || flag == "-exact_artifact_path" || flag == "-dict" ||
        flag == "-merge_control_file" || flag == "-features_dir" || flag == "-mutation_graph_file" ||
        flag == "-data_flow_trace") {
      arg = flag + "=" + (value.empty() ? (started_in / "").string() : whole(value));
    } else if (flag == "-seed_inputs" && !value.empty()) {
      // A comma-separated list of files, or @ and a file that lists them.
      std::string list;
      if (value.starts_with("@")) {
        list = "@" + whole(value.substr(1));
      } else {
        for (std::size_t from = 0; from <= value.size();) {
          const auto comma = std::min(value.find(',', from), value.size());
          if (!list.empty()) list += ',';
          list += whole(value.substr(from, comma - from));
          from = comma + 1;
        }
      }
      arg = flag + "=" + list;
    }
    resolved.push_back(std::move(arg));
  }
  if (!artifacts_named) resolved.push_back("-artifact_prefix=" + (started_in / "").string());
  static std::vector<char*> args;
  args.push_back((*argv)[0]);  // libFuzzer refuses a changed argv[0]
  for (auto& a : resolved) args.push_back(a.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  if (::chdir(scratch().c_str()) != 0) zv::core::fatal("fuzz: cannot work in the scratch folder");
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
