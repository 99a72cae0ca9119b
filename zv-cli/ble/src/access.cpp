#include <zv/cli/ble/access.hpp>

#include <cstdio>

#include <asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble/bind.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/time.hpp>
#include <zv/platform/ble.hpp>

namespace zv::cli::commands::ble::access {
namespace central = zv::ble::central;
namespace pb = zv::platform::ble;
namespace out = zv::cli::app::output;
using link::CmdError;
using link::CmdResult;
using link::from_ble;
using link::plain;
using link::PeripheralPtr;
using nlohmann::json;

namespace {

constexpr std::uint64_t find_seconds = 10;


std::string or_dash(const std::optional<std::string>& text) { return text ? core::escape_controls(*text) : "-"; }

// The names of the GATT property flags that are set, joined by " | ".
std::string property_names(std::uint8_t flags) {
  static constexpr std::pair<std::uint8_t, std::string_view> names[] = {
      {0x01, "BROADCAST"}, {0x02, "READ"},     {0x04, "WRITE_WITHOUT_RESPONSE"},      {0x08, "WRITE"},
      {0x10, "NOTIFY"},    {0x20, "INDICATE"}, {0x40, "AUTHENTICATED_SIGNED_WRITES"}, {0x80, "EXTENDED_PROPERTIES"}};
  std::string text;
  for (auto [bit, name] : names)
    if (flags & bit) text += (text.empty() ? "" : " | ") + std::string(name);
  return text;
}

asio::awaitable<std::string> address_of(PeripheralPtr p) {
  auto props = co_await p->properties();
  auto text = props ? central::address_text(*props) : std::string();
  co_return text.empty() ? p->id() : text;
}

// Connects, discovers and finds the characteristic of the command.
struct Opened {
  PeripheralPtr peripheral;
  pb::Characteristic characteristic;
};
asio::awaitable<CmdResult<Opened>> open_characteristic(link::BackendPtr backend, app::config::ConfigStore& store,
                                                       OptText target, std::string service,
                                                       std::string characteristic) {
  auto p = co_await link::locate_target(std::move(backend), store, std::move(target), find_seconds);
  if (!p) co_return std::unexpected(p.error());
  auto connected = co_await central::connect(*p);
  if (!connected) co_return std::unexpected(from_ble(connected.error()));
  auto discovered = co_await central::discover_services(*p);
  if (!discovered) co_return std::unexpected(from_ble(discovered.error()));
  auto s = central::parse_uuid(service);
  if (!s) co_return std::unexpected(from_ble(s.error()));
  auto c = central::parse_uuid(characteristic);
  if (!c) co_return std::unexpected(from_ble(c.error()));
  auto found = central::find_characteristic(**p, *s, *c);
  if (!found) co_return std::unexpected(from_ble(found.error()));
  co_return Opened{std::move(*p), std::move(*found)};
}

json device_json(const central::DiscoveredDevice& d) {
  json by_id = json::object();
  for (const auto& [company, hex] : d.manufacturer_data_by_id) by_id[std::to_string(company)] = hex;
  json ondrel = nullptr;
  if (d.ondrel)
    ondrel = {{"bonded", d.ondrel->bonded},
              {"deviceId", d.ondrel->device_id},
              {"deviceType", d.ondrel->device_type},
              {"imageVersion", d.ondrel->image_version},
              {"legacy", d.ondrel->legacy}};
  return {{"address", d.address},
          {"connectable", d.connectable},
          {"id", d.id},
          {"manufacturer_data", d.manufacturer_data ? json(*d.manufacturer_data) : json(nullptr)},
          {"manufacturer_data_by_id", std::move(by_id)},
          {"name", d.name ? json(*d.name) : json(nullptr)},
          {"ondrel", std::move(ondrel)},
          {"rssi", d.rssi},
          {"service_uuids", d.service_uuids}};
}

// Forwards the monitored characteristic's notifications until the stream ends or the wait is
// cancelled; true when it was cancelled (Ctrl+C).
asio::awaitable<bool> forward_notifications(core::ChannelReceiver<pb::Notification> stream, core::Uuid characteristic) {
  for (;;) {
    // A Ctrl+C that came while the last notification was printed cancelled no wait.
    const bool stop = co_await core::cancellation_requested();
    if (stop) co_return true;
    auto next = co_await stream.recv();
    if (!next) co_return next.error() == core::ChannelError::cancelled;
    if (next->characteristic != characteristic) continue;
    out::write_line_stdout("[" + core::format_rfc3339_auto(core::utc_now()) + "] " + core::hex::encode(next->value));
    // Each notification shows as it comes, also when stdout is a pipe.
    std::fflush(stdout);
  }
}

}  // namespace

std::string ascii_rendering(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (auto b : bytes) text += b >= 0x20 && b <= 0x7e ? static_cast<char>(b) : '.';
  return text;
}

asio::awaitable<CmdResult<void>> scan(app::Context& ctx, ScanArgs args) {
  const bool json_out = ctx.json();
  auto adapter = co_await link::acquire_adapter(ctx.ble());
  if (!adapter) co_return std::unexpected(adapter.error());
  if (!json_out) out::info("Scanning for " + std::to_string(args.timeout) + "s...");
  const std::optional<std::chrono::nanoseconds> duration = std::chrono::seconds(args.timeout);
  auto devices = co_await central::scan(*adapter, std::nullopt, duration, !args.all, std::nullopt);
  if (!devices) co_return std::unexpected(from_ble(devices.error()));
  if (json_out) {
    json list = json::array();
    for (const auto& d : *devices) list.push_back(device_json(d));
    out::print_json_value(list);
    co_return CmdResult<void>{};
  }
  std::vector<out::Row> rows;
  for (const auto& d : *devices) {
    out::Row row{core::escape_controls(d.id), or_dash(d.name)};
    if (d.ondrel) {
      row.push_back(core::escape_controls(d.ondrel->device_id));
      row.push_back(bind::device_type_name(d.ondrel->device_type));
      row.push_back(core::escape_controls(d.ondrel->image_version));
      row.push_back(d.ondrel->bonded ? "yes" : "no");
    } else {
      row.insert(row.end(), 4, "-");
    }
    row.push_back(std::to_string(d.rssi));
    rows.push_back(std::move(row));
  }
  out::print_utf8_table({"ID", "Name", "Device ID", "Mode", "FW", "Bonded", "RSSI"}, std::move(rows));
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> info(app::Context& ctx, InfoArgs args) {
  auto p = co_await link::locate_target(ctx.ble(), ctx.config(), std::move(args.target), args.timeout);
  if (!p) co_return std::unexpected(p.error());
  auto connected = co_await central::connect(*p);
  if (!connected) co_return std::unexpected(from_ble(connected.error()));
  auto discovered = co_await central::discover_services(*p);
  if (!discovered) co_return std::unexpected(from_ble(discovered.error()));
  auto services = (*p)->services();
  std::sort(services.begin(), services.end(), [](const auto& a, const auto& b) { return a.uuid < b.uuid; });
  std::vector<out::Row> rows;
  for (auto& s : services) {
    std::sort(s.characteristics.begin(), s.characteristics.end(),
              [](const auto& a, const auto& b) { return a.uuid < b.uuid; });
    for (const auto& c : s.characteristics)
      rows.push_back({s.uuid.to_simple_string(), c.uuid.to_simple_string(), property_names(c.properties)});
  }
  out::print_utf8_table({"Service", "Characteristic", "Properties"}, std::move(rows));
  (void)co_await central::disconnect(*p);
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> connect(app::Context& ctx, IdArgs args) {
  auto p = co_await link::locate_target(ctx.ble(), ctx.config(), std::move(args.target), find_seconds);
  if (!p) co_return std::unexpected(p.error());
  auto connected = co_await central::connect(*p);
  if (!connected) co_return std::unexpected(from_ble(connected.error()));
  auto address = co_await address_of(*p);
  out::success("Connected to " + address);
  (void)co_await central::disconnect(*p);
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> disconnect(app::Context& ctx, IdArgs args) {
  auto p = co_await link::locate_target(ctx.ble(), ctx.config(), std::move(args.target), find_seconds);
  if (!p) co_return std::unexpected(p.error());
  // The link the user names, whoever holds it: a link another run left behind is ended too.
  (void)co_await central::drop_link(*p);
  auto address = co_await address_of(*p);
  out::success("disconnected " + address);
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> read(app::Context& ctx, ReadArgs args) {
  auto opened = co_await open_characteristic(ctx.ble(), ctx.config(), std::move(args.target), args.service, args.char_);
  if (!opened) co_return std::unexpected(opened.error());
  auto value = co_await central::read_characteristic(opened->peripheral, opened->characteristic);
  if (!value) co_return std::unexpected(from_ble(value.error()));
  const std::vector<std::uint8_t> bytes(value->begin(), value->end());
  auto hex = core::hex::encode(bytes);
  auto ascii = ascii_rendering(bytes);
  if (ctx.json()) {
    out::print_json_value(json{{"ascii", ascii}, {"hex", hex}});
  } else {
    out::info("hex:   " + hex);
    out::info("ascii: " + ascii);
  }
  (void)co_await central::disconnect(opened->peripheral);
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> write(app::Context& ctx, WriteArgs args) {
  auto bytes = link::parse_hex_bytes(args.hex);
  if (!bytes) co_return std::unexpected(bytes.error());
  auto opened = co_await open_characteristic(ctx.ble(), ctx.config(), std::move(args.target), args.service, args.char_);
  if (!opened) co_return std::unexpected(opened.error());
  const auto type = args.no_response ? pb::WriteType::WithoutResponse : pb::WriteType::WithResponse;
  const auto count = bytes->size();
  auto written = co_await central::write_characteristic(opened->peripheral, opened->characteristic,
                                                        core::Bytes(bytes->begin(), bytes->end()), type);
  if (!written) co_return std::unexpected(from_ble(written.error()));
  out::success("wrote " + std::to_string(count) + " bytes");
  (void)co_await central::disconnect(opened->peripheral);
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> monitor(app::Context& ctx, MonitorArgs args) {
  auto opened = co_await open_characteristic(ctx.ble(), ctx.config(), std::move(args.target), args.service, args.char_);
  if (!opened) co_return std::unexpected(opened.error());
  // The stream is taken before subscribing, so that the first notification cannot slip by.
  auto stream = co_await opened->peripheral->notifications();
  if (!stream) co_return std::unexpected(CmdError{stream.error().message(), {}});
  auto subscribed = co_await central::subscribe(opened->peripheral, opened->characteristic);
  if (!subscribed) co_return std::unexpected(from_ble(subscribed.error()));
  // Ctrl+C is taken from before the line that invites it: one that comes right after that line
  // ends the monitor as any later one does, not the whole command.
  auto ctrl_c = co_await core::LineScope::open();
  out::print_dim_str("Subscribed. Press Ctrl+C to stop.");
  std::fflush(stdout);
  auto forwarded = co_await ctrl_c.run(forward_notifications(std::move(*stream), opened->characteristic.uuid));
  const bool stopped = !forwarded || *forwarded;
  if (stopped) out::print_dim_str("stopping.");
  (void)co_await central::disconnect(opened->peripheral);
  // The stream ends by itself only when the link is gone: the device left or the stack did, and
  // a script that watches the device must learn of it.
  if (!stopped) co_return std::unexpected(plain("connection to " + opened->peripheral->id() + " lost while monitoring"));
  co_return CmdResult<void>{};
}

namespace {

void print_identity(const std::string& device_id, const std::string& version, const out::Sink& sink) {
  if (sink.json()) {
    out::print_json_value(json{{"deviceId", device_id}, {"imageVersion", version}});
    return;
  }
  out::info("Device ID:     " + core::escape_controls(device_id));
  out::info("Firmware ver:  " + core::escape_controls(version));
}

asio::awaitable<CmdResult<core::Bytes>> read_handshake_char(PeripheralPtr p, core::Uuid characteristic) {
  auto found = central::find_characteristic(*p, zv::ble::constants::handshake_service_uuid(), characteristic);
  if (!found) co_return std::unexpected(from_ble(found.error()));
  auto value = co_await central::read_characteristic(p, *found);
  if (!value) co_return std::unexpected(from_ble(value.error()));
  co_return std::move(*value);
}

}  // namespace

asio::awaitable<CmdResult<void>> legacy_read(app::Context& ctx, LegacyRead args) {
  namespace k = zv::ble::constants;
  auto p = co_await link::locate_target(ctx.ble(), ctx.config(), std::move(args.target), args.timeout);
  if (!p) co_return std::unexpected(p.error());
  auto connected = co_await central::connect(*p);
  if (!connected) co_return std::unexpected(from_ble(connected.error()));
  auto discovered = co_await central::discover_services(*p);
  if (!discovered) co_return std::unexpected(from_ble(discovered.error()));
  auto id = co_await read_handshake_char(*p, k::device_id_char_uuid());
  if (!id) co_return std::unexpected(id.error());
  auto version = co_await read_handshake_char(*p, k::firmware_version_char_uuid());
  if (!version) co_return std::unexpected(version.error());
  (void)co_await central::disconnect(*p);
  print_identity(core::hex::encode(*id), zv::ble::ondrel::parse_firmware_version(*version), ctx.out());
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> legacy_scan(app::Context& ctx, LegacyScan args) {
  auto adapter = co_await link::acquire_adapter(ctx.ble());
  if (!adapter) co_return std::unexpected(adapter.error());
  const std::optional<std::chrono::nanoseconds> duration = std::chrono::seconds(args.timeout);
  auto devices = co_await central::scan(*adapter, zv::ble::constants::handshake_service_uuid().to_simple_string(),
                                        duration, false, std::nullopt);
  if (!devices) co_return std::unexpected(from_ble(devices.error()));
  json list = json::array();
  std::vector<out::Row> rows;
  for (const auto& d : *devices) {
    if (d.name != "Tarnwise Link") continue;
    list.push_back(json{{"id", d.id}, {"name", *d.name}, {"rssi", d.rssi}});
    rows.push_back({core::escape_controls(d.id), *d.name, std::to_string(d.rssi)});
  }
  if (ctx.json())
    out::print_json_value(list);
  else out::print_utf8_table({"ID", "Name", "RSSI"}, std::move(rows));
  co_return CmdResult<void>{};
}

asio::awaitable<CmdResult<void>> device_info(app::Context& ctx, DeviceInfoArgs args) {
  auto p = co_await link::locate_target(ctx.ble(), ctx.config(), std::move(args.target), find_seconds);
  if (!p) co_return std::unexpected(p.error());
  auto connected = co_await central::connect(*p);
  if (!connected) co_return std::unexpected(from_ble(connected.error()));
  auto id = co_await zv::ble::ondrel::read_device_id(*p);
  if (!id) co_return std::unexpected(from_ble(id.error()));
  auto version = co_await zv::ble::ondrel::read_firmware_version(*p);
  if (!version) co_return std::unexpected(from_ble(version.error()));
  (void)co_await central::disconnect(*p);
  print_identity(*id, *version, ctx.out());
  co_return CmdResult<void>{};
}

}  // namespace zv::cli::commands::ble::access
