#pragma once
// `ondrel jc2`: the adapter's Joy-Con 2 mode over the USB vendor channel. Every subcommand
// picks one adapter, opens its channel, requires firmware 0.10 or newer, performs its request,
// prints text or one JSON object, closes the channel and gives the exit status: 0 success,
// 1 no adapter / old firmware / refused argument / refused request, 4 channel or other device
// failure.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/cli/grammar/device/ondrel_nested.hpp>
#include <zv/device_ondrel/error.hpp>

namespace zv::device_ondrel::usb_control {
class UsbControlClient;
}

namespace zv::cli::commands::ondrel::jc2 {

asio::awaitable<int> run(const OndrelJc2Command& command);

// Opens the adapter (`id` or the first one), checks its firmware, runs `body` on the client and
// closes the channel on every path; the status of whichever step ended the command.
using Jc2Body = std::function<asio::awaitable<int>(device_ondrel::usb_control::UsbControlClient&)>;
asio::awaitable<int> with_jc2_adapter(const std::optional<std::string>& id, const Jc2Body& body);
// The adapter's firmware version allows JC2, or the query failed; otherwise the refusal is printed.
asio::awaitable<bool> check_jc2_firmware(device_ondrel::usb_control::UsbControlClient& client);

// "major.minor[...]": major >= 1 or minor >= 10.
bool firmware_supports_jc2(std::string_view version);
// Activation target: both 0, left 1, right 2 (ASCII case ignored); or the message.
std::expected<std::uint8_t, std::string> parse_target(std::string_view text);
struct Jc2Side {
  std::string_view word;  // "left", "right", "both"
  std::uint8_t byte = 0;  // left 0, right 1, both 0xFF
};
// Disconnect side: left/l, right/r, both/all (ASCII case ignored).
std::optional<Jc2Side> parse_side(std::string_view text);

// 1 for a refusal by the adapter, 4 for any other device failure.
int device_failure_status(const device_ondrel::OndrelDeviceError& e);
// The failure as the result object (JSON) or as the red "<fail_text>" line with "{}" replaced.
int report_device_failure(const device_ondrel::OndrelDeviceError& e, bool json, std::string_view fail_text);

}  // namespace zv::cli::commands::ondrel::jc2
