// The results of `device register`: its device-id check, its error codes for cloud failures,
// and its success lines, in text and JSON mode.

#include <zv/cli/device/family.hpp>

#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <zv/cli/testing/cloud_fixture.hpp>
#include <zv/cli/app/context.hpp>

namespace zv::cli::commands {
namespace device_results_test {

using namespace zv::cli::commands::testing;
using zv::api::client::ApiError;

class DeviceResults : public CloudCommandTest {};

TEST(DeviceId, NormalisedOrRefused) {
  EXPECT_EQ(device::normalize_device_id("  00AABBccDDeeFF11\t"), "00aabbccddeeff11");
  EXPECT_EQ(device::normalize_device_id("\u3000" "0123456789abcdef" "\u00a0"), "0123456789abcdef");
  for (const char* bad : {"0123456789abcde", "0123456789abcdef0", "0x23456789abcdef", "0123456789abcdeg", "",
                          "0123 456789abcdef"}) {
    SCOPED_TRACE(bad);
    auto r = device::normalize_device_id(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Device ID must be exactly 16 hexadecimal characters.");
  }
}

TEST_F(DeviceResults, CloudFailuresCarryTheirCodes) {
  struct Case {
    ApiError error;
    const char* code;
    std::string message;
  };
  const Case cases[] = {
      {ApiError::timeout(), "timeout", "Request timed out. Please check your network connection."},
      {ApiError::network("error sending request"), "network_error", "Network error: error sending request"},
      {ApiError::status(400, "bad"), "bad_request", "Invalid request: bad"},
      {ApiError::status(401, "x"), "session_expired", "Session expired. Please login again with 'zentravoke login'."},
      {ApiError::status(403, "denied"), "forbidden", "Device registration forbidden: denied"},
      {ApiError::status(404, "nope"), "api_error", "API error (404): nope"},
      {ApiError::status(500, ""), "api_error", "API error (500): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto text = capture([&](Context& ctx) {
      device::api_error_code(ctx.out(), c.error);
      return 0;
    });
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, red(c.message));
    auto js = capture([&](Context& ctx) {
      device::api_error_code(ctx.out(), c.error);
      return 0;
    }, true);
    EXPECT_EQ(js.err, "");
    auto v = nlohmann::json::parse(js.out);
    EXPECT_EQ(v, (nlohmann::json{{"error", c.code}, {"message", c.message}, {"ok", false}, {"role", nullptr}}));
  }
  auto with_role = capture([&](Context& ctx) {
    device::print_error_result(ctx.out(), "admin_required", "Admin role required.", "developer");
    return 0;
  }, true);
  EXPECT_EQ(with_role.out,
            "{\n  \"error\": \"admin_required\",\n  \"message\": \"Admin role required.\",\n  \"ok\": false,\n"
            "  \"role\": \"developer\"\n}\n");
}

TEST_F(DeviceResults, RegisterResult) {
  zv::api::endpoints::factory::RegisterDeviceResponse fresh{"created", true};
  zv::api::endpoints::factory::RegisterDeviceResponse old{"exists", false};
  auto o = capture([&](Context& ctx) {
    device::print_register_result(ctx.out(), "00aabbccddeeff11", fresh);
    device::print_register_result(ctx.out(), "00aabbccddeeff11", old);
    return 0;
  });
  EXPECT_EQ(o.out, green("Registered device 00aabbccddeeff11.") + cyan("Device 00aabbccddeeff11 already exists."));
  o = capture([&](Context& ctx) {
    device::print_register_result(ctx.out(), "00aabbccddeeff11", old);
    return 0;
  }, true);
  EXPECT_EQ(o.out,
            "{\n  \"device_id\": \"00aabbccddeeff11\",\n  \"message\": \"exists\",\n  \"ok\": true,\n"
            "  \"registered\": false\n}\n");
}

}  // namespace device_results_test
}  // namespace zv::cli::commands
