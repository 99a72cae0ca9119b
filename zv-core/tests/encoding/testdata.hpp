/*
 * Helpers shared by the encoding tests for locating data files, reading them and turning text into
 * bytes. None of them reports a failure: a file that cannot be opened reads as empty and bad hex
 * becomes no bytes, so callers must check for themselves.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>

namespace zv::core::testing {

inline std::filesystem::path testdata_dir(std::string_view sub) {
  return std::filesystem::path{ZV_TESTDATA_DIR} / sub;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in{p, std::ios::binary};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Tab-separated rows; lines starting with '#' and empty lines are skipped.
inline std::vector<std::vector<std::string>> read_tsv(const std::filesystem::path& p) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in{p};
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const auto tab = line.find('\t', start);
      // With no tab left, the oversized count makes substr() run to the end of the line. Empty
      // fields are kept: a line ending in a tab yields a final empty string.
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

inline Bytes unhex(std::string_view text) {
  auto r = hex::decode(text);
  return r ? *r : Bytes{};
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace zv::core::testing
