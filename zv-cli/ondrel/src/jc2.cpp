// `ondrel jc2`: the frame every subcommand shares (adapter, firmware check, output, closing),
// the mode and link commands and the state queries.
#include <zv/cli/ondrel/jc2.hpp>

#include <charconv>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/jc2/rows.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/core/terminal_text.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_ondrel/operations.hpp>
#include <zv/device_ondrel/usb_exchange.hpp>

#include "limits.hpp"

namespace zv::cli::commands::ondrel::jc2 {

namespace out = zv::cli::app::output;
namespace uc = zv::device_ondrel::usb_control;
namespace op = zv::device_ondrel::operations;
namespace pj = zv::protocol::jc2;
namespace cj = zv::cli::commands::jc2;
using device_ondrel::OndrelDeviceError;
using namespace std::chrono_literals;

namespace {

constexpr auto firmware_limit = 3s;

std::optional<std::uint32_t> version_piece(std::string_view p) {
  if (p.starts_with('+')) p.remove_prefix(1);
  std::uint32_t v = 0;
  const auto* end = p.data() + p.size();
  auto [ptr, ec] = std::from_chars(p.data(), end, v);
  if (p.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return v;
}

void print_result(const nlohmann::json& object) { out::print_json_value(object); }

std::string with_text(std::string_view pattern, std::string_view text) {
  std::string s(pattern);
  if (auto at = s.find("{}"); at != std::string::npos) s.replace(at, 2, text);
  return s;
}

// One acknowledged command: the result object or the green text on success.
asio::awaitable<int> command(app::Context& ctx, const std::optional<std::string>& id, bool json,
                             pj::Jc2SubCommand sub, std::vector<std::uint8_t> params, nlohmann::json result,
                             std::string ok_text, std::string fail_text) {
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    auto sent = co_await send_command(client, sub, params);
    if (!sent) co_return report_device_failure(sent.error(), json, fail_text);
    if (json)
      print_result(result);
    else
      ctx.out().print_green(ok_text);
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, id, body);
}

asio::awaitable<int> run_activate(const Jc2DeviceArgs& link, const Jc2ActivateArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    auto target = parse_target(a.target);
    if (!target) {
      if (json)
        print_result({{"message", target.error()}, {"result", "error"}});
      else
        out::print_error(target.error());
      co_return 1;
    }
    const std::vector<std::uint8_t> param{*target};
    auto sent = co_await send_command(client, pj::Jc2SubCommand::ACTIVATE, param);
    if (!sent) co_return report_device_failure(sent.error(), json, "JC2 activate failed: {}");
    if (json)
      print_result({{"action", "activate"}, {"result", "ack"}, {"target", a.target}});
    else
      ctx.out().print_green(
          fmt::format("JC2 mode activated. Ondrel is now scanning for {} JoyCon2 controllers.", a.target));
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

asio::awaitable<int> run_disconnect(const Jc2DeviceArgs& link, const cj::Jc2DisconnectArgs& a, app::Context& ctx) {
  const bool json = json_of(link.json, ctx);
  auto side = parse_side(a.side);
  if (!side) {
    out::print_error("Invalid side: " + core::to_lowercase(a.side));
    ctx.out().print_dim("Valid values: left, right, both");
    co_return 1;
  }
  std::vector<std::uint8_t> param{side->byte};
  nlohmann::json result = nlohmann::json::object();
  result["action"] = "disconnect";
  result["result"] = "ack";
  result["side"] = side->word;
  auto ok = fmt::format("JC2 disconnect ({}) accepted.", side->word);
  co_return co_await command(ctx, link.device_id, json, pj::Jc2SubCommand::DISCONNECT, std::move(param),
                             std::move(result), std::move(ok), "JC2 disconnect failed: {}");
}

// A command without parameters, acknowledged with `action` or refused with "JC2 {word} failed".
struct Plain {
  pj::Jc2SubCommand sub;
  std::string_view action, ok_text, fail_text;
};

asio::awaitable<int> run_plain(const Jc2DeviceArgs& a, app::Context& ctx, const Plain& p) {
  nlohmann::json result = nlohmann::json::object();
  result["action"] = p.action;
  result["result"] = "ack";
  co_return co_await command(ctx, a.device_id, json_of(a.json, ctx), p.sub, {}, std::move(result),
                             std::string(p.ok_text), std::string(p.fail_text));
}

asio::awaitable<int> run_deactivate(const Jc2DeviceArgs& a, app::Context& ctx) {
  static constexpr Plain p{pj::Jc2SubCommand::DEACTIVATE, "deactivate",
                           "JC2 mode deactivated. All JoyCon2 connections closed.", "JC2 deactivate failed: {}"};
  return run_plain(a, ctx, p);
}
asio::awaitable<int> run_stop_scan(const Jc2DeviceArgs& a, app::Context& ctx) {
  static constexpr Plain p{pj::Jc2SubCommand::STOP_SCAN, "stop_scan", "JC2 scanning stopped.",
                           "JC2 stop-scan failed: {}"};
  return run_plain(a, ctx, p);
}
asio::awaitable<int> run_resume_scan(const Jc2DeviceArgs& a, app::Context& ctx) {
  static constexpr Plain p{pj::Jc2SubCommand::RESUME_SCAN, "resume_scan", "JC2 scanning resumed.",
                           "JC2 resume-scan failed: {}"};
  return run_plain(a, ctx, p);
}

}  // namespace

bool firmware_supports_jc2(std::string_view version) {
  const auto dot = version.find('.');
  if (dot == std::string_view::npos) return false;
  auto rest = version.substr(dot + 1);
  const auto major = version_piece(version.substr(0, dot));
  const auto minor = version_piece(rest.substr(0, rest.find('.')));
  return (major && *major >= 1) || (minor && *minor >= 10);
}

std::expected<std::uint8_t, std::string> parse_target(std::string_view text) {
  const auto t = core::to_lowercase(text);
  if (t == "both") return 0;
  if (t == "left") return 1;
  if (t == "right") return 2;
  return std::unexpected(fmt::format("Invalid JC2 target '{}'. Use one of: both, left, right.", t));
}

std::optional<Jc2Side> parse_side(std::string_view text) {
  const auto t = core::to_lowercase(text);
  if (t == "left" || t == "l") return Jc2Side{"left", 0};
  if (t == "right" || t == "r") return Jc2Side{"right", 1};
  if (t == "both" || t == "all") return Jc2Side{"both", 0xFF};
  return std::nullopt;
}

asio::awaitable<int> ask_query(const Jc2DeviceArgs& link, app::Context& ctx, pj::Jc2SubCommand sub,
                               const cj::Shown& printers) {
  const bool json = json_of(link.json, ctx);
  const auto failed = printers.usb_failed.empty()
                          ? fmt::format("JC2 {} failed: {{}}", cj::request_name(std::to_underlying(sub)))
                          : std::string(printers.usb_failed);
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    uc::UsbExchange exchange(client);
    auto payload = co_await op::jc2_query(exchange, sub, {}, control_limit);
    if (!payload) co_return report_device_failure(payload.error(), json, failed);
    auto shown = printers.usb(*payload, json);
    // A payload the record refuses is the adapter's protocol fault, never a refusal.
    if (!shown) co_return report_failure(shown.error(), 4, json, failed);
    co_return 0;
  };
  co_return co_await with_jc2_adapter(ctx, link.device_id, body);
}

int device_failure_status(const OndrelDeviceError& e) {
  const bool refused = e.kind == OndrelDeviceError::Kind::Rejected || e.kind == OndrelDeviceError::Kind::Jc2Rejected;
  return refused ? 1 : 4;
}

int report_failure(std::string_view message, int status, bool json, std::string_view fail_text) {
  if (json)
    print_result({{"message", message}, {"result", "error"}});
  else
    out::print_error(with_text(fail_text, message));
  return status;
}

int report_device_failure(const OndrelDeviceError& e, bool json, std::string_view fail_text) {
  return report_failure(e.message(), device_failure_status(e), json, fail_text);
}

asio::awaitable<device_ondrel::DeviceResult<void>> send_command(uc::UsbControlClient& client, pj::Jc2SubCommand sub,
                                                                std::span<const std::uint8_t> params) {
  uc::UsbExchange exchange(client);
  auto kind = uc::acked_kind(co_await op::jc2_command(exchange, sub, params, control_limit));
  if (!kind) co_return std::unexpected(std::move(kind.error()));
  co_return device_ondrel::DeviceResult<void>{};
}

bool json_of(bool flag, const app::Context& ctx) { return flag || ctx.json(); }

asio::awaitable<bool> check_jc2_firmware(uc::UsbControlClient& client, const out::Sink& sink) {
  auto status = co_await uc::transact(client, firmware_limit);
  if (!status) co_return true;  // an adapter that does not say is given the benefit of the doubt
  if (firmware_supports_jc2(status->firmware_version)) co_return true;
  out::print_error(fmt::format("Firmware v{} does not support JC2 (requires >= 0.10.0).",
                               zv::core::escape_controls(status->firmware_version)));
  sink.print_dim("Update Ondrel firmware with `zentravoke ondrel dfu`.");
  co_return false;
}

asio::awaitable<int> with_jc2_adapter(app::Context& ctx, const std::optional<std::string>& id, const Jc2Body& body) {
  AdapterBody checked = [&body](Adapter& adapter) -> asio::awaitable<int> {
    auto client = co_await adapter.client();
    if (!client) co_return client.error();
    const bool supported = co_await check_jc2_firmware(**client, adapter.sink());
    if (!supported) co_return 1;
    co_return co_await body(**client);
  };
  co_return co_await with_adapter(ctx, id, checked, Pick::first);
}

app::Subcommands subcommands() {
  using cj::link_row;
  using cj::linked_row;
  static constexpr auto rows = cj::spliced(
      std::to_array<app::Subcommand>({
          linked_row<Link, activate_arguments, read_activate, run_activate>("activate",
                                                                            "Activate JoyCon2 mode (OFF -> SCANNING)"),
          link_row<Link, run_deactivate>("deactivate", "Deactivate JoyCon2 mode (any -> OFF)"),
          cj::query_row<Link, Queries, pj::Jc2Status, cj::status_shown>("status", "Query current JC2 mode state"),
          cj::query_row<Link, Queries, pj::Jc2Status, cj::detail_shown>(
              "detail", "Query detailed JC2 status (14-byte snapshot as JSON)"),
      }),
      cj::query_rows<Link, Queries>(),
      std::to_array<app::Subcommand>({
          linked_row<Link, disconnect_arguments, cj::read_disconnect, run_disconnect>(
              "disconnect", "Disconnect a specific JoyCon2 side"),
          link_row<Link, run_stop_scan>("stop-scan", "Stop scanning for second JoyCon2"),
          link_row<Link, run_resume_scan>("resume-scan", "Resume scanning for second JoyCon2"),
          link_row<Link, run_read_mapping>("read-mapping", "Read current button mapping configuration"),
          linked_row<Link, write_mapping_arguments, cj::read_write_mapping, run_write_mapping>(
              "write-mapping", "Write button mapping configuration from JSON file"),
          linked_row<Link, set_mapping_arguments, read_set_mapping, run_set_mapping>(
              "set-mapping", "Set individual mapping fields (read-modify-write)"),
          {.word = "mapping", .about = "v0.11 table-driven JoyCon2 mapping commands", .below = mapping_subcommands},
          linked_row<Link, passthrough_arguments, read_passthrough, run_passthrough>(
              "passthrough", "Control raw data passthrough mode"),
          linked_row<Link, imu_arguments, read_imu, run_imu>("imu", "Enable or disable JoyCon2 IMU output"),
          cj::rumble_row<Link, run_rumble>,
          cj::imu_channel_row<imu_channel_subcommands>,
          cj::imu_aim_row<imu_aim_subcommands>,
          cj::imu_mouse_row<imu_mouse_subcommands>,
      }));
  return rows;
}

}  // namespace zv::cli::commands::ondrel::jc2
