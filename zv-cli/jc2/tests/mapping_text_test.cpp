/*
 * Checks that a default mapping record is rendered as indented JSON.
 */
#include <gtest/gtest.h>

#include <zv/cli/jc2/mapping_text.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace zv::cli::commands::jc2 {
namespace mapping_text_test {

using zv::protocol::jc2::Jc2MappingV7Config;

TEST(MappingText, MappingTextIsPrettyJson) {
  std::string text = zv::cli::commands::jc2::mapping_record_text(Jc2MappingV7Config{});
  // A backward search from position 0 can match only at the start of the text.
  EXPECT_EQ(text.rfind("{\n  \"", 0), 0u) << text;
}

}  // namespace mapping_text_test
}  // namespace zv::cli::commands::jc2
