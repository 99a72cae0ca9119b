#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <zv/ble/storage/ble_log.hpp>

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
  const zv::core::Bytes req{0x01, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
  const zv::core::Bytes ack{0x81, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(l::masked_frame_hex(l::BleLogCategory::Info, req), "0108****************");
  EXPECT_EQ(l::masked_frame_hex(l::BleLogCategory::Info, ack), "810900****************");
  EXPECT_EQ(l::masked_frame_hex(l::BleLogCategory::Info, zv::core::Bytes{0x0A, 0xFF}), "0aff");
  EXPECT_EQ(l::masked_frame_hex(l::BleLogCategory::Hid, zv::core::Bytes{}), "");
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
