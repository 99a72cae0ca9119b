#include <zv/cli/printers/jc2_dummy.hpp>

#include <gtest/gtest.h>

#include <zv/protocol/jc2.hpp>

namespace jc2_dummy_test {
TEST(Jc2DummyPrinter, TheLevel) {
  EXPECT_EQ(zv::cli::commands::printers::jc2_dummy_line(zv::protocol::jc2::Jc2Dummy{7}), "JC2 dummy: level=7");
}
}  // namespace jc2_dummy_test
