#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <zv/ble/storage/ble_log.hpp>

namespace ble_log_test {

namespace l = zv::ble::storage::ble_log;
namespace fs = std::filesystem;

TEST(BleLog, EntryForm) {
  EXPECT_EQ(l::format_entry("t", l::BleLogLevel::Info, l::BleLogCategory::SessionKey, "a\"b\\c\nd", std::nullopt,
                            std::nullopt, std::nullopt),
            "{\"ts\":\"t\",\"level\":\"info\",\"category\":\"sessionKey\",\"summary\":\"a\\\"b\\\\c\\nd\"}\n");
  EXPECT_EQ(l::format_entry("t", l::BleLogLevel::Warn, l::BleLogCategory::Dfu, "s", std::nullopt,
                            l::BleLogFrame{l::BleLogDirection::Rx, "0aff"}, std::nullopt),
            "{\"ts\":\"t\",\"level\":\"warn\",\"category\":\"dfu\",\"summary\":\"s\",\"frame\":{\"direction\":"
            "\"rx\",\"hex\":\"0aff\"}}\n");
}

TEST(BleLog, KeyBytesAreMasked) {
  struct Case {
    std::string_view why;
    l::BleLogCategory category;
    zv::core::Bytes frame;
    std::string_view hex;
  };
  const Case cases[] = {
      {"the key written to the adapter", l::BleLogCategory::Info, {0x01, 0x08, 1, 2, 3, 4, 5, 6, 7, 8},
       "0108****************"},
      {"the key echoed by the write acknowledgement", l::BleLogCategory::Info,
       {0x81, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, "810900****************"},
      {"the key read back from the adapter", l::BleLogCategory::Info, {0x82, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8},
       "820900****************"},
      {"the key exchange logged under its own category", l::BleLogCategory::SessionKey,
       {0x82, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, "820900****************"},
      {"a frame without key material stays readable", l::BleLogCategory::Info, {0x0A, 0xFF}, "0aff"},
      {"a read request carries no key", l::BleLogCategory::Info, {0x02, 0x00}, "0200"},
      {"nothing to mask", l::BleLogCategory::Hid, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(l::masked_frame_hex(c.category, c.frame), c.hex);
  }
}

TEST(BleLog, RotationAndModes) {
  const fs::path dir = fs::temp_directory_path() / ("zv-ble-log-" + std::to_string(::getpid())) / ".zentravoke";
  fs::remove_all(dir.parent_path());
  const fs::path log = dir / "ble.log";
  l::append_line(log, "first\n");
  struct stat st{};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::resize_file(log, l::rotate_at_bytes - 1);
  l::append_line(log, "x\n");
  EXPECT_FALSE(fs::exists(dir / "ble.log.1")) << "one byte below the limit does not rotate";

  std::ofstream(dir / "ble.log.2") << "two";
  std::ofstream(dir / "ble.log.3") << "three";
  fs::resize_file(log, l::rotate_at_bytes);
  l::append_line(log, "new\n");
  EXPECT_EQ(fs::file_size(log), 4u);
  EXPECT_EQ(fs::file_size(dir / "ble.log.1"), l::rotate_at_bytes);
  std::ifstream three(dir / "ble.log.3");
  std::string s;
  three >> s;
  EXPECT_EQ(s, "two") << "a former .3 is gone, .2 moved up";
  fs::remove_all(dir.parent_path());
}

// An upload writes each request with the replies before it in one write: the lines stay together
// in one file even when the first of them fills the log up to its limit, and keep their order.
TEST(BleLog, ABatchGoesOutWholeIntoOneFile) {
  const fs::path log = l::log_settings();
  fs::create_directories(log.parent_path());
  fs::remove(log.parent_path() / "ble.log.1");
  std::ofstream(log, std::ios::trunc) << "";
  fs::resize_file(log, l::rotate_at_bytes - 1);
  const auto rx = l::hold_rx_frame(std::vector<std::uint8_t>{0x03, 0x00});
  l::LogBatch batch;
  batch.held_rx_frame(l::BleLogCategory::Dfu, rx, "smp-rx");
  batch.tx_frame(l::BleLogCategory::Dfu, std::vector<std::uint8_t>{0x02, 0x00}, "smp-tx");
  batch.write();
  EXPECT_FALSE(fs::exists(log.parent_path() / "ble.log.1")) << "the batch was split by a rotation";
  std::ifstream in(log);
  in.seekg(static_cast<std::streamoff>(l::rotate_at_bytes - 1));
  std::string first, second, more;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_NE(first.find("\"smp-rx\""), std::string::npos) << first;
  EXPECT_NE(second.find("\"smp-tx\""), std::string::npos) << second;
  EXPECT_FALSE(std::getline(in, more));

  // With the log off nothing is gathered or written.
  ::setenv("ZENTRAVOKE_BLE_LOG", "0", 1);
  batch.tx_frame(l::BleLogCategory::Dfu, std::vector<std::uint8_t>{0x02, 0x00}, "smp-tx");
  batch.write();
  ::setenv("ZENTRAVOKE_BLE_LOG", "1", 1);
  (void)l::log_settings();
  ::unsetenv("ZENTRAVOKE_BLE_LOG");
  EXPECT_EQ(fs::file_size(log), l::rotate_at_bytes - 1 + first.size() + second.size() + 2);
  fs::remove(log);
}

// A link planted where ble.log belongs, symbolic or hard (the other file's second name), is
// replaced by the log, never written through.
TEST(BleLog, APlantedLinkIsReplacedNotWrittenThrough) {
  struct Case {
    const char* why;
    void (*plant)(const fs::path& target, const fs::path& link);
  };
  const Case cases[] = {
      {"symbolic link", [](const fs::path& target, const fs::path& link) { fs::create_symlink(target, link); }},
      {"hard link", [](const fs::path& target, const fs::path& link) { fs::create_hard_link(target, link); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const fs::path root = fs::temp_directory_path() / ("zv-ble-log-link-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / ".zentravoke");
    const fs::path target = root / "authorized_keys";
    std::ofstream(target) << "ssh-ed25519 AAAA\n";
    const fs::path log = root / ".zentravoke" / "ble.log";
    c.plant(target, log);
    l::append_line(log, "{\"summary\":\"x\"}\n");
    EXPECT_FALSE(fs::is_symlink(log));
    std::ifstream kept(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "ssh-ed25519 AAAA\n");
    EXPECT_EQ(fs::hard_link_count(target), 1u);
    std::ifstream written(log);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "{\"summary\":\"x\"}\n");
    fs::remove_all(root);
  }
}

}  // namespace ble_log_test
