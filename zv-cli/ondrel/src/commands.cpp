// The `ondrel` subcommands over the vendor channel: listing and inspection, capture, status,
// control signals, reboot, device-type switch, pairing, session key, role, unpair, DFU prepare.
#include <chrono>
#include <csignal>

#include <fmt/format.h>
#include <asio/experimental/awaitable_operators.hpp>
#include <nlohmann/json.hpp>

#include <zv/cli/app/confirmation.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/app/output_sink.hpp>
#include <zv/cli/ondrel/jc2.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/async.hpp>
#include <zv/core/async_signal.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>

#include "limits.hpp"

namespace zv::cli::commands::ondrel {

namespace out = zv::cli::app::output;
namespace ou = zv::protocol::ondrel_usb;
namespace uc = zv::device_ondrel::usb_control;
namespace op = zv::device_ondrel::operations;
namespace ue = zv::usb::usb_enumerator;
using namespace std::chrono_literals;
using ou::UsbMessageKind;

// Implemented in dfu_cmd.cpp: the upload to the adapter; `ask`: confirm it with the user first.
asio::awaitable<int> upload_dfu(Adapter& adapter, const Dfu& a, bool ask);

namespace {

constexpr auto probe_limit = 2s;

std::string lower_hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (auto x : b) s += fmt::format("{:02x}", x);
  return s;
}

// The Joy-Con 2 links of the adapter (left, right) from its Joy-Con 2 status; nothing when the
// query fails in any way, which the callers show as "-".
asio::awaitable<std::optional<std::pair<bool, bool>>> query_jc2_links(uc::UsbControlClient& client,
                                                                      std::chrono::seconds limit) {
  uc::UsbExchange exchange(client);
  auto s = co_await op::jc2_status(exchange, limit);
  if (!s) co_return std::nullopt;
  co_return std::pair{s->left_connected, s->right_connected};
}

std::string links_label(const std::optional<std::pair<bool, bool>>& links) {
  if (!links) return "-";
  return jc2_connection_label(links->first ? LinkState::Connected : LinkState::NotConnected, links->second);
}

}  // namespace

asio::awaitable<int> run_list(app::Context& ctx) {
  const auto& sink = ctx.out();
  sink.print_cyan("Scanning USB for Ondrel devices...");
  auto listed = co_await ue::list_ondrel_devices(*ctx.usb());
  if (!listed) {
    out::print_error("USB scan failed: " + listed.error().message());
    co_return 1;
  }
  if (listed->empty() && !sink.json()) {
    sink.print_yellow("No Ondrel devices found.");
    sink.print_dim("Make sure the Ondrel is connected via USB.");
    co_return 0;
  }
  std::vector<out::Row> rows;
  nlohmann::json json = nlohmann::json::array();
  for (const auto& d : *listed) {
    std::string firmware = "-", jc2 = "-";
    AdapterBody probe = [&](Adapter& adapter) -> asio::awaitable<int> {
      auto client = co_await adapter.client();
      if (!client) co_return client.error();
      auto s = co_await uc::transact(**client, probe_limit);
      auto links = co_await query_jc2_links(**client, probe_limit);
      if (s) {
        firmware = s->firmware_version;
        jc2 = links_label(links);
      }
      co_return 0;
    };
    const std::optional<std::string> id = d.id_text();
    (void)co_await with_adapter(ctx, id, probe);
    const auto mode = std::string(device_mode_label(d.vendor_id, d.product_id));
    const auto ids = fmt::format("{:04x}:{:04x}", d.vendor_id, d.product_id);
    rows.push_back({d.id_text(), mode, ids, firmware, jc2});
    json.push_back(
        {{"id", d.id_text()}, {"mode", mode}, {"vid_pid", ids}, {"firmware", firmware}, {"jc2_status", jc2}});
  }
  if (sink.json())
    out::print_json_value(json);
  else
    sink.print_table({"ID", "Mode", "VID:PID", "Firmware", "JC2 Status"}, rows);
  co_return 0;
}

namespace {

// The chosen adapter's USB description; or the status after "Ondrel not found: …" (and the hint
// to list the adapters, when `hint`).
asio::awaitable<std::expected<ue::OndrelUsbDevice, int>> found_device(const Adapter& adapter, bool hint) {
  auto listed = co_await ue::list_ondrel_devices(adapter.host());
  if (!listed) {
    out::print_error("USB scan failed: " + listed.error().message());
    co_return std::unexpected(1);
  }
  const auto& id = *adapter.id();
  for (const auto& d : *listed)
    if (d.id_text() == id || d.serial_number == id || d.bus_id == id) co_return d;
  out::print_error("Ondrel not found: " + id);
  if (hint) adapter.sink().print_dim("Run 'zentravoke ondrel list' to see connected devices.");
  co_return std::unexpected(1);
}

}  // namespace

asio::awaitable<int> run_info(const Info& a, app::Context& ctx) {
  AdapterBody body = [](Adapter& adapter) -> asio::awaitable<int> {
    auto d = co_await found_device(adapter, true);
    if (!d) co_return d.error();
    const auto& sink = adapter.sink();
    sink.print_cyan("Ondrel: " + zv::core::escape_controls(d->id_text()));
    sink.print_dim("  Product      : " + zv::core::escape_controls(d->product.value_or("-")));
    sink.print_dim("  Manufacturer : " + zv::core::escape_controls(d->manufacturer.value_or("-")));
    sink.print_dim(fmt::format("  VID:PID      : {:04x}:{:04x}", d->vendor_id, d->product_id));
    sink.print_dim("  Serial       : " + zv::core::escape_controls(d->serial_number.value_or("-")));
    sink.print_dim(fmt::format("  Mode         : {}", device_mode_label(d->vendor_id, d->product_id)));
    sink.print_dim("  Bus ID       : " + zv::core::escape_controls(d->bus_id));
    co_return 0;
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_health(const Health& a, app::Context& ctx) {
  AdapterBody body = [&a](Adapter& adapter) -> asio::awaitable<int> {
    auto d = co_await found_device(adapter, false);
    if (!d) co_return d.error();
    const auto& sink = adapter.sink();
    sink.print_cyan(fmt::format("Ondrel health ({}): {}", a.follow ? "follow" : "snapshot",
                                zv::core::escape_controls(d->id_text())));
    sink.print_green("USB connection: OK");
    sink.print_dim(fmt::format("  Mode       : {}", device_mode_label(d->vendor_id, d->product_id)));
    sink.print_dim(fmt::format("  VID:PID    : {:04x}:{:04x}", d->vendor_id, d->product_id));
    sink.print_dim("  Bus        : " + zv::core::escape_controls(d->bus_id));
    sink.print_dim("  bcdDevice  : " + d->release_text());
    if (!d->interfaces.empty()) sink.print_dim("  Interfaces :");
    for (const auto& i : d->interfaces)
      sink.print_dim(fmt::format("    [{:02}] class={:#04x} ({}) subclass={:#04x} protocol={:#04x}", i.number,
                                 i.class_code, ue::interface_class_name(i.class_code), i.subclass, i.protocol));
    // Only the USB descriptors were read: say so, so "OK" is not taken for the adapter's own state.
    sink.print_dim("  Checked    : USB enumeration and descriptors (the adapter itself was not queried)");
    if (a.follow) sink.print_yellow("Follow mode requires daemon (not yet integrated).");
    co_return 0;
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_log(const Log& a, app::Context& ctx) {
  AdapterBody body = [&a](Adapter& adapter) -> asio::awaitable<int> {
    const auto& sink = adapter.sink();
    sink.print_cyan(
        fmt::format("Ondrel log ({}): {}", a.follow ? "follow" : "snapshot", zv::core::escape_controls(*adapter.id())));
    sink.print_yellow("CDC log channel requires BLE connection (not yet integrated).");
    co_return 1;
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_firmware(const Firmware& a, app::Context& ctx) {
  AdapterBody body = [](Adapter& adapter) -> asio::awaitable<int> {
    auto d = co_await found_device(adapter, false);
    if (!d) co_return d.error();
    const auto& sink = adapter.sink();
    sink.print_cyan("Ondrel firmware info: " + zv::core::escape_controls(d->id_text()));
    sink.print_dim("  Serial     : " + zv::core::escape_controls(d->serial_number.value_or("-")));
    sink.print_dim(fmt::format("  Mode       : {}", device_mode_label(d->vendor_id, d->product_id)));
    sink.print_dim("  bcdDevice  : " + d->release_text());
    sink.print_dim("  App version: (connect via BLE to read app firmware version)");
    co_return 0;
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_capture(const Capture& a, app::Context& ctx) {
  AdapterBody body = [&a](Adapter& adapter) -> asio::awaitable<int> {
    auto client = co_await adapter.client();
    if (!client) co_return client.error();
    const auto& sink = adapter.sink();
    auto rx = (*client)->link().subscribe();
    sink.print_cyan("Capturing report echoes via ZVOU bulk channel (firmware v0.9.2+)");
    sink.print_dim(fmt::format("Format: {} | Count: {} | Timeout: {}", a.format,
                               a.count ? std::to_string(a.count) : "unlimited",
                               a.timeout ? std::to_string(a.timeout) + "s" : "none"));
    // Ctrl+C is taken from before the line that invites it, and for the whole capture: one that
    // comes before the first wait or between two ends the capture as any other does.
    std::vector<int> ctrl_c_only{SIGINT};
    const auto here = co_await asio::this_coro::executor;
    auto interrupt = core::SignalListener::open(here, std::move(ctrl_c_only));
    sink.print_dim("Send control signals from another terminal to see echoed reports.");
    sink.print_dim("Press Ctrl+C to stop.\n");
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
        sink.print_dim("\nTimeout reached.");
        ended = "timeout";
        break;
      }
      auto ctrl_c = interrupt ? interrupt->wait() : core::ctrl_c();
      auto waited = co_await (core::timeout_or_none(rx.recv(), deadline - now) || std::move(ctrl_c));
      if (waited.index() == 1) {
        ended = "interrupt";
        break;
      }
      auto& item = std::get<0>(waited);
      if (!item) {
        sink.print_dim("\nTimeout reached.");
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
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink.json() && n == 0) {
      // The one fixed answer for a capture that saw nothing, whatever ended it.
      out::print_json_value(nlohmann::json{{"captured", 0}, {"timeout", true}});
    } else if (sink.json()) {
      // What ended the capture, so a script can tell a reached count from a closed channel.
      out::print_json_value(nlohmann::json{{"captured", n}, {"ended", ended}, {"timeout", ended == "timeout"}});
    } else {
      sink.print_cyan(fmt::format("\nCaptured {} report echoes in {:.2f}s.", n, took));
    }
    co_return 0;
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

namespace {

// `status` and `capabilities`: one status query, shown whole or only its capabilities.
asio::awaitable<int> query_status(app::Context& ctx, const std::optional<std::string>& given, bool capabilities_only) {
  AdapterBody body = [capabilities_only](Adapter& adapter) -> asio::awaitable<int> {
    auto client = co_await adapter.client();
    if (!client) co_return client.error();
    const auto& sink = adapter.sink();
    auto s = co_await uc::transact(**client, control_limit);
    if (!s) {
      out::print_error((capabilities_only ? "Capabilities query failed: " : "Status query failed: ") +
                       s.error().message());
      co_return 4;
    }
    const auto& c = s->capabilities;
    if (capabilities_only) {
      if (sink.json()) {
        out::write_json_stdout(serialize_capabilities(c));
      } else {
        auto yes = [](bool b) { return b ? "supported" : "not supported"; };
        sink.print_cyan("Ondrel Capabilities:");
        sink.print_dim(fmt::format("  Protocol Version : {}-{}", c.min_protocol_version, c.max_protocol_version));
        sink.print_dim(fmt::format("  Max Frame Size   : {} bytes", c.max_frame_size));
        sink.print_dim(fmt::format("  KBM (keyboard)   : {}", yes(c.supports_kbm)));
        sink.print_dim(fmt::format("  KBM (mouse)      : {}", yes(c.supports_kbm)));
        sink.print_dim(fmt::format("  NSPro            : {}", yes(c.supports_nspro)));
        sink.print_dim(fmt::format("  Xbox360          : {}", yes(c.supports_xbox360)));
        sink.print_dim(fmt::format("  Interrupt Events : {}", yes(c.supports_interrupt_events)));
        sink.print_dim(fmt::format("  Log Ring Capacity: {} entries", c.log_ring_capacity));
      }
      co_return 0;
    }
    auto links = co_await query_jc2_links(**client, probe_limit);
    if (links) s->jc2_connected_count = static_cast<std::uint16_t>(links->first + links->second);
    if (sink.json()) {
      out::write_json_stdout(serialize_status(*s));
    } else {
      sink.print_cyan("Ondrel Status: " + s->device_id);
      sink.print_dim(fmt::format("  Device Type      : {}", ou::name(s->device_type)));
      sink.print_dim("  Firmware Version : " + zv::core::escape_controls(s->firmware_version));
      sink.print_dim("  Firmware Hash    : " + s->firmware_hash.value_or("-"));
      sink.print_dim(fmt::format("  BLE State        : {}", ou::name(s->ble_state)));
      sink.print_dim("  JC2 Status       : " + links_label(links));
      sink.print_dim(fmt::format("  Uptime           : {}s", s->uptime_secs));
      sink.print_dim(fmt::format("  Protocol Version : {}-{}", c.min_protocol_version, c.max_protocol_version));
      sink.print_dim(fmt::format("  Max Frame Size   : {} bytes", c.max_frame_size));
      sink.print_dim(fmt::format("  Supports KBM     : {}", c.supports_kbm));
      sink.print_dim(fmt::format("  Supports NSPro   : {}", c.supports_nspro));
      sink.print_dim(fmt::format("  Supports Xbox360 : {}", c.supports_xbox360));
      sink.print_dim(fmt::format("  Log Ring Cap     : {}", c.log_ring_capacity));
      sink.print_dim(fmt::format("  Recent Logs      : {}", s->recent_log_count));
    }
    co_return 0;
  };
  co_return co_await with_adapter(ctx, given, body);
}

}  // namespace

asio::awaitable<int> run_status(const Status& a, app::Context& ctx) {
  co_return co_await query_status(ctx, a.id, false);
}

asio::awaitable<int> run_capabilities(const Capabilities& a, app::Context& ctx) {
  co_return co_await query_status(ctx, a.id, true);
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

asio::awaitable<int> run_send(const Send& a, app::Context& ctx) {
  AdapterBody body = [&a](Adapter& adapter) -> asio::awaitable<int> {
    const auto& sink = adapter.sink();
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
        sink.print_dim(l);
      co_return 1;
    }
    auto client = co_await adapter.client();
    if (!client) co_return client.error();
    auto r = co_await uc::send_control_signal(**client, *type, *report, control_limit);
    if (r) {
      const auto hex = lower_hex(r->echo.report);
      if (sink.json())
        out::print_json_value(nlohmann::json{
            {"accepted_kind", ou::name(r->accepted)},
            {"echo",
             {{"report_hex", hex}, {"report_len", r->echo.report.size()}, {"signal_type", r->echo.signal_type}}},
            {"result", "ack"}});
      else
        sink.print_green(fmt::format("Ack received (accepted: {}) | Echo: {} bytes [{}]", ou::name(r->accepted),
                                     r->echo.report.size(), hex));
    } else if (sink.json()) {
      out::print_json_error(r.error().message());
    } else {
      out::print_error("Control signal failed: " + r.error().message());
    }
    co_return r ? 0 : 4;
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

namespace {

// One acknowledged request and its printing; `ok` prints the success.
asio::awaitable<int> acknowledged_command(Adapter& adapter, UsbMessageKind kind, std::vector<std::uint8_t> payload,
                                          const std::string& failure, const std::function<void()>& ok) {
  auto client = co_await adapter.client();
  if (!client) co_return client.error();
  auto r = co_await uc::acknowledged(**client, kind, std::move(payload), control_limit);
  if (r)
    ok();
  else if (adapter.sink().json())
    out::print_json_error(r.error().message());
  else
    out::print_error(failure + r.error().message());
  co_return r ? 0 : 4;
}

}  // namespace

asio::awaitable<int> run_reboot(const Reboot& a, app::Context& ctx) {
  const auto& sink = ctx.out();
  const auto consent = app::consent(sink, a.yes, "reboot the Ondrel");
  if (consent == app::Consent::refused) co_return 1;
  AdapterBody body = [&](Adapter& adapter) -> asio::awaitable<int> {
    if (consent == app::Consent::ask) {
      sink.print_yellow(
          fmt::format("This will reboot the Ondrel device{}.",
                      a.delay == 0 ? std::string(" immediately") : fmt::format(" in {} seconds", a.delay)));
      sink.print_dim("The device will disconnect and re-enumerate on the USB bus.");
      const bool go_on = co_await confirm_continue(sink);
      if (!go_on) co_return 0;
    }
    const auto delay = a.delay;
    const std::function<void()> ok = [&sink, delay] {
      if (sink.json()) {
        out::print_json_value(nlohmann::json{{"delay_secs", delay}, {"result", "ok"}});
        return;
      }
      sink.print_green(
          fmt::format("Reboot command accepted.{}", delay == 0 ? std::string(" Device is rebooting now.")
                                                               : fmt::format(" Device will reboot in {}s.", delay)));
      sink.print_dim("The USB device will re-enumerate. Use 'zentravoke ondrel list' to verify.");
    };
    co_return co_await acknowledged_command(adapter, UsbMessageKind::Reboot, ou::encode_byte_payload(delay),
                                            "Reboot failed: ", ok);
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_switch(const Switch& a, app::Context& ctx) {
  const auto& sink = ctx.out();
  const auto consent = app::consent(sink, a.yes, "switch the Ondrel's device type");
  if (consent == app::Consent::refused) co_return 1;
  AdapterBody body = [&](Adapter& adapter) -> asio::awaitable<int> {
    std::optional<ou::AdapterDeviceType> type;
    if (a.device_type == "kbm") type = ou::AdapterDeviceType::Kbm;
    if (a.device_type == "nspro") type = ou::AdapterDeviceType::NsPro;
    if (a.device_type == "xbox360") type = ou::AdapterDeviceType::Xbox360;
    if (!type) {
      out::print_error("Unknown device type: " + a.device_type);
      sink.print_dim("Valid types: kbm, nspro, xbox360");
      co_return 1;
    }
    if (consent == app::Consent::ask) {
      sink.print_yellow("This will switch the Ondrel to '" + a.device_type + "' mode and reboot the device.");
      const bool go_on = co_await confirm_continue(sink);
      if (!go_on) co_return 0;
    }
    const auto text = a.device_type;
    const std::function<void()> ok = [&sink, text] {
      if (sink.json()) {
        out::print_json_value(nlohmann::json{{"device_type", text}, {"result", "ack"}});
        return;
      }
      sink.print_green("Device type switch to '" + text + "' accepted.");
      sink.print_dim("The device will reboot to apply the new mode.");
    };
    co_return co_await acknowledged_command(adapter, UsbMessageKind::DeviceTypeSwitch,
                                            ou::encode_byte_payload(static_cast<std::uint8_t>(*type)),
                                            "Device type switch failed: ", ok);
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_pair(const Pair& a, app::Context& ctx) {
  AdapterBody body = [&a](Adapter& adapter) -> asio::awaitable<int> {
    const auto& sink = adapter.sink();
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
    const std::function<void()> ok = [&sink] {
      if (sink.json()) {
        out::print_json_value(nlohmann::json{{"result", "ack"}});
        return;
      }
      sink.print_green("Session key written successfully.");
      sink.print_dim("The Ondrel will use this key for BLE pairing.");
    };
    co_return co_await acknowledged_command(adapter, UsbMessageKind::SessionKeyWrite,
                                            ou::encode_session_key_payload(key), "Session key write failed: ", ok);
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_session_key(const SessionKey& a, app::Context& ctx) {
  AdapterBody body = [](Adapter& adapter) -> asio::awaitable<int> {
    auto client = co_await adapter.client();
    if (!client) co_return client.error();
    const auto& sink = adapter.sink();
    auto r = co_await uc::read_session_key(**client, control_limit);
    if (r) {
      std::uint8_t b[8];
      for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(*r >> (8 * i));
      const auto text = lower_hex(b);
      if (sink.json())
        out::print_json_value(nlohmann::json{{"session_key", text}});
      else
        sink.print_cyan("Session key: " + text);
      co_return 0;
    }
    // "No session key stored" only when the adapter says so; any other refusal keeps its reason.
    const auto& e = r.error();
    const bool none =
        e.kind == device_ondrel::OndrelDeviceError::Kind::Rejected && e.nack_code == ou::NackCode::NotFound;
    if (none) {
      if (sink.json()) out::print_json_error("no session key stored");
      out::print_error("No session key stored on this Ondrel.");
    } else {
      if (sink.json()) out::print_json_error(e.message());
      out::print_error("Session key read failed: " + e.message());
    }
    co_return 4;
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_role(const Role& a, app::Context& ctx) {
  AdapterBody body = [&a](Adapter& adapter) -> asio::awaitable<int> {
    const auto& sink = adapter.sink();
    std::optional<std::uint8_t> role;
    if (a.role == "peripheral") role = 0x01;
    if (a.role == "central") role = 0x02;
    if (!role) {
      out::print_error("Unknown role: " + a.role);
      sink.print_dim("Valid roles: peripheral, central");
      co_return 1;
    }
    const auto text = a.role;
    const std::function<void()> ok = [&sink, text] {
      if (sink.json()) {
        out::print_json_value(nlohmann::json{{"result", "ack"}, {"role", text}});
        return;
      }
      sink.print_green("Role switch to '" + text + "' accepted.");
      sink.print_dim("The device will reboot to apply the new BLE role.");
    };
    co_return co_await acknowledged_command(adapter, UsbMessageKind::RoleSwitch, ou::encode_byte_payload(*role),
                                            "Role switch failed: ", ok);
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

namespace {

asio::awaitable<int> run_simple(app::Context& ctx, const std::optional<std::string>& given, bool yes,
                                const char* action, UsbMessageKind kind, const char* warning, const char* hint,
                                const char* success, const char* failure) {
  const auto& sink = ctx.out();
  const auto consent = app::consent(sink, yes, action);
  if (consent == app::Consent::refused) co_return 1;
  AdapterBody body = [&](Adapter& adapter) -> asio::awaitable<int> {
    if (consent == app::Consent::ask) {
      sink.print_yellow(warning);
      sink.print_dim(hint);
      const bool go_on = co_await confirm_continue(sink);
      if (!go_on) co_return 0;
    }
    const std::string ok_text = success;
    const std::function<void()> ok = [&sink, ok_text] {
      if (sink.json())
        out::print_json_value(nlohmann::json{{"result", "ack"}});
      else
        sink.print_green(ok_text);
    };
    const std::string fail_text = failure;
    std::vector<std::uint8_t> empty;
    co_return co_await acknowledged_command(adapter, kind, std::move(empty), fail_text, ok);
  };
  co_return co_await with_adapter(ctx, given, body);
}

}  // namespace

asio::awaitable<int> run_dfu_prepare(const DfuPrepare& a, app::Context& ctx) {
  co_return co_await run_simple(ctx, a.id, a.yes, "reboot the Ondrel into DFU mode", UsbMessageKind::DfuPrepare,
                                "This will reboot the Ondrel into BLE DFU (Peripheral) mode.",
                                "The device will disconnect and enter firmware update mode.",
                                "DFU prepare accepted. Device is rebooting into DFU mode.", "DFU prepare failed: ");
}

asio::awaitable<int> run_unpair(const Unpair& a, app::Context& ctx) {
  co_return co_await run_simple(ctx, a.id, a.yes, "unpair the Ondrel", UsbMessageKind::Unpair,
                                "This will clear the session key and reset the Ondrel to Peripheral mode.",
                                "The device will reboot after unpairing.",
                                "Unpair accepted. Session key cleared, device is rebooting.", "Unpair failed: ");
}

// The adapter `connect` names (by id or serial) or the first one; it opens nothing.
asio::awaitable<int> run_connect(const Connect& a, app::Context& ctx) {
  AdapterBody body = [&a](Adapter& adapter) -> asio::awaitable<int> {
    const auto& sink = adapter.sink();
    const auto& serial = adapter.id();
    sink.print_cyan(fmt::format("Connecting to Ondrel: id={} transport={}",
                                zv::core::escape_controls(serial.value_or("(auto-detect)")), a.transport));
    auto listed = co_await ue::list_ondrel_devices(adapter.host());
    if (!listed) {
      out::print_error("USB scan failed: " + listed.error().message());
      co_return 1;
    }
    if (listed->empty()) {
      out::print_error("No Ondrel devices found.");
      co_return 1;
    }
    const ue::OndrelUsbDevice* d = &listed->front();
    if (serial) {
      d = nullptr;
      for (const auto& x : *listed)
        if (x.id_text() == *serial || x.serial_number == *serial) {
          d = &x;
          break;
        }
      if (!d) {
        out::print_error("Ondrel with id '" + zv::core::escape_controls(*serial) + "' not found.");
        co_return 1;
      }
    }
    sink.print_green(fmt::format("Found Ondrel: {} ({})", zv::core::escape_controls(d->id_text()),
                                 device_mode_label(d->vendor_id, d->product_id)));
    sink.print_yellow("Full transport session (BLE handshake) not yet integrated.");
    sink.print_dim("Use 'zentravoke ondrel info <id>' to inspect the device.");
    co_return 0;
  };
  co_return co_await with_adapter(ctx, a.serial, body, Pick::first);
}

asio::awaitable<int> run_disconnect(const Disconnect& a, app::Context& ctx) {
  AdapterBody body = [](Adapter& adapter) -> asio::awaitable<int> {
    adapter.sink().print_cyan("Disconnecting Ondrel: " + zv::core::escape_controls(*adapter.id()));
    adapter.sink().print_yellow("No active Ondrel sessions.");
    co_return 0;
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

asio::awaitable<int> run_dfu(const Dfu& a, app::Context& ctx) {
  const auto& sink = ctx.out();
  // Listing the image slots changes nothing, so it asks nothing.
  const auto consent = a.list_only ? app::Consent::given : app::consent(sink, a.yes, "flash the Ondrel's firmware");
  if (consent == app::Consent::refused) co_return 1;
  const bool ask = consent == app::Consent::ask;
  AdapterBody body = [&a, ask](Adapter& adapter) -> asio::awaitable<int> {
    co_return co_await upload_dfu(adapter, a, ask);
  };
  co_return co_await with_adapter(ctx, a.id, body);
}

}  // namespace zv::cli::commands::ondrel
