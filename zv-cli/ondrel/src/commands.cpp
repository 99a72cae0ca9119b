// The `ondrel` subcommands over the vendor channel: listing and inspection, capture, status,
// control signals, reboot, device-type switch, pairing, session key, role, unpair, DFU prepare.
#include <chrono>

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ondrel/jc2.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/device_ondrel/usb_jc2.hpp>

#include "limits.hpp"

namespace zv::cli::commands::ondrel {

namespace out = zv::cli::output;
namespace ou = zv::protocol::ondrel_usb;
namespace uc = zv::device_ondrel::usb_control;
namespace ue = zv::usb::usb_enumerator;
using namespace std::chrono_literals;
using ou::UsbMessageKind;

// Implemented in dfu_cmd.cpp: the upload to an adapter whose id is resolved.
asio::awaitable<int> upload_dfu(platform::usb::Backend& host, const Dfu& a);

namespace {

constexpr auto probe_limit = 2s;

std::string lower_hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (auto x : b) s += fmt::format("{:02x}", x);
  return s;
}

void print_error_json(const std::string& message) {
  out::print_json_value(nlohmann::json{{"message", message}, {"result", "error"}});
}

// The Joy-Con 2 links of the adapter (left, right) from its Joy-Con 2 status; nothing when the
// query fails in any way, which the callers show as "-".
asio::awaitable<std::optional<std::pair<bool, bool>>> query_jc2_links(uc::UsbControlClient& client,
                                                                      std::chrono::seconds limit) {
  auto s = co_await uc::query_jc2_status(client, limit);
  if (!s) co_return std::nullopt;
  co_return std::pair{s->left_connected, s->right_connected};
}

std::string links_label(const std::optional<std::pair<bool, bool>>& links) {
  if (!links) return "-";
  return jc2_connection_label(links->first ? LinkState::Connected : LinkState::NotConnected, links->second);
}

}  // namespace

asio::awaitable<int> run_list(platform::usb::Backend& host) {
  out::print_cyan("Scanning USB for Ondrel devices...");
  auto listed = co_await ue::list_ondrel_devices(host);
  if (!listed) {
    out::print_error("USB scan failed: " + listed.error().message());
    co_return 1;
  }
  if (listed->empty() && !out::json_mode()) {
    out::print_yellow("No Ondrel devices found.");
    out::print_dim("Make sure the Ondrel is connected via USB.");
    co_return 0;
  }
  std::vector<out::Row> rows;
  nlohmann::json json = nlohmann::json::array();
  for (const auto& d : *listed) {
    std::string firmware = "-", jc2 = "-";
    auto opened = co_await open_control_client(host, d.id_text());
    if (opened) {
      auto s = co_await uc::transact(*opened->client, probe_limit);
      auto links = co_await query_jc2_links(*opened->client, probe_limit);
      co_await opened->channel->close();
      if (s) {
        firmware = s->firmware_version;
        jc2 = links_label(links);
      }
    }
    const auto mode = std::string(device_mode_label(d.vendor_id, d.product_id));
    const auto ids = fmt::format("{:04x}:{:04x}", d.vendor_id, d.product_id);
    rows.push_back({d.id_text(), mode, ids, firmware, jc2});
    json.push_back(
        {{"id", d.id_text()}, {"mode", mode}, {"vid_pid", ids}, {"firmware", firmware}, {"jc2_status", jc2}});
  }
  if (out::json_mode())
    out::print_json_value(json);
  else
    out::print_table({"ID", "Mode", "VID:PID", "Firmware", "JC2 Status"}, rows);
  co_return 0;
}

namespace {

asio::awaitable<std::expected<ue::OndrelUsbDevice, int>> found_device(platform::usb::Backend& host,
                                                                      const std::optional<std::string>& given,
                                                                      bool hint) {
  auto id = co_await resolve_device_id(host, given);
  if (!id) co_return std::unexpected(id.error());
  auto listed = co_await ue::list_ondrel_devices(host);
  if (!listed) {
    out::print_error("USB scan failed: " + listed.error().message());
    co_return std::unexpected(1);
  }
  for (const auto& d : *listed)
    if (d.id_text() == *id || d.serial_number == *id || d.bus_id == *id) co_return d;
  out::print_error("Ondrel not found: " + *id);
  if (hint) out::print_dim("Run 'zentravoke ondrel list' to see connected devices.");
  co_return std::unexpected(1);
}

}  // namespace

asio::awaitable<int> run_info(platform::usb::Backend& host, const Info& a) {
  auto d = co_await found_device(host, a.id, true);
  if (!d) co_return d.error();
  out::print_cyan("Ondrel: " + d->id_text());
  out::print_dim("  Product      : " + d->product.value_or("-"));
  out::print_dim("  Manufacturer : " + d->manufacturer.value_or("-"));
  out::print_dim(fmt::format("  VID:PID      : {:04x}:{:04x}", d->vendor_id, d->product_id));
  out::print_dim("  Serial       : " + d->serial_number.value_or("-"));
  out::print_dim(fmt::format("  Mode         : {}", device_mode_label(d->vendor_id, d->product_id)));
  out::print_dim("  Bus ID       : " + d->bus_id);
  co_return 0;
}

asio::awaitable<int> run_health(platform::usb::Backend& host, const Health& a) {
  auto d = co_await found_device(host, a.id, false);
  if (!d) co_return d.error();
  out::print_cyan(fmt::format("Ondrel health ({}): {}", a.follow ? "follow" : "snapshot", d->id_text()));
  out::print_green("USB connection: OK");
  out::print_dim(fmt::format("  Mode       : {}", device_mode_label(d->vendor_id, d->product_id)));
  out::print_dim(fmt::format("  VID:PID    : {:04x}:{:04x}", d->vendor_id, d->product_id));
  out::print_dim("  Bus        : " + d->bus_id);
  out::print_dim("  bcdDevice  : " + d->release_text());
  if (!d->interfaces.empty()) out::print_dim("  Interfaces :");
  for (const auto& i : d->interfaces)
    out::print_dim(fmt::format("    [{:02}] class={:#04x} ({}) subclass={:#04x} protocol={:#04x}", i.number,
                               i.class_code, ue::interface_class_name(i.class_code), i.subclass, i.protocol));
  // Only the USB descriptors were read: say so, so "OK" is not taken for the adapter's own state.
  out::print_dim("  Checked    : USB enumeration and descriptors (the adapter itself was not queried)");
  if (a.follow) out::print_yellow("Follow mode requires daemon (not yet integrated).");
  co_return 0;
}

asio::awaitable<int> run_log(platform::usb::Backend& host, const Log& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  out::print_cyan(fmt::format("Ondrel log ({}): {}", a.follow ? "follow" : "snapshot", *id));
  out::print_yellow("CDC log channel requires BLE connection (not yet integrated).");
  co_return 1;
}

asio::awaitable<int> run_firmware(platform::usb::Backend& host, const Firmware& a) {
  auto d = co_await found_device(host, a.id, false);
  if (!d) co_return d.error();
  out::print_cyan("Ondrel firmware info: " + d->id_text());
  out::print_dim("  Serial     : " + d->serial_number.value_or("-"));
  out::print_dim(fmt::format("  Mode       : {}", device_mode_label(d->vendor_id, d->product_id)));
  out::print_dim("  bcdDevice  : " + d->release_text());
  out::print_dim("  App version: (connect via BLE to read app firmware version)");
  co_return 0;
}

asio::awaitable<int> run_capture(platform::usb::Backend& host, const Capture& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  auto opened = co_await open_control_client(host, *id);
  if (!opened) co_return opened.error();
  auto rx = opened->channel->subscribe();
  out::print_cyan("Capturing report echoes via ZVOU bulk channel (firmware v0.9.2+)");
  out::print_dim(fmt::format("Format: {} | Count: {} | Timeout: {}", a.format,
                             a.count ? std::to_string(a.count) : "unlimited",
                             a.timeout ? std::to_string(a.timeout) + "s" : "none"));
  out::print_dim("Send control signals from another terminal to see echoed reports.");
  out::print_dim("Press Ctrl+C to stop.\n");
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = a.timeout ? core::saturating_deadline(std::chrono::seconds(a.timeout))
                                  : std::chrono::steady_clock::time_point::max();
  std::uint64_t n = 0;
  std::string ended = "count";
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    if (a.count != 0 && n >= a.count) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      out::print_dim("\nTimeout reached.");
      ended = "timeout";
      break;
    }
    auto waited = co_await (core::timeout_or_none(rx.recv(), deadline - now) || core::ctrl_c());
    if (waited.index() == 1) {
      ended = "interrupt";
      break;
    }
    auto& item = std::get<0>(waited);
    if (!item) {
      out::print_dim("\nTimeout reached.");
      ended = "timeout";
      break;
    }
    if (!*item) {
      ended = "closed";
      break;
    }
    auto f = ou::decode_frame(*(*item)->data);
    if (!f || f->kind != UsbMessageKind::ReportEcho) continue;
    auto echo = ou::parse_report_echo_payload(f->payload);
    if (!echo) continue;
    ++n;
    const auto el = std::chrono::steady_clock::now() - start;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(el);
    const auto nanos =
        static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(el - secs).count());
    if (a.format == "json") {
      out::print_json_line(nlohmann::json{{"seq", n},
                                          {"elapsed_s", std::chrono::duration<double>(el).count()},
                                          {"signal_type", echo->signal_type},
                                          {"report_hex", lower_hex(echo->report)}});
    } else if (a.format == "hex") {
      out::write_line_stdout(lower_hex(echo->report));
    } else {
      print_report_line(n, static_cast<std::uint64_t>(secs.count()), nanos, echo->report);
    }
  }
  co_await opened->channel->close();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (out::json_mode() && n == 0) {
    // The one fixed answer for a capture that saw nothing, whatever ended it.
    out::print_json_value(nlohmann::json{{"captured", 0}, {"timeout", true}});
  } else if (out::json_mode()) {
    // What ended the capture, so a script can tell a reached count from a closed channel.
    out::print_json_value(nlohmann::json{{"captured", n}, {"ended", ended}, {"timeout", ended == "timeout"}});
  } else {
    out::print_cyan(fmt::format("\nCaptured {} report echoes in {:.2f}s.", n, took));
  }
  co_return 0;
}

namespace {

// `status` and `capabilities`: one status query, shown whole or only its capabilities.
asio::awaitable<int> query_status(platform::usb::Backend& host, const std::optional<std::string>& given,
                                  bool capabilities_only) {
  auto id = co_await resolve_device_id(host, given);
  if (!id) co_return id.error();
  auto opened = co_await open_control_client(host, *id);
  if (!opened) co_return opened.error();
  auto s = co_await uc::transact(*opened->client, control_limit);
  if (!s) {
    out::print_error((capabilities_only ? "Capabilities query failed: " : "Status query failed: ") +
                     s.error().message());
    co_await opened->channel->close();
    co_return 4;
  }
  const auto& c = s->capabilities;
  if (capabilities_only) {
    if (out::json_mode()) {
      out::write_json_stdout(serialize_capabilities(c));
    } else {
      auto yes = [](bool b) { return b ? "supported" : "not supported"; };
      out::print_cyan("Ondrel Capabilities:");
      out::print_dim(fmt::format("  Protocol Version : {}-{}", c.min_protocol_version, c.max_protocol_version));
      out::print_dim(fmt::format("  Max Frame Size   : {} bytes", c.max_frame_size));
      out::print_dim(fmt::format("  KBM (keyboard)   : {}", yes(c.supports_kbm)));
      out::print_dim(fmt::format("  KBM (mouse)      : {}", yes(c.supports_kbm)));
      out::print_dim(fmt::format("  NSPro            : {}", yes(c.supports_nspro)));
      out::print_dim(fmt::format("  Xbox360          : {}", yes(c.supports_xbox360)));
      out::print_dim(fmt::format("  Interrupt Events : {}", yes(c.supports_interrupt_events)));
      out::print_dim(fmt::format("  Log Ring Capacity: {} entries", c.log_ring_capacity));
    }
    co_await opened->channel->close();
    co_return 0;
  }
  auto links = co_await query_jc2_links(*opened->client, probe_limit);
  if (links) s->jc2_connected_count = static_cast<std::uint16_t>(links->first + links->second);
  if (out::json_mode()) {
    out::write_json_stdout(serialize_status(*s));
  } else {
    out::print_cyan("Ondrel Status: " + s->device_id);
    out::print_dim(fmt::format("  Device Type      : {}", ou::name(s->device_type)));
    out::print_dim("  Firmware Version : " + s->firmware_version);
    out::print_dim("  Firmware Hash    : " + s->firmware_hash.value_or("-"));
    out::print_dim(fmt::format("  BLE State        : {}", ou::name(s->ble_state)));
    out::print_dim("  JC2 Status       : " + links_label(links));
    out::print_dim(fmt::format("  Uptime           : {}s", s->uptime_secs));
    out::print_dim(fmt::format("  Protocol Version : {}-{}", c.min_protocol_version, c.max_protocol_version));
    out::print_dim(fmt::format("  Max Frame Size   : {} bytes", c.max_frame_size));
    out::print_dim(fmt::format("  Supports KBM     : {}", c.supports_kbm));
    out::print_dim(fmt::format("  Supports NSPro   : {}", c.supports_nspro));
    out::print_dim(fmt::format("  Supports Xbox360 : {}", c.supports_xbox360));
    out::print_dim(fmt::format("  Log Ring Cap     : {}", c.log_ring_capacity));
    out::print_dim(fmt::format("  Recent Logs      : {}", s->recent_log_count));
  }
  co_await opened->channel->close();
  co_return 0;
}

}  // namespace

asio::awaitable<int> run_status(platform::usb::Backend& host, const Status& a) {
  co_return co_await query_status(host, a.id, false);
}

asio::awaitable<int> run_capabilities(platform::usb::Backend& host, const Capabilities& a) {
  co_return co_await query_status(host, a.id, true);
}

namespace {

std::optional<std::uint8_t> signal_type_byte(std::string_view t) {
  if (t == "kbm-keyboard") return 0;
  if (t == "kbm-mouse") return 1;
  if (t == "nspro") return 2;
  if (t == "xbox360") return 3;
  return std::nullopt;
}

std::string strip_0x(std::string_view s) {
  while (s.starts_with("0x")) s.remove_prefix(2);
  return std::string(s);
}

}  // namespace

asio::awaitable<int> run_send(platform::usb::Backend& host, const Send& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  auto report = decode_hex(strip_0x(a.data));
  if (!report) {
    out::print_error("Invalid hex data: " + report.error());
    co_return 1;
  }
  const auto type = signal_type_byte(a.signal_type);
  if (!type) {
    out::print_error("Unknown signal type: " + a.signal_type);
    for (const char* l :
         {"Valid types: kbm-keyboard, kbm-mouse, nspro, xbox360",
          "  kbm-keyboard : 8 bytes  — [modifier][0x00][key1..key6]",
          "  kbm-mouse    : 4 bytes  — [buttons][dx i8][dy i8][wheel i8]",
          "  nspro        : 8 bytes  — Switch Pro HID report",
          "  xbox360      : 20 bytes — [0x00][0x14][buttons u16 LE][lt][rt][lx i16 LE][ly i16 LE][rx i16 LE][ry i16 "
          "LE][0x00 x6]",
          "                 buttons: 0x1000=A 0x2000=B 0x4000=X 0x8000=Y 0x0100=LB 0x0200=RB 0x0400=Guide",
          "                          0x0001=DUp 0x0002=DDown 0x0004=DLeft 0x0008=DRight 0x0010=Start 0x0020=Back",
          "                 requires firmware v0.10.3+"})
      out::print_dim(l);
    co_return 1;
  }
  auto opened = co_await open_control_client(host, *id);
  if (!opened) co_return opened.error();
  auto r = co_await uc::send_control_signal(*opened->client, *type, *report, control_limit);
  if (r) {
    const auto hex = lower_hex(r->echo.report);
    if (out::json_mode())
      out::print_json_value(nlohmann::json{
          {"accepted_kind", ou::name(r->accepted)},
          {"echo", {{"report_hex", hex}, {"report_len", r->echo.report.size()}, {"signal_type", r->echo.signal_type}}},
          {"result", "ack"}});
    else
      out::print_green(fmt::format("Ack received (accepted: {}) | Echo: {} bytes [{}]", ou::name(r->accepted),
                                   r->echo.report.size(), hex));
  } else if (out::json_mode()) {
    print_error_json(r.error().message());
  } else {
    out::print_error("Control signal failed: " + r.error().message());
  }
  co_await opened->channel->close();
  co_return r ? 0 : 4;
}

namespace {

// One acknowledged request and its printing; `ok` prints the success.
asio::awaitable<int> acknowledged_command(platform::usb::Backend& host, const std::string& id, UsbMessageKind kind,
                                          std::vector<std::uint8_t> payload, const std::string& failure,
                                          const std::function<void()>& ok) {
  auto opened = co_await open_control_client(host, id);
  if (!opened) co_return opened.error();
  auto r = co_await uc::acknowledged(*opened->client, kind, std::move(payload), control_limit);
  if (r)
    ok();
  else if (out::json_mode())
    print_error_json(r.error().message());
  else
    out::print_error(failure + r.error().message());
  co_await opened->channel->close();
  co_return r ? 0 : 4;
}

bool asks(bool yes) { return !yes && !out::json_mode(); }

}  // namespace

asio::awaitable<int> run_reboot(platform::usb::Backend& host, const Reboot& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  if (asks(a.yes)) {
    out::print_yellow(fmt::format("This will reboot the Ondrel device{}.",
                                  a.delay == 0 ? std::string(" immediately") : fmt::format(" in {} seconds", a.delay)));
    out::print_dim("The device will disconnect and re-enumerate on the USB bus.");
    if (!confirm_continue()) co_return 0;
  }
  const auto delay = a.delay;
  const std::function<void()> ok = [delay] {
    if (out::json_mode()) {
      out::print_json_value(nlohmann::json{{"delay_secs", delay}, {"result", "ok"}});
      return;
    }
    out::print_green(
        fmt::format("Reboot command accepted.{}", delay == 0 ? std::string(" Device is rebooting now.")
                                                             : fmt::format(" Device will reboot in {}s.", delay)));
    out::print_dim("The USB device will re-enumerate. Use 'zentravoke ondrel list' to verify.");
  };
  co_return co_await acknowledged_command(host, *id, UsbMessageKind::Reboot, ou::encode_byte_payload(delay),
                                          "Reboot failed: ", ok);
}

asio::awaitable<int> run_switch(platform::usb::Backend& host, const Switch& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  std::optional<ou::AdapterDeviceType> type;
  if (a.device_type == "kbm") type = ou::AdapterDeviceType::Kbm;
  if (a.device_type == "nspro") type = ou::AdapterDeviceType::NsPro;
  if (a.device_type == "xbox360") type = ou::AdapterDeviceType::Xbox360;
  if (!type) {
    out::print_error("Unknown device type: " + a.device_type);
    out::print_dim("Valid types: kbm, nspro, xbox360");
    co_return 1;
  }
  if (asks(a.yes)) {
    out::print_yellow("This will switch the Ondrel to '" + a.device_type + "' mode and reboot the device.");
    if (!confirm_continue()) co_return 0;
  }
  const auto text = a.device_type;
  const std::function<void()> ok = [text] {
    if (out::json_mode()) {
      out::print_json_value(nlohmann::json{{"device_type", text}, {"result", "ack"}});
      return;
    }
    out::print_green("Device type switch to '" + text + "' accepted.");
    out::print_dim("The device will reboot to apply the new mode.");
  };
  co_return co_await acknowledged_command(host, *id, UsbMessageKind::DeviceTypeSwitch,
                                          ou::encode_byte_payload(static_cast<std::uint8_t>(*type)),
                                          "Device type switch failed: ", ok);
}

asio::awaitable<int> run_pair(platform::usb::Backend& host, const Pair& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  const auto text = strip_0x(a.session_key);
  if (text.size() != 16) {
    out::print_error("Session key must be exactly 16 hex characters (8 bytes).");
    co_return 1;
  }
  auto bytes = decode_hex(text);
  if (!bytes) {
    out::print_error("Invalid hex session key: " + bytes.error());
    co_return 1;
  }
  std::uint64_t key = 0;
  for (int i = 7; i >= 0; --i) key = key << 8 | (*bytes)[static_cast<std::size_t>(i)];
  const std::function<void()> ok = [] {
    if (out::json_mode()) {
      out::print_json_value(nlohmann::json{{"result", "ack"}});
      return;
    }
    out::print_green("Session key written successfully.");
    out::print_dim("The Ondrel will use this key for BLE pairing.");
  };
  co_return co_await acknowledged_command(host, *id, UsbMessageKind::SessionKeyWrite,
                                          ou::encode_session_key_payload(key), "Session key write failed: ", ok);
}

asio::awaitable<int> run_session_key(platform::usb::Backend& host, const SessionKey& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  auto opened = co_await open_control_client(host, *id);
  if (!opened) co_return opened.error();
  auto r = co_await uc::read_session_key(*opened->client, control_limit);
  co_await opened->channel->close();
  if (r) {
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(*r >> (8 * i));
    const auto text = lower_hex(b);
    if (out::json_mode())
      out::print_json_value(nlohmann::json{{"session_key", text}});
    else
      out::print_cyan("Session key: " + text);
    co_return 0;
  }
  // "No session key stored" only when the adapter says so; any other refusal keeps its reason.
  const auto& e = r.error();
  const bool none = e.kind == device_ondrel::OndrelDeviceError::Kind::Rejected && e.nack_code == ou::NackCode::NotFound;
  if (none) {
    if (out::json_mode()) print_error_json("no session key stored");
    out::print_error("No session key stored on this Ondrel.");
  } else {
    if (out::json_mode()) print_error_json(e.message());
    out::print_error("Session key read failed: " + e.message());
  }
  co_return 4;
}

asio::awaitable<int> run_role(platform::usb::Backend& host, const Role& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  std::optional<std::uint8_t> role;
  if (a.role == "peripheral") role = 0x01;
  if (a.role == "central") role = 0x02;
  if (!role) {
    out::print_error("Unknown role: " + a.role);
    out::print_dim("Valid roles: peripheral, central");
    co_return 1;
  }
  const auto text = a.role;
  const std::function<void()> ok = [text] {
    if (out::json_mode()) {
      out::print_json_value(nlohmann::json{{"result", "ack"}, {"role", text}});
      return;
    }
    out::print_green("Role switch to '" + text + "' accepted.");
    out::print_dim("The device will reboot to apply the new BLE role.");
  };
  co_return co_await acknowledged_command(host, *id, UsbMessageKind::RoleSwitch, ou::encode_byte_payload(*role),
                                          "Role switch failed: ", ok);
}

namespace {

asio::awaitable<int> run_simple(platform::usb::Backend& host, const std::optional<std::string>& given, bool yes,
                                UsbMessageKind kind, const char* warning, const char* hint, const char* success,
                                const char* failure) {
  auto id = co_await resolve_device_id(host, given);
  if (!id) co_return id.error();
  if (asks(yes)) {
    out::print_yellow(warning);
    out::print_dim(hint);
    if (!confirm_continue()) co_return 0;
  }
  const std::string ok_text = success;
  const std::function<void()> ok = [ok_text] {
    if (out::json_mode())
      out::print_json_value(nlohmann::json{{"result", "ack"}});
    else
      out::print_green(ok_text);
  };
  const std::string fail_text = failure;
  std::vector<std::uint8_t> empty;
  co_return co_await acknowledged_command(host, *id, kind, std::move(empty), fail_text, ok);
}

}  // namespace

asio::awaitable<int> run_dfu_prepare(platform::usb::Backend& host, const DfuPrepare& a) {
  co_return co_await run_simple(host, a.id, a.yes, UsbMessageKind::DfuPrepare,
                                "This will reboot the Ondrel into BLE DFU (Peripheral) mode.",
                                "The device will disconnect and enter firmware update mode.",
                                "DFU prepare accepted. Device is rebooting into DFU mode.", "DFU prepare failed: ");
}

asio::awaitable<int> run_unpair(platform::usb::Backend& host, const Unpair& a) {
  co_return co_await run_simple(host, a.id, a.yes, UsbMessageKind::Unpair,
                                "This will clear the session key and reset the Ondrel to Peripheral mode.",
                                "The device will reboot after unpairing.",
                                "Unpair accepted. Session key cleared, device is rebooting.", "Unpair failed: ");
}

asio::awaitable<int> run_connect(platform::usb::Backend& host, const Connect& a) {
  out::print_cyan(
      fmt::format("Connecting to Ondrel: id={} transport={}", a.serial.value_or("(auto-detect)"), a.transport));
  auto listed = co_await ue::list_ondrel_devices(host);
  if (!listed) {
    out::print_error("USB scan failed: " + listed.error().message());
    co_return 1;
  }
  if (listed->empty()) {
    out::print_error("No Ondrel devices found.");
    co_return 1;
  }
  const ue::OndrelUsbDevice* d = &listed->front();
  if (a.serial) {
    d = nullptr;
    for (const auto& x : *listed)
      if (x.id_text() == *a.serial || x.serial_number == *a.serial) {
        d = &x;
        break;
      }
    if (!d) {
      out::print_error("Ondrel with id '" + *a.serial + "' not found.");
      co_return 1;
    }
  }
  out::print_green(fmt::format("Found Ondrel: {} ({})", d->id_text(), device_mode_label(d->vendor_id, d->product_id)));
  out::print_yellow("Full transport session (BLE handshake) not yet integrated.");
  out::print_dim("Use 'zentravoke ondrel info <id>' to inspect the device.");
  co_return 0;
}

asio::awaitable<int> run_disconnect(platform::usb::Backend& host, const Disconnect& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  out::print_cyan("Disconnecting Ondrel: " + *id);
  out::print_yellow("No active Ondrel sessions.");
  co_return 0;
}

asio::awaitable<int> run_dfu(platform::usb::Backend& host, const Dfu& a) {
  auto id = co_await resolve_device_id(host, a.id);
  if (!id) co_return id.error();
  Dfu resolved = a;
  resolved.id = *id;
  co_return co_await upload_dfu(host, resolved);
}

}  // namespace zv::cli::commands::ondrel
