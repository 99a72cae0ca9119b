// Firmware files and packages: which file is a package, which entry is the image, and what a
// package that inflates beyond any image does.
#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <zv/ble/dfu.hpp>
#include <zv/ble/storage/ble_log.hpp>
#include <zv/testkit/temp_home.hpp>

namespace dfu_package_test {

namespace dfu = zv::ble::dfu;
namespace fs = std::filesystem;
using zv::core::Bytes;

namespace {

// Every test of this program runs with a home folder of its own, so nothing reaches the real
// BLE event log.
const auto& home = zv::testkit::test_home();

struct Entry {
  std::string name;
  Bytes data;
};

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A package made with the zip library, entries in the order given.
Bytes make_zip(const std::vector<Entry>& entries) {
  const fs::path p = home.path() / "made.zip";
  int err = 0;
  zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open");
  for (const auto& e : entries) {
    zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    if (!s || zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_file_add");
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
  return read_file(p);
}

// Marks every entry with a compression method no reader knows, in the local and the central
// headers, so that opening any entry fails.
void set_unknown_method(Bytes& zip) {
  for (std::size_t i = 0; i + 12 <= zip.size(); ++i) {
    if (zip[i] != 0x50 || zip[i + 1] != 0x4b) continue;
    if (zip[i + 2] == 0x03 && zip[i + 3] == 0x04) zip[i + 8] = 0x77;   // local header
    if (zip[i + 2] == 0x01 && zip[i + 3] == 0x02) zip[i + 10] = 0x77;  // central directory
  }
}

}  // namespace

TEST(FirmwarePackage, WhichFileIsAPackage) {
  const Bytes image{1, 2, 3, 4};
  const Bytes package = make_zip({{"app_update.bin", image}});
  struct Case {
    const char* name;
    bool is_package;
  };
  const Case cases[] = {
      {"FIRMWARE.ZIP", true}, {"fw.Zip", true}, {"fw.zip.bin", false}, {"zip", false}, {".zip", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = home.path() / c.name;
    write_file(p, package);
    auto r = dfu::load_image(p.string());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, c.is_package ? image : package);
  }
  auto missing = dfu::load_image((home.path() / "none.bin").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, zv::ble::BleError::Kind::Io);
  // A file past the largest firmware file is refused before it is read; a device without end is
  // no file at all.
  const auto huge = home.path() / "huge.bin";
  std::filesystem::resize_file((std::ofstream(huge), huge), std::uintmax_t{18} << 20);
  auto large = dfu::load_image(huge.string());
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message(), "io: " + huge.string() + " is larger than 17 MiB");
  std::filesystem::remove(huge);
  auto endless = dfu::load_image("/dev/zero");
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().message(), "io: cannot read /dev/zero: a character device, not a regular file");
}

TEST(FirmwarePackage, PicksTheImageEntry) {
  const Bytes a{0xA}, b{0xB}, c{0xC};
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    Bytes image;
  };
  const Case cases[] = {
      {"the first known name wins over the order of entries", {{"slot0.bin", a}, {"app_update.bin", b}}, b},
      {"zephyr.signed.bin before slot0.bin", {{"slot0.bin", a}, {"zephyr.signed.bin", c}}, c},
      {"known names match exactly", {{"App_Update.bin", a}, {"slot0.bin", b}}, b},
      {"else the first .bin entry, opened by its stored name", {{"readme.txt", a}, {"out/FW.BIN", c}}, c},
      {"an empty image entry is still the image", {{"app_update.bin", {}}}, {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.what);
    auto r = dfu::extract_image_from_zip(make_zip(t.entries));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, t.image);
  }
}

// libzip is opened by the first package read; without it a package is refused with the reason.
// Checked in a fresh process (a re-executed copy of this program), where libzip has not been
// opened yet.
TEST(FirmwarePackage, WithoutLibzipAPackageIsRefusedWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("ZENTRAVOKE_UNLOADABLE_LIBRARIES", "libzip", 1);
        auto r = dfu::extract_image_from_zip(Bytes{'P', 'K', 3, 4});
        if (r) std::exit(0);
        std::fprintf(stderr, "%s\n", r.error().message().c_str());
        std::exit(1);
      },
      ::testing::ExitedWithCode(1), "dfu error: read zip: cannot load libzip");
}

TEST(FirmwarePackage, Refusals) {
  {
    SCOPED_TRACE("no .bin entry");
    auto r = dfu::extract_image_from_zip(make_zip({{"readme.txt", {1}}, {"bin", {2}}, {"fw.bin.txt", {3}}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "dfu error: No .bin entry found in zip");
  }
  {
    SCOPED_TRACE("bytes that are no zip archive");
    auto r = dfu::extract_image_from_zip(Bytes{'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("dfu error: read zip: ")) << r.error().message();
  }
  {
    SCOPED_TRACE("the only .bin entry cannot be opened");
    auto zip = make_zip({{"fw.bin", {1, 2, 3}}});
    set_unknown_method(zip);
    auto r = dfu::extract_image_from_zip(zip);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("dfu error: open fw.bin: ")) << r.error().message();
  }
  {
    SCOPED_TRACE("a known name that cannot be opened moves on to the next name");
    auto zip = make_zip({{"app_update.bin", {1}}});
    set_unknown_method(zip);
    auto r = dfu::extract_image_from_zip(zip);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("dfu error: open app_update.bin: ")) << r.error().message();
  }
}

TEST(FirmwarePackage, EntriesBeyondTheImageLimitAreRefused) {
  // A few kilobytes of package that inflate to more than any image: refused, not read whole.
  const Bytes zeros(dfu::max_image_bytes + 1, 0);
  const auto zip = make_zip({{"app_update.bin", zeros}});
  EXPECT_LT(zip.size(), 100'000u);
  auto r = dfu::extract_image_from_zip(zip);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "dfu error: read app_update.bin: entry larger than 16777216 bytes");

  const Bytes limit(dfu::max_image_bytes, 0);
  auto ok = dfu::extract_image_from_zip(make_zip({{"app_update.bin", limit}}));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->size(), dfu::max_image_bytes);
}

TEST(FirmwarePackage, LogGoesToTheTestsHome) {
  // The log path is fixed at its first use; in this program that is under the temporary home.
  EXPECT_EQ(zv::ble::storage::ble_log::log_settings(), home.path() / ".zentravoke" / "ble.log");
}

}  // namespace dfu_package_test
