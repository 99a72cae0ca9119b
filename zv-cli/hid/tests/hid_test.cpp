#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/hid/family.hpp>

namespace hid_test {

namespace {

TEST(HidPlaceholder, NamesAndStatuses) {
  namespace hid = zv::cli::commands::hid;
  EXPECT_EQ(hid::parse_modifier_mask("Ctrl+Shift"), 0x03);
  EXPECT_EQ(hid::parse_modifier_mask("ctrl++shift"), 0x03);
  EXPECT_EQ(hid::parse_modifier_mask(" shift + ctrl "), 0x03);
  EXPECT_EQ(hid::parse_modifier_mask("cmd + alt"), 0x0C);
  EXPECT_EQ(hid::parse_modifier_mask("capslock"), 0);
  EXPECT_EQ(hid::parse_modifier_mask(std::nullopt), 0);
  for (const char* ok : {"W", "Enter", "ESC", "Backspace", "7"}) EXPECT_TRUE(hid::is_valid_key_name(ok)) << ok;
  for (const char* bad : {"F1", "", " a"}) EXPECT_FALSE(hid::is_valid_key_name(bad)) << bad;

  asio::io_context io;
  const zv::cli::app::Context ctx(io.get_executor(), false);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(hid::run_keyboard(hid::Keyboard{" a"}, ctx), 1);
  EXPECT_EQ(hid::run_mouse(hid::Mouse{.button = "MIDDLE"}, ctx), 1);
  const auto o = ::testing::internal::GetCapturedStdout();
  const auto e = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(e, "\x1b[31munknown key name: ' a'. Use a-z, 0-9, return, space, tab, escape, up, down, left, right\x1b[39m\n");
  EXPECT_EQ(o, "\x1b[33mVirtual HID mouse not yet integrated on this platform.\x1b[39m\n");
}

}  // namespace

}  // namespace hid_test
