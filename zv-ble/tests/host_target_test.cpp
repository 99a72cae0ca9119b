#include <zv/ble/host_target.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <zv/ble/storage/bonds.hpp>

namespace host_target_test {

namespace ht = zv::ble::host_target;
namespace b = zv::ble::storage::bonds;

TEST(HostTarget, KeyTextsAndFirmwareVersions) {
  struct Case {
    const char* why;
    const char* text;
    bool ok;
  };
  const Case keys[] = {
      {"prefix and inner space are removed", "0x0102 0304 0506 0708", true},
      {"upper-case prefix", "0X0102030405060708", true},
      {"space before the prefix keeps it", " 0x0102030405060708", false},
      {"17 characters", "01020304050607080", false},
      {"not a digit", "010203040506070g", false},
      {"lower prefix goes first, so 0X0x keeps its 0x", "0X0x0102030405060708", false},
  };
  for (const auto& c : keys) {
    SCOPED_TRACE(c.why);
    auto k = ht::parse_key_hex(c.text);
    EXPECT_EQ(k.has_value(), c.ok);
    if (!k) {
      EXPECT_EQ(k.error(), "session key must be exactly 16 hex chars (8 bytes)");
    }
  }
  EXPECT_EQ(ht::parse_firmware_version("1.2"), (std::array<std::uint8_t, 3>{1, 2, 0}));
  EXPECT_EQ(ht::parse_firmware_version("1.x.3"), (std::array<std::uint8_t, 3>{1, 0, 3}));
  EXPECT_EQ(ht::parse_firmware_version("300.1.1.9"), (std::array<std::uint8_t, 3>{0, 1, 1}));
  EXPECT_TRUE(ht::same_device_id("0x0A0B0C0D0E0F1011", "0a0b0c0d0e0f1011")) << "the canonical form compares";
  EXPECT_FALSE(ht::same_device_id("abc", "ABC")) << "a text that is no key compares as it stands";
}

// The bond store of the test home with one bond, restored to what it held afterwards.
class OneBond : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = b::load_bonds();
    ASSERT_TRUE(store.has_value());
    before_ = store->file;
    b::BondEntry bond;
    bond.deviceId = "0a00ff0102030405";
    bond.sessionKey = "0011223344556677";
    bond.deviceType = 2;
    bond.imageVersion = "0.7.2";
    store->file.replace_bonds(bond);
    ASSERT_TRUE(b::save_bonds(*store).has_value());
  }
  void TearDown() override {
    auto store = b::load_bonds();
    ASSERT_TRUE(store.has_value());
    store->file = before_;
    ASSERT_TRUE(b::save_bonds(*store).has_value());
  }

 private:
  b::BondFile before_;
};

TEST_F(OneBond, ARawKeyWinsOverTheBondAndABondNeedsAnId) {
  auto raw = ht::resolve_peripheral_config({"name", "0a00ff0102030405", "0x0102030405060708"});
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_FALSE(raw->bonded);
  EXPECT_EQ(raw->session_key, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(raw->local_name, "name");

  auto bonded = ht::resolve_peripheral_config({"name", "0A00FF0102030405", std::nullopt});
  ASSERT_TRUE(bonded.has_value()) << bonded.error();
  EXPECT_TRUE(bonded->bonded);
  EXPECT_EQ(bonded->session_key, (std::array<std::uint8_t, 8>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
  EXPECT_EQ(bonded->device_mode, zv::ble::DeviceMode::NsPro);
  EXPECT_EQ(bonded->firmware_version, (std::array<std::uint8_t, 3>{0, 7, 2}));

  struct Case {
    const char* why;
    ht::HostTarget target;
    std::string error;
  };
  const Case refused[] = {
      {"neither id nor key", {"name", std::nullopt, std::nullopt}, "no device id and no session key"},
      {"an id without a bond",
       {"name", "ffffffffffffffff", std::nullopt},
       "no bond found for Device ID ffffffffffffffff. Run `zentravoke ble handshake` first."},
      {"a raw key with a bad id",
       {"name", "xyz", "0102030405060708"},
       "invalid Device ID: xyz: session key must be exactly 16 hex chars (8 bytes)"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    auto r = ht::resolve_peripheral_config(c.target);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace host_target_test
