#include <zv/ble/jc2_exchange.hpp>

#include <gtest/gtest.h>

#include <zv/core/bytes.hpp>

namespace jc2_exchange_test {

namespace x = zv::ble::jc2_exchange;
using zv::core::Bytes;

TEST(Jc2State, ByteAndName) {
  EXPECT_EQ(x::jc2_state_byte(Bytes{}), 0xFF);
  EXPECT_EQ(x::jc2_state_byte(Bytes{1}), 1);
  EXPECT_EQ(x::jc2_state_byte(Bytes{9}), 0xFF) << "a byte past the table is no state";
  EXPECT_EQ(x::jc2_state_name(0xFF), "UNKNOWN");
  EXPECT_EQ(x::jc2_state_name(0), "OFF");
  EXPECT_EQ(x::jc2_state_name(4), "BOTH_CONNECTED");
  EXPECT_EQ(x::jc2_state_name(7), "SINGLE_CONN");
}

}  // namespace jc2_exchange_test
