#pragma once
// What the end-to-end tests of `ble session` share: small file and text helpers, and the
// program run on a pseudo-terminal that a test types into.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <zv/testkit/program_runner.hpp>

namespace zv::cli::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// The first of `parts` that does not stand in `text` after the ones before it, or nothing when
// all stand there in this order.
inline std::optional<std::string> missing_in_order(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const auto& part : parts) {
    const auto found = text.find(part, at);
    if (found == std::string::npos) return part;
    at = found + part.size();
  }
  return std::nullopt;
}

// The text without its colours and other terminal escapes.
inline std::string plain(const std::string& text) {
  static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(text, escape, "");
}

// The program in a session of its own on a pseudo-terminal that the test types into: stdin and
// stderr on the terminal, and stdout too when `all` (else stdout is captured apart).
inline zv::testkit::RunningProgram on_terminal(std::vector<std::string> args, zv::testkit::Environment env, bool all) {
  using zv::testkit::Stream;
  return zv::testkit::RunningProgram({.program = ZV_PROGRAM,
                                      .args = std::move(args),
                                      .env = std::move(env),
                                      .in = Stream::terminal(),
                                      .out = all ? Stream::terminal() : Stream::capture(),
                                      .err = Stream::terminal(),
                                      .new_session = true});
}

}  // namespace zv::cli::testing
