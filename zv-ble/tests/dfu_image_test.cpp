#include <gtest/gtest.h>

#include <zv/ble/dfu.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>

namespace dfu_image_test {

namespace dfu = zv::ble::dfu;
using zv::core::Bytes;

namespace {
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Header, `body` bytes of image, and a TLV area holding the SHA-256 of header and image.
Bytes image(std::size_t body, bool with_tlv = true) {
  Bytes b(32 + body);
  put32(b, 0, 0x96F3B83D);
  b[8] = 32;
  put32(b, 12, static_cast<std::uint32_t>(body));
  b[20] = 1, b[21] = 2, b[22] = 3, b[23] = 0;
  put32(b, 24, 4);
  for (std::size_t i = 0; i < body; ++i) b[32 + i] = static_cast<std::uint8_t>(i * 13);
  if (with_tlv) {
    const auto d = zv::core::sha256(b);
    b.insert(b.end(), {0x07, 0x69, 40, 0, 0x10, 0, 32, 0});
    b.insert(b.end(), d.begin(), d.end());
  }
  return b;
}
}  // namespace

TEST(ImageHeader, Fields) {
  auto img = image(100);
  auto info = dfu::parse_image_header(img);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->version, "1.2.3+4");
  EXPECT_EQ(info->image_size, 100u);
  EXPECT_EQ(info->header_size, 32);
  EXPECT_EQ(info->hash, zv::core::hex::encode(zv::core::sha256(img)));
  EXPECT_EQ(info->hash_valid, true);
  EXPECT_EQ(*zv::core::hex::decode(*info->embedded_hash), *dfu::image_hash_for_state(img));

  img[40] ^= 1;
  info = dfu::parse_image_header(img);
  EXPECT_EQ(info->hash_valid, false);
}

TEST(ImageHeader, Refusals) {
  struct Case { const char* why; Bytes in; const char* error; };
  Bytes wrong_magic = image(0, false);
  wrong_magic[0] = 0;
  Bytes wrong_load = image(0, false);
  wrong_load[4] = 1;
  Bytes no_length = image(4, false);
  no_length.insert(no_length.end(), {0x07, 0x69});
  Bytes cut_inside = image(4);
  cut_inside.resize(34);
  const Case cases[] = {
      {"31 bytes", Bytes(31, 0), "dfu error: Invalid image (too short)"},
      {"magic", wrong_magic, "dfu error: Invalid image (wrong magic bytes)"},
      {"load address", wrong_load, "dfu error: Invalid image (wrong load address)"},
      {"TLV magic without its length", no_length, "dfu error: short read at 38"},
      {"cut at the end of the protected area", image(0, false), "dfu error: Invalid image (no TLV area)"},
      {"cut inside the image", cut_inside, "dfu error: Invalid image (too short)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = dfu::parse_image_header(c.in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.error);
  }
  // A TLV area without a hash entry claims nothing.
  Bytes unhashed = image(0, false);
  unhashed.insert(unhashed.end(), {0x07, 0x69, 4, 0});
  auto bare = dfu::parse_image_header(unhashed);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->embedded_hash);
  EXPECT_FALSE(bare->hash_valid);
}

}  // namespace dfu_image_test
