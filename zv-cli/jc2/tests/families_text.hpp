#pragma once
// A printer for the tests of the generic query: the parser families as one line, so a test sees
// that the answer went through the printer it was given.

#include <string>

#include <fmt/format.h>

#include <zv/protocol/jc2.hpp>

namespace zv::cli::commands::jc2::query_fixture {

inline std::string families_text(const protocol::jc2::Jc2Families& f) {
  return fmt::format("left={} right={}", protocol::jc2::name(f.left), protocol::jc2::name(f.right));
}

}  // namespace zv::cli::commands::jc2::query_fixture
