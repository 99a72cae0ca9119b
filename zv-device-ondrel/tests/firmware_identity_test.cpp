#include <gtest/gtest.h>

#include <fstream>

#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/device_ondrel/firmware_identity.hpp>
#include <zv/testkit/temp_home.hpp>
#include <zv/testkit/virtual_adapter_dfu.hpp>

namespace firmware_identity_test {

namespace ondrel = zv::device_ondrel::firmware_identity;

namespace {

// A test image with the header's version fields set: major, minor, revision (u16), build (u32).
// The header is covered by the image's own SHA-256 TLV, which is then stale: the identity uses
// the TLV regardless.
zv::core::Bytes image_with_version(std::uint8_t major, std::uint8_t minor, std::uint16_t revision,
                                   std::uint32_t build) {
  auto b = zv::testkit::make_mcuboot_image(64);
  b[20] = major;
  b[21] = minor;
  b[22] = static_cast<std::uint8_t>(revision);
  b[23] = static_cast<std::uint8_t>(revision >> 8);
  for (int i = 0; i < 4; ++i) b[24 + i] = static_cast<std::uint8_t>(build >> (8 * i));
  return b;
}

std::string tlv_hash16(const zv::core::Bytes& image) {
  // The SHA-256 TLV value is the last 32 bytes of a test image.
  return zv::core::hex::encode(std::span(image).last(32).first(16));
}

}  // namespace

TEST(FirmwareVersionWireBytes, Table) {
  struct Case {
    const char* why;
    std::string text;
    std::string bytes_or_error;
  };
  const std::vector<Case> cases = {
      {"header form", "1.2.3+4", "01020304"},
      {"three pieces get a zero build", "2.0.1", "02000100"},
      {"pieces past the fourth are ignored", "1.2.3.4.5", "01020304"},
      {"a piece counts by its leading digits", "1.2b.3", "01020300"},
      {"a minus separates like a dot", "1.2.3-9", "01020309"},
      {"a piece without digits is skipped", "v.1.2.3", "01020300"},
      {"one number is not a version", "3-rc", "Cannot parse firmware version '3-rc'"},
      {"empty text", "", "Cannot parse firmware version ''"},
      {"above a byte", "1.2.256+0", "Firmware version component 256 exceeds the Ondrel wire format"},
      {"above 16 bits overflows before the byte check", "1.2.3+70000", "number too large to fit in target type"},
      {"ignored fifth piece is not read", "1.2.3.4.99999999", "01020304"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = ondrel::firmware_version_wire_bytes(c.text);
    EXPECT_EQ(r ? zv::core::hex::encode(*r) : r.error(), c.bytes_or_error);
  }
}

TEST(FirmwareIdentity, FromImageHeaderAndTlv) {
  const auto image = image_with_version(1, 4, 2, 7);
  auto id = ondrel::firmware_identity_of_image(image);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(id->target_version, "1.4.2+7");
  EXPECT_EQ(zv::core::hex::encode(id->version_bytes), "01040207");
  EXPECT_EQ(zv::core::hex::encode(id->target_hash), tlv_hash16(image)) << "the TLV, even though the header changed";

  const auto too_new = image_with_version(1, 2, 256, 0);
  auto r = ondrel::firmware_identity_of_image(too_new);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Firmware version component 256 exceeds the Ondrel wire format");

  auto huge_build = ondrel::firmware_identity_of_image(image_with_version(1, 2, 3, 70000));
  ASSERT_FALSE(huge_build);
  EXPECT_EQ(huge_build.error(), "number too large to fit in target type");
}

TEST(FirmwareIdentity, WithoutTlvTheWholeImageIsHashed) {
  // The TLV area holds only its info header: no SHA-256 entry.
  auto image = image_with_version(3, 0, 1, 0);
  image.resize(image.size() - 40);
  image.insert(image.end(), {0x07, 0x69, 4, 0});
  auto id = ondrel::firmware_identity_of_image(image);
  ASSERT_TRUE(id) << id.error();
  const auto digest = zv::core::sha256(image);
  EXPECT_EQ(zv::core::hex::encode(id->target_hash), zv::core::hex::encode(std::span(digest).first(16)));
}

TEST(FirmwareIdentity, HeaderRefusalsPassThrough) {
  auto image = image_with_version(1, 0, 0, 0);
  struct Case {
    const char* why;
    zv::core::Bytes bytes;
    std::string error;
  };
  auto wrong_magic = image;
  wrong_magic[0] ^= 0xff;
  auto load_address = image;
  load_address[4] = 1;
  const std::vector<Case> cases = {
      {"short", zv::core::Bytes(image.begin(), image.begin() + 31), "Invalid image (too short)"},
      {"magic", wrong_magic, "Invalid image (wrong magic bytes)"},
      {"load address", load_address, "Invalid image (wrong load address)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = ondrel::firmware_identity_of_image(c.bytes);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
}

TEST(FirmwareIdentity, FileNamesDecideImageOrPackage) {
  zv::testkit::TempHome home;
  const auto image = image_with_version(1, 2, 3, 4);
  const auto write = [&](const std::string& name) {
    const auto path = (home.path() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    return path;
  };
  auto plain = ondrel::read_firmware_identity(write("app.bin"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->target_version, "1.2.3+4");

  // Named as a package, the raw image is read as a zip and refused.
  auto named_zip = ondrel::read_firmware_identity(write("FIRMWARE.ZIP"));
  EXPECT_FALSE(named_zip);

  auto missing = ondrel::read_firmware_identity((home.path() / "absent.bin").string());
  EXPECT_FALSE(missing);
}

}  // namespace firmware_identity_test
