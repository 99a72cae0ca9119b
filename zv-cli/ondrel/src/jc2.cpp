// `ondrel jc2`: the frame every subcommand shares (adapter, firmware check, output, closing),
// the mode and link commands and the state queries.
#include <zv/cli/ondrel/jc2.hpp>

#include <charconv>
#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/output.hpp>
#include <zv/cli/ondrel/ondrel.hpp>
#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>
#include <zv/core/unicode.hpp>
#include <zv/device_ondrel/usb_jc2.hpp>

#include "limits.hpp"

namespace zv::cli::commands::ondrel::jc2 {

namespace out = zv::cli::output;
namespace uc = zv::device_ondrel::usb_control;
namespace pj = zv::protocol::jc2;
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
asio::awaitable<int> command(platform::usb::Backend& host, const std::optional<std::string>& id, bool json,
                             std::vector<std::uint8_t> frame, nlohmann::json result, std::string ok_text,
                             std::string fail_text) {
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    auto sent = co_await uc::send_jc2_control(client, control_limit, frame);
    if (!sent) co_return report_device_failure(sent.error(), json, fail_text);
    if (json)
      print_result(result);
    else
      out::print_green(ok_text);
    co_return 0;
  };
  co_return co_await with_jc2_adapter(host, id, body);
}

asio::awaitable<int> run_activate(platform::usb::Backend& host, const Jc2ActivateArgs& a) {
  const bool json = a.json || out::json_mode();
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
    auto sent = co_await uc::send_jc2_control(client, control_limit,
                                              pj::encode_command_frame(pj::Jc2SubCommand::ACTIVATE, param));
    if (!sent) co_return report_device_failure(sent.error(), json, "JC2 activate failed: {}");
    if (json)
      print_result({{"action", "activate"}, {"result", "ack"}, {"target", a.target}});
    else
      out::print_green(fmt::format("JC2 mode activated. Ondrel is now scanning for {} JoyCon2 controllers.", a.target));
    co_return 0;
  };
  co_return co_await with_jc2_adapter(host, a.device_id, body);
}

asio::awaitable<int> run_disconnect(platform::usb::Backend& host, const Jc2DisconnectArgs& a) {
  const bool json = a.json || out::json_mode();
  auto side = parse_side(a.side);
  if (!side) {
    out::print_error("Invalid side: " + core::to_lowercase(a.side));
    out::print_dim("Valid values: left, right, both");
    co_return 1;
  }
  const std::vector<std::uint8_t> param{side->byte};
  auto frame = pj::encode_command_frame(pj::Jc2SubCommand::DISCONNECT, param);
  nlohmann::json result = nlohmann::json::object();
  result["action"] = "disconnect";
  result["result"] = "ack";
  result["side"] = side->word;
  auto ok = fmt::format("JC2 disconnect ({}) accepted.", side->word);
  co_return co_await command(host, a.device_id, json, std::move(frame), std::move(result), std::move(ok),
                             "JC2 disconnect failed: {}");
}

asio::awaitable<int> run_status(platform::usb::Backend& host, const Jc2DeviceArgs& a, bool detail) {
  const bool json = a.json || out::json_mode();
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    auto s = co_await uc::query_jc2_status(client, control_limit);
    if (!s)
      co_return report_device_failure(s.error(), json,
                                      detail ? "JC2 detail query failed: {}" : "JC2 status query failed: {}");
    printers::print_usb_jc2_status(json, *s, detail);
    co_return 0;
  };
  co_return co_await with_jc2_adapter(host, a.device_id, body);
}

asio::awaitable<int> run_family(platform::usb::Backend& host, const Jc2DeviceArgs& a) {
  const bool json = a.json || out::json_mode();
  Jc2Body body = [&](uc::UsbControlClient& client) -> asio::awaitable<int> {
    auto f = co_await uc::query_jc2_family(client, control_limit);
    if (!f) co_return report_device_failure(f.error(), json, "JC2 family query failed: {}");
    printers::print_usb_jc2_family(json, *f);
    co_return 0;
  };
  co_return co_await with_jc2_adapter(host, a.device_id, body);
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

int device_failure_status(const OndrelDeviceError& e) {
  const bool refused = e.kind == OndrelDeviceError::Kind::Rejected || e.kind == OndrelDeviceError::Kind::Jc2Rejected;
  return refused ? 1 : 4;
}

int report_device_failure(const OndrelDeviceError& e, bool json, std::string_view fail_text) {
  const auto message = e.message();
  if (json)
    print_result({{"message", message}, {"result", "error"}});
  else
    out::print_error(with_text(fail_text, message));
  return device_failure_status(e);
}

asio::awaitable<bool> check_jc2_firmware(uc::UsbControlClient& client) {
  auto status = co_await uc::transact(client, firmware_limit);
  if (!status) co_return true;  // an adapter that does not say is given the benefit of the doubt
  if (firmware_supports_jc2(status->firmware_version)) co_return true;
  out::print_error(fmt::format("Firmware v{} does not support JC2 (requires >= 0.10.0).", status->firmware_version));
  out::print_dim("Update Ondrel firmware with `zentravoke ondrel dfu`.");
  co_return false;
}

asio::awaitable<int> with_jc2_adapter(platform::usb::Backend& host, const std::optional<std::string>& id,
                                      const Jc2Body& body) {
  auto opened = co_await open_control_client(host, id);
  if (!opened) co_return opened.error();
  const bool supported = co_await check_jc2_firmware(*opened->client);
  int status = 1;
  if (supported) status = co_await body(*opened->client);
  co_await opened->channel->close();
  co_return status;
}

asio::awaitable<int> run(platform::usb::Backend& host, const OndrelJc2Command& c) {
  if (const auto* a = std::get_if<Activate>(&c)) co_return co_await run_activate(host, a->args);
  if (const auto* a = std::get_if<Deactivate>(&c)) {
    const bool json = a->args.json || out::json_mode();
    nlohmann::json result = nlohmann::json::object();
    result["action"] = "deactivate";
    result["result"] = "ack";
    auto frame = pj::encode_command_frame(pj::Jc2SubCommand::DEACTIVATE, {});
    co_return co_await command(host, a->args.device_id, json, std::move(frame), std::move(result),
                               "JC2 mode deactivated. All JoyCon2 connections closed.", "JC2 deactivate failed: {}");
  }
  if (const auto* a = std::get_if<Status>(&c)) co_return co_await run_status(host, a->args, false);
  if (const auto* a = std::get_if<Detail>(&c)) co_return co_await run_status(host, a->args, true);
  if (const auto* a = std::get_if<Family>(&c)) co_return co_await run_family(host, a->args);
  if (const auto* a = std::get_if<Disconnect>(&c)) co_return co_await run_disconnect(host, a->args);
  if (const auto* a = std::get_if<StopScan>(&c)) {
    const bool json = a->args.json || out::json_mode();
    nlohmann::json result = nlohmann::json::object();
    result["action"] = "stop_scan";
    result["result"] = "ack";
    auto frame = pj::encode_command_frame(pj::Jc2SubCommand::STOP_SCAN, {});
    co_return co_await command(host, a->args.device_id, json, std::move(frame), std::move(result),
                               "JC2 scanning stopped.", "JC2 stop-scan failed: {}");
  }
  if (const auto* a = std::get_if<ResumeScan>(&c)) {
    const bool json = a->args.json || out::json_mode();
    nlohmann::json result = nlohmann::json::object();
    result["action"] = "resume_scan";
    result["result"] = "ack";
    auto frame = pj::encode_command_frame(pj::Jc2SubCommand::RESUME_SCAN, {});
    co_return co_await command(host, a->args.device_id, json, std::move(frame), std::move(result),
                               "JC2 scanning resumed.", "JC2 resume-scan failed: {}");
  }
  if (const auto* a = std::get_if<ReadMapping>(&c)) co_return co_await run_read_mapping(host, a->args);
  if (const auto* a = std::get_if<WriteMapping>(&c)) co_return co_await run_write_mapping(host, a->args);
  if (const auto* a = std::get_if<SetMapping>(&c)) co_return co_await run_set_mapping(host, a->args);
  if (const auto* a = std::get_if<Mapping>(&c)) co_return co_await run_mapping(host, a->command);
  if (const auto* a = std::get_if<Passthrough>(&c)) co_return co_await run_passthrough(host, a->args);
  if (const auto* a = std::get_if<Imu>(&c)) co_return co_await run_imu(host, a->args);
  if (const auto* a = std::get_if<Rumble>(&c)) co_return co_await run_rumble(host, a->args);
  if (const auto* a = std::get_if<ImuChannel>(&c)) co_return co_await run_imu_channel(host, a->command);
  if (const auto* a = std::get_if<ImuAim>(&c)) co_return co_await run_imu_aim(host, a->command);
  co_return co_await run_imu_mouse(host, std::get<ImuMouse>(c).command);
}

}  // namespace zv::cli::commands::ondrel::jc2
