#pragma once
// The flows of the `joycon` family, one per subcommand, and what they share.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/cli/joycon/grammar/joycon.hpp>
#include <zv/platform/hid.hpp>
#include <zv/device_joycon/discovery.hpp>
#include <zv/device_joycon/gen2.hpp>
#include <zv/device_joycon/link.hpp>

#include "lines.hpp"

namespace zv::cli::commands::joycon {

namespace dj = zv::device_joycon;
using dj::discovery::Gen2Candidate;
using dj::link::PeripheralPtr;

inline constexpr auto resolve_scan = std::chrono::seconds(10);
inline constexpr auto peripheral_wait = std::chrono::seconds(10);

using CentralPtr = std::shared_ptr<platform::ble::Central>;
using HidPtr = std::shared_ptr<platform::hid::HidBackend>;

// Each flow writes in the JSON mode of `sink`, the command's output.
int gen1_list(HidPtr hid, const app::output::Sink& sink);
asio::awaitable<int> gen1_read(JoyconReadArgs args, HidPtr hid, const app::output::Sink& sink);

asio::awaitable<int> gen2_connect(std::string id, CentralPtr central, const app::output::Sink& sink);
asio::awaitable<int> gen2_read(Gen2ReadArgs args, CentralPtr central, const app::output::Sink& sink);
asio::awaitable<int> gen2_record(Gen2RecordArgs args, CentralPtr central, const app::output::Sink& sink);

asio::awaitable<int> gen2_third_list(third::Gen2ThirdListArgs args, CentralPtr central, const app::output::Sink& sink);
asio::awaitable<int> gen2_third_connect_command(third::Gen2ThirdConnectArgs args, CentralPtr central,
                                                const app::output::Sink& sink);
asio::awaitable<int> gen2_third_read_command(third::Gen2ThirdReadArgs args, CentralPtr central,
                                             const app::output::Sink& sink);

// `joycon gen2 read` of a clone, once connected with its services discovered.
struct ThirdReadRequest {
  std::string id;
  std::uint32_t count = 0;
  std::uint64_t duration = 0;
  bool json = false;
};
asio::awaitable<int> gen2_third_read(ThirdReadRequest req, Gen2Candidate candidate, PeripheralPtr p);

// The connection of a clone as the third-party flows use it.
struct ConnectedClone {
  PeripheralPtr peripheral;
  platform::ble::Characteristic write_characteristic;
  std::vector<nlohmann::json> gatt;
  dj::link::Characteristics notify_characteristics;
  std::optional<std::string> name;
  dj::gen2::Gen2Side side = dj::gen2::Gen2Side::Left;
  dj::gen2::SideSource side_source = dj::gen2::SideSource::Fallback;
};

// Scan, classification and connection of a Joy-Con 2 by selector, with the lines of the
// `gen2` commands; the status on failure.
struct ReachedGen2 {
  Gen2Candidate candidate;
  PeripheralPtr peripheral;
};
asio::awaitable<std::expected<ReachedGen2, int>> reach_gen2(const Lines& lines, std::string_view scanning_line,
                                                            const std::string& id, CentralPtr central);
// The red line of a failed connection.
void print_connect_failure(const dj::link::ConnectFailure& f, std::string_view not_found_prefix);

// Subscribes each; a failure is a warning. The count, or 4 after the red line.
asio::awaitable<std::expected<std::size_t, int>> subscribe_notifications(const Lines& lines, PeripheralPtr p,
                                                                         dj::link::Characteristics list,
                                                                         std::string_view none_line);

// The clone behind a candidate reached by `joycon gen2 connect`, `read` or `record`: its write
// characteristic, notify/indicate characteristics and the side its name gave; the status after
// the reason (the device is then disconnected).
asio::awaitable<std::expected<ConnectedClone, int>> clone_from_candidate(bool json, const std::string& id,
                                                                         const Gen2Candidate& candidate,
                                                                         PeripheralPtr p);

// Subscriptions and the notification stream of a connected device.
struct OpenStream {
  core::ChannelReceiver<platform::ble::Notification> rx;
  std::size_t subscribed = 0;
};
// Subscribes `list` and opens the stream; the status after the reason (the device is then
// unsubscribed and disconnected).
asio::awaitable<std::expected<OpenStream, int>> open_stream(const Lines& lines, PeripheralPtr p,
                                                            dj::link::Characteristics list, std::string_view none_line);
// The notify characteristics of an original Joy-Con 2, subscribed, and their stream; the status
// after the reason.
struct NotifyStream {
  dj::link::Characteristics notify;
  OpenStream stream;
};
asio::awaitable<std::expected<NotifyStream, int>> open_notify_stream(const Lines& lines, PeripheralPtr p);
// The clone init; the status after the reason (the device is then unsubscribed and
// disconnected).
asio::awaitable<std::expected<std::vector<nlohmann::json>, int>> init_clone(const ConnectedClone& c);

// Reports a clone without its write characteristic: the error object in JSON mode, else the
// red line and the GATT table.
void require_clone_write_characteristic(bool json, const std::string& id, bool third_party,
                                        const std::vector<nlohmann::json>& gatt);
void print_gatt_table(const std::vector<nlohmann::json>& gatt);
// --side text and the advertised name.
std::pair<dj::gen2::Gen2Side, dj::gen2::SideSource> resolve_clone_side(std::string_view side,
                                                                        const std::optional<std::string>& name);
void print_candidate_table(const std::vector<Gen2Candidate>& list);
// "Classified as …" and "Connecting to …".
void print_classified(const Lines& lines, const Gen2Candidate& c);
std::string uuid_text(const core::Uuid& u);

inline constexpr std::string_view no_notify_indicate = "No notify/indicate characteristic found on this device.";
inline constexpr std::string_view no_side_hint = "Third-party Gen 2 classification did not include a side hint.";
inline constexpr std::string_view nothing_subscribed_notify = "Unable to subscribe to any notify characteristic.";
inline constexpr std::string_view nothing_subscribed_any =
    "Unable to subscribe to any notify/indicate characteristic.";

}  // namespace zv::cli::commands::joycon
