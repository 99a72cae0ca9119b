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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/cli/app/rows.hpp>
#include <zv/cli/jc2/grammar/jc2_words.hpp>
#include <zv/cli/jc2/query.hpp>
#include <zv/cli/ondrel/grammar/ondrel_jc2_tree.hpp>
#include <zv/device_ondrel/error.hpp>

#include <nlohmann/json_fwd.hpp>

namespace zv::cli::app {
class Context;
}
namespace zv::cli::app::output {
class Sink;
}
namespace zv::device_ondrel::usb_control {
class UsbControlClient;
}
namespace zv::protocol::jc2 {
struct Jc2MappingV7Config;
struct ImuAimConfig;
struct ImuMouseConfig;
struct ImuGestureConfig;
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::ondrel::jc2 {

// The words below `ondrel jc2`, one row each, in the order of its help; each runs on the USB
// host of its context.
zv::cli::app::Subcommands subcommands();
// The words below `ondrel jc2 mapping`.
zv::cli::app::Subcommands mapping_subcommands();
// The words below `ondrel jc2 imu-channel`, `imu-aim` and `imu-mouse`.
zv::cli::app::Subcommands imu_channel_subcommands();
zv::cli::app::Subcommands imu_aim_subcommands();
zv::cli::app::Subcommands imu_mouse_subcommands();

// Opens the adapter (`id` or the first one) on the context's USB host, checks its firmware,
// runs `body` on the client and closes the channel on every path; the status of whichever step
// ended the command.
using Jc2Body = std::function<asio::awaitable<int>(device_ondrel::usb_control::UsbControlClient&)>;
asio::awaitable<int> with_jc2_adapter(zv::cli::app::Context& ctx, const std::optional<std::string>& id,
                                      const Jc2Body& body);
// The adapter's firmware version allows JC2, or the query failed; otherwise the refusal is printed.
asio::awaitable<bool> check_jc2_firmware(device_ondrel::usb_control::UsbControlClient& client,
                                         const zv::cli::app::output::Sink& out);
// A Joy-Con 2 command on the adapter (the operation over the client's channel), bounded by the
// control limit; its Ack must name the kind it acknowledges (the Protocol error otherwise).
asio::awaitable<device_ondrel::DeviceResult<void>> send_command(device_ondrel::usb_control::UsbControlClient& client,
                                                                protocol::jc2::Jc2SubCommand sub,
                                                                std::span<const std::uint8_t> params = {});
// JSON output: the command's own --json flag or the context's.
bool json_of(bool flag, const zv::cli::app::Context& ctx);

// A query with a record (the query rows): the sub-command on the adapter, its answer shown by
// this tree's printer in `printers`. A failure, or a payload the printer refuses, is reported as
// `printers.usb_failed` says ("JC2 {NAME} failed: {message}" when it is empty; a JSON error
// object in JSON mode), status 1 for a refusal, 4 otherwise.
asio::awaitable<int> ask_query(const Jc2DeviceArgs& link, zv::cli::app::Context& ctx, protocol::jc2::Jc2SubCommand sub,
                               const commands::jc2::Shown& printers);
template <class Record, const commands::jc2::Shown& Printers>
asio::awaitable<int> run_record(const Jc2DeviceArgs& link, zv::cli::app::Context& ctx) {
  return ask_query(link, ctx, Record::query, Printers);
}
// What runs the query rows in this tree.
struct Queries {
  template <class Record, const commands::jc2::Shown& Printers>
  static constexpr auto run = &run_record<Record, Printers>;
};
// A query both trees print alike, `Text` the record's printer.
template <class Record, std::string (*Text)(const Record&)>
inline constexpr auto run_query = Queries::run<Record, commands::jc2::shown<Record, Text>>;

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

// ---- Legacy mapping record (the mapping cache is written on every read and write) ------------
asio::awaitable<int> run_read_mapping(const Jc2DeviceArgs& a, zv::cli::app::Context& ctx);
asio::awaitable<int> run_write_mapping(const Jc2DeviceArgs& link, const commands::jc2::Jc2WriteMappingArgs& a,
                                       zv::cli::app::Context& ctx);
asio::awaitable<int> run_set_mapping(const Jc2DeviceArgs& link, const Jc2SetMappingArgs& a, zv::cli::app::Context& ctx);
// The --field assignments as one object, each value of a record field checked against that
// field's range; or the message (a usage error).
std::expected<nlohmann::json, std::string> check_mapping_fields(const std::vector<std::string>& fields);

// ---- v0.07 mapping table -----------------------------------------------------------------------
// The table as its JSON form, or the summary lines, the stick-direction entries and the JSON.
void print_mapping_v7(bool json, const protocol::jc2::Jc2MappingV7Config& table);
// {"action": label, "message", "result": "error"} or "JC2 {label} failed: {}"; the status.
int print_mapping_error(std::string_view label, const device_ondrel::OndrelDeviceError& e, bool json);
// right 0, left 1, first/first-active/first_active 2, none/off 3.
std::expected<std::uint8_t, std::string> parse_imu_priority(std::string_view text);
// Decimal, or hexadecimal after 0x/0X; one leading "+"; 32 bits.
std::expected<std::uint32_t, std::string> parse_u32_auto_radix(std::string_view text);
// 1/on/true/enable or 0/off/false/disable; "Invalid {name} action '{}'. Use one of: on, off.".
std::expected<bool, std::string> parse_switch_action(std::string_view text, std::string_view name);

// ---- Passthrough -------------------------------------------------------------------------------
asio::awaitable<int> run_passthrough(const Jc2DeviceArgs& link, const Jc2PassthroughArgs& a,
                                     zv::cli::app::Context& ctx);
// "[{:>6}] ({} bytes) HH HH ..." or {"len":n,"raw_hex":"hh..","seq":n}.
std::string format_stream_line(std::uint64_t seq, std::span<const std::uint8_t> bytes, bool json_lines);

// ---- IMU output, rumble and the IMU settings ----------------------------------------------------
asio::awaitable<int> run_imu(const Jc2DeviceArgs& link, const Jc2ImuArgs& a, zv::cli::app::Context& ctx);
asio::awaitable<int> run_rumble(const Jc2DeviceArgs& link, const commands::jc2::Jc2RumbleArgs& a,
                                zv::cli::app::Context& ctx);
// stop 0, long 1, short 3.
std::expected<std::uint8_t, std::string> parse_rumble_effect(std::string_view text);
// left 0, right 1, both 0xFF.
std::expected<std::uint8_t, std::string> parse_rumble_side(std::string_view text);
// The IMU settings records print with zv/cli/printers/jc2_imu.hpp.

// 1 for a refusal by the adapter, 4 for any other device failure.
int device_failure_status(const device_ondrel::OndrelDeviceError& e);
// The failure as the result object (JSON) or as the red "<fail_text>" line with "{}" replaced;
// `status`.
int report_failure(std::string_view message, int status, bool json, std::string_view fail_text);
// The same for a device failure, with its status.
int report_device_failure(const device_ondrel::OndrelDeviceError& e, bool json, std::string_view fail_text);

}  // namespace zv::cli::commands::ondrel::jc2
