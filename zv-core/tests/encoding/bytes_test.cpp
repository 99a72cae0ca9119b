/*
 * Checks the bounds-checked ByteReader and the ByteWriter that is its counterpart. The reader does
 * not report errors read by read: a failure is remembered, later reads answer zero or empty, and
 * the caller asks failed() once at the end. The writer appends through chained calls, can
 * overwrite fields already written, and gives up its buffer through take().
 */
#include <zv/core/bytes.hpp>

#include <gtest/gtest.h>

namespace zv::core {
namespace bytes_test {

TEST(ByteReader, ReadsEachWidthInBothByteOrders) {
  const Bytes data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  {
    ByteReader r{data};
    EXPECT_EQ(r.u16_le(), 0x0201);
    EXPECT_EQ(r.u16_be(), 0x0304);
    EXPECT_EQ(r.u32_le(), 0x08070605u);
    EXPECT_TRUE(r.at_end());
    EXPECT_FALSE(r.failed());
  }
  {
    ByteReader r{data};
    EXPECT_EQ(r.u64_be(), 0x0102030405060708u);
  }
  {
    ByteReader r{data};
    EXPECT_EQ(r.u64_le(), 0x0807060504030201u);
  }
  {
    ByteReader r{data};
    // Each 24-bit read consumes three bytes, so two of the eight are left.
    EXPECT_EQ(r.u24_be(), 0x010203u);
    EXPECT_EQ(r.u24_le(), 0x060504u);
    EXPECT_EQ(r.remaining(), 2u);
  }
}

TEST(ByteReader, SignedReadsKeepTheSign) {
  // Read as ff, then fe ff, then four ff, then ff 80, with 01 left over. Little-endian fe ff is
  // 0xfffe, or -2; big-endian ff 80 is 0xff80, or -128.
  const Bytes data{0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x80, 0x01};
  ByteReader r{data};
  EXPECT_EQ(r.i8(), -1);
  EXPECT_EQ(r.i16_le(), -2);
  EXPECT_EQ(r.i32_be(), -1);
  EXPECT_EQ(r.i16_be(), -128);
  EXPECT_EQ(r.remaining(), 1u);
}

TEST(ByteReader, ReadPastTheEndFailsAndStaysFailed) {
  const Bytes data{0xaa, 0xbb, 0xcc};
  ByteReader r{data};
  EXPECT_EQ(r.u8(), 0xaa);
  EXPECT_EQ(r.u32_le(), 0u) << "only two bytes are left";
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.position(), 1u) << "a failed read consumes nothing";
  EXPECT_EQ(r.u8(), 0) << "a read that would fit still fails once failed";
  EXPECT_TRUE(r.bytes(1).empty());
  // Two bytes were never read, but a failed reader reports none left, so a loop that runs while
  // bytes remain will end.
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, BytesBorrowsAndSkipChecksBounds) {
  const Bytes data{1, 2, 3, 4, 5};
  ByteReader r{data};
  const auto s = r.bytes(2);
  ASSERT_EQ(s.size(), 2u);
  // The span points into the source buffer, which therefore has to outlive it.
  EXPECT_EQ(s.data(), data.data());
  r.skip(2);
  EXPECT_EQ((r.array<1>()), (std::array<std::uint8_t, 1>{5}));
  // The four bytes skipped or borrowed and the one in the array used up all five, so even one more
  // is out of bounds.
  r.skip(1);
  EXPECT_TRUE(r.failed());

  ByteReader huge{data};
  EXPECT_TRUE(huge.bytes(SIZE_MAX).empty()) << "a length near SIZE_MAX must not wrap around";
  EXPECT_TRUE(huge.failed());
}

TEST(ByteReader, RestTakesEverythingLeft) {
  const Bytes data{1, 2, 3};
  ByteReader r{data};
  r.u8();
  EXPECT_EQ(r.rest().size(), 2u);
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.failed());
}

TEST(ByteWriter, WritesWhatTheReaderReads) {
  ByteWriter w;
  w.u8(0x12).u16_le(0x3456).u16_be(0x789a).u24_le(0xabcdef).u32_be(0xdeadbeef).u64_le(1).i16_le(-3)
      .i32_be(-4).i64_be(-5).f32_le(1.5f).f64_le(-0.25).zeros(2);
  const Bytes b = std::move(w).take();
  ByteReader r{b};
  EXPECT_EQ(r.u8(), 0x12);
  EXPECT_EQ(r.u16_le(), 0x3456);
  EXPECT_EQ(r.u16_be(), 0x789a);
  EXPECT_EQ(r.u24_le(), 0xabcdefu);
  EXPECT_EQ(r.u32_be(), 0xdeadbeefu);
  EXPECT_EQ(r.u64_le(), 1u);
  EXPECT_EQ(r.i16_le(), -3);
  EXPECT_EQ(r.i32_be(), -4);
  EXPECT_EQ(r.i64_be(), -5);
  // 1.5 and -0.25 are exact in binary, so plain equality is right here.
  EXPECT_EQ(r.f32_le(), 1.5f);
  EXPECT_EQ(r.f64_le(), -0.25);
  // The two bytes from zeros(2), read as one number.
  EXPECT_EQ(r.u16_le(), 0);
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.failed());
}

TEST(ByteWriter, PatchesFieldsInPlace) {
  ByteWriter w;
  w.zeros(6);
  // Patching overwrites bytes that already exist and does not grow the buffer, hence the zeros(6)
  // first.
  w.put_u16_be_at(0, 0x0102);
  w.put_u32_le_at(2, 0x06050403);
  EXPECT_EQ(Bytes(w.view().begin(), w.view().end()), (Bytes{1, 2, 3, 4, 5, 6}));
}

TEST(ByteWriterDeathTest, PatchPastTheEndIsFatal) {
  ByteWriter w;
  w.zeros(3);
  // Four bytes do not fit into three. This ends the process instead of setting a failure flag as
  // the reader does.
  EXPECT_DEATH(w.put_u32_le_at(0, 1), "patch past the end");
}

}  // namespace bytes_test
}  // namespace zv::core
