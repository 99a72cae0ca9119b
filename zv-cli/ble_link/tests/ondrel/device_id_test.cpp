#include <gtest/gtest.h>

#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/cli/ble_link/ondrel/device_id.hpp>

namespace device_id_test {

namespace link = zv::cli::commands::ble::link;

TEST(DeviceId, CanonicalFormIgnoresPrefixBlanksAndCase) {
  struct Case {
    const char* why;
    std::string text;
    std::string canonical_or_error;
  };
  const std::vector<Case> cases = {
      {"already canonical", "0102030405060708", "0102030405060708"},
      {"upper case", "0A0B0C0D0E0F1011", "0a0b0c0d0e0f1011"},
      {"prefix and blanks", "0x0a0b 0c0d 0e0f 1011", "0a0b0c0d0e0f1011"},
      {"too short", "0102", "invalid Device ID: 0102: session key must be exactly 16 hex chars (8 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto r = link::canonical_device_id(c.text);
    EXPECT_EQ(r ? *r : r.error(), c.canonical_or_error);
  }
}

TEST(DeviceId, BindingLookupComparesCanonicalForms) {
  std::vector<zv::api::endpoints::ondrel_binding::AccountOndrelBinding> bindings(2);
  bindings[0].device_id = "1111111111111111";
  bindings[1].device_id = "0a0b0c0d0e0f1011";
  EXPECT_EQ(link::position_by_device_id(bindings, "0X0A0B0C0D 0E0F1011"), 1u);
  EXPECT_EQ(link::position_by_device_id(bindings, "0a0b0c0d0e0f1012"), std::nullopt);
}

}  // namespace device_id_test
