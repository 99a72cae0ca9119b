#include <zv/cli/ble_jc2/run.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/ble/jc2_exchange.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/cli/ble_jc2/transfer.hpp>
#include <zv/cli/ble_jc2/shared.hpp>
#include <zv/cli/jc2/rows.hpp>
#include <zv/adapter_words/mapping.hpp>
#include <zv/platform/ble.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping.hpp>

namespace zv::cli::commands::ble::jc2 {
namespace pj = zv::protocol::jc2;
namespace cj = zv::cli::commands::jc2;
namespace out = zv::cli::app::output;
namespace x = zv::ble::jc2_exchange;
using Sub = pj::Jc2SubCommand;

namespace {


// A link request whose result is printed as an action line; a refusal ends non-zero.
asio::awaitable<CmdOutcome> link_request(const PeripheralSite& site, const Jc2CommonArgs& common, Sub sub,
                                         core::Bytes params, std::string_view action, std::string_view label,
                                         bool json) {
  auto ack = co_await request(site, common, std::to_underlying(sub), params, json);
  if (!ack) co_return std::unexpected(ack.error());
  print_jc2_action_result(json, ack->status, action, label, x::jc2_state_byte(ack->payload));
  if (ack->status != 0) co_return std::unexpected(failed_status_message(action, ack->status));
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> run_simple(const PeripheralSite& site, const Jc2CommonArgs& common, Sub sub,
                                       std::string_view action, bool json) {
  co_return co_await send_jc2_command(site, common, std::to_underlying(sub), {}, action, json);
}

asio::awaitable<CmdOutcome> run_activate(const PeripheralSite& site, const Jc2CommonArgs& common,
                                         const Jc2ActivateArgs& a, bool json) {
  const auto side = normalise_word(a.side);
  std::uint8_t code = 0;
  std::string label;
  if (side == "both") {
    label = "BOTH";
  } else if (side == "left") {
    code = 1;
    label = "LEFT";
  } else if (side == "right") {
    code = 2;
    label = "RIGHT";
  } else {
    co_return std::unexpected(fmt::format("unknown JC2 side: {} (use left|right|both)", side));
  }
  core::Bytes params{code};
  co_return co_await link_request(site, common, Sub::ACTIVATE, std::move(params), "activate", label, json);
}

asio::awaitable<CmdOutcome> run_disconnect(const PeripheralSite& site, const Jc2CommonArgs& common,
                                           const cj::Jc2DisconnectArgs& a, bool json) {
  auto side = parse_jc2_side(a.side);  // checked as a usage error before
  if (!side) co_return std::unexpected(side.error());
  core::Bytes params{*side};
  co_return co_await link_request(site, common, Sub::DISCONNECT, std::move(params), "disconnect", a.side, json);
}

asio::awaitable<CmdOutcome> run_passthrough(const PeripheralSite& site, const Jc2CommonArgs& common,
                                            const Jc2PassthroughArgs& a, bool json) {
  auto on = parse_switch("passthrough", a.enable);  // checked as a usage error before
  if (!on) co_return std::unexpected(on.error());
  const std::uint8_t b = *on ? 1 : 0;
  core::Bytes params{b};
  co_return co_await link_request(site, common, Sub::SET_PASSTHROUGH, std::move(params), "passthrough", *on ? "on" : "off",
                                  json);
}

asio::awaitable<CmdOutcome> run_imu(const PeripheralSite& site, const Jc2CommonArgs& common, const Jc2ImuArgs& a,
                                    bool json) {
  const auto w = normalise_word(a.enable);
  std::uint8_t on = 0;
  if (w == "1" || w == "on" || w == "yes" || w == "true" || w == "enable") on = 1;
  else if (!(w == "0" || w == "no" || w == "off" || w == "false" || w == "disable"))
    co_return std::unexpected(fmt::format("unknown JC2 IMU action: {} (use on|off)", w));
  const std::uint8_t side = a.left ? 0 : a.right ? 1 : 0xFF;
  const std::string label = fmt::format("{} {}", on ? "on" : "off", side == 0 ? "left" : side == 1 ? "right" : "both");
  core::Bytes params{on, side};
  co_return co_await link_request(site, common, Sub::SET_IMU_ENABLE, std::move(params), "imu", label, json);
}

asio::awaitable<CmdOutcome> run_rumble(const PeripheralSite& site, const Jc2CommonArgs& common,
                                       const cj::Jc2RumbleArgs& a, bool json) {
  auto effect = parse_rumble_effect(a.effect);
  if (!effect) co_return std::unexpected(effect.error());
  auto side = parse_jc2_side(a.side);
  if (!side) co_return std::unexpected(side.error());
  const std::string label = fmt::format("{} {}", rumble_effect_name(*effect),
                                        *side == 0 ? "left" : *side == 1 ? "right" : "both");
  core::Bytes params{*effect, *side};
  co_return co_await link_request(site, common, Sub::RUMBLE, std::move(params), "rumble", label, json);
}

// The cache keeps the last record seen; a failure to write it does not fail the command.
void store_cache(const std::optional<std::string>& device_id, const nlohmann::json& value) {
  auto saved = save_mapping_cache(mapping_cache_name(device_id), value);
  if (!saved) out::warn("could not write the JC2 mapping cache: " + saved.error());
}

asio::awaitable<CmdOutcome> run_read_mapping(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  auto record = co_await read_legacy_mapping(site, common, json);
  if (!record) co_return std::unexpected(record.error());
  store_cache(common.device_id, record->to_json_value());
  print_read_mapping_result(json, "read_mapping", *record);
  co_return CmdOutcome{};
}

// The merged record: `patch`'s members set over the adapter's record, one level deep.
asio::awaitable<std::expected<pj::Jc2MappingConfig, std::string>> patched_record(const PeripheralSite& site,
                                                                                const Jc2CommonArgs& common,
                                                                                const nlohmann::json& patch,
                                                                                std::string_view failure, bool json) {
  auto current = co_await read_legacy_mapping(site, common, json);
  if (!current) co_return std::unexpected(current.error());
  auto record = zv::adapter_words::patched_record(*current, patch);
  if (!record) co_return std::unexpected(fmt::format("{}{}", failure, record.error()));
  co_return *record;
}

asio::awaitable<CmdOutcome> write_and_report(const PeripheralSite& site, const Jc2CommonArgs& common,
                                             pj::Jc2MappingConfig record, std::string_view action, bool json) {
  record.checksum = record.compute_checksum();
  auto back = co_await write_legacy_mapping(site, common, record, json);
  if (!back) co_return std::unexpected(back.error());
  store_cache(common.device_id, back->to_json_value());
  print_legacy_mapping_write(json, action, *back);
  co_return CmdOutcome{};
}

asio::awaitable<CmdOutcome> run_write_mapping(const PeripheralSite& site, const Jc2CommonArgs& common,
                                              const cj::Jc2WriteMappingArgs& a, bool json) {
  auto value = read_mapping_json_file(a.file);
  if (!value) co_return std::unexpected(value.error());
  auto full = pj::Jc2MappingConfig::from_json_value(*value);
  if (full) co_return co_await write_and_report(site, common, *full, "write_mapping", json);
  constexpr std::string_view failure = "mapping JSON is not a full config or valid patch: ";
  if (!value->is_object()) co_return std::unexpected(fmt::format("{}{}", failure, full.error().message));
  auto record = co_await patched_record(site, common, *value, failure, json);
  if (!record) co_return std::unexpected(record.error());
  co_return co_await write_and_report(site, common, *record, "write_mapping", json);
}

asio::awaitable<CmdOutcome> run_set_mapping(const PeripheralSite& site, const Jc2CommonArgs& common,
                                            const Jc2SetMappingArgs& a, bool json) {
  if (a.fields.empty() && !a.file)
    co_return std::unexpected(std::string("No fields or file specified. Use --field name=value or --file mapping.json."));
  nlohmann::json patch = nlohmann::json::object();
  if (a.file) {
    auto from_file = read_mapping_patch_file(*a.file);
    if (!from_file) co_return std::unexpected(from_file.error());
    patch = std::move(*from_file);
  }
  auto fields = parse_mapping_fields(a.fields);
  if (!fields) co_return std::unexpected(fields.error());
  zv::adapter_words::merge_object_into(patch, *fields);
  auto record = co_await patched_record(site, common, patch, "mapping patch produced invalid config: ", json);
  if (!record) co_return std::unexpected(record.error());
  co_return co_await write_and_report(site, common, *record, "set_mapping", json);
}

// Words that the grammar takes as free text but that have no meaning: refused as usage errors
// before anything is advertised.
template <auto Check, auto Run, class Record>
asio::awaitable<int> checked_first(const Jc2CommonArgs& common, const Record& a, app::Context& ctx) {
  if (auto word = Check(a); !word) {
    out::write_line_stderr("error: " + word.error());
    co_return 2;
  }
  co_return co_await on_site<Run>(common, a, ctx);
}

std::expected<std::uint8_t, std::string> disconnect_side(const cj::Jc2DisconnectArgs& a) {
  return parse_jc2_side(a.side);
}
std::expected<bool, std::string> passthrough_switch(const Jc2PassthroughArgs& a) {
  return parse_switch("passthrough", a.enable);
}

asio::awaitable<CmdOutcome> run_deactivate(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  return run_simple(site, common, Sub::DEACTIVATE, "deactivate", json);
}
asio::awaitable<CmdOutcome> run_stop_scan(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  return run_simple(site, common, Sub::STOP_SCAN, "stop-scan", json);
}
asio::awaitable<CmdOutcome> run_resume_scan(const PeripheralSite& site, const Jc2CommonArgs& common, bool json) {
  return run_simple(site, common, Sub::RESUME_SCAN, "resume-scan", json);
}

}  // namespace

Invocation invocation_of(app::Context& ctx) {
  Invocation at;
  auto backend = ctx.ble();
  at.site.gatt = backend ? backend->gatt_server() : nullptr;
  at.site.executor = ctx.executor();
  at.json = ctx.json();
  return at;
}

asio::awaitable<int> run_on_site(app::Context& ctx, SiteCommand command) {
  const Invocation at = invocation_of(ctx);
  const CmdOutcome done = co_await command(at.site, at.json);
  co_return status_of(done);
}

int status_of(const CmdOutcome& done) {
  if (done) return 0;
  out::write_line_stderr("Error: " + done.error());
  return 1;
}

app::Subcommands subcommands() {
  using cj::link_row;
  using cj::linked_row;
  static constexpr auto rows = cj::spliced(
      std::to_array<app::Subcommand>({
          linked_row<Link, activate_arguments, read_activate, on_site<run_activate>>(
              "activate", "Activate JC2 and start scanning (default: both sides)"),
          link_row<Link, on_site<run_deactivate>>("deactivate", "Deactivate JC2 and disconnect all JoyCon2 devices"),
          cj::query_row<Link, Queries, pj::Jc2Status, cj::status_shown>("status",
                                                                        "Query current JC2 state machine state"),
          cj::query_row<Link, Queries, pj::Jc2Status, cj::detail_shown>(
              "detail", "Query full JC2 connection details (battery, RSSI, color, passthrough)"),
      }),
      cj::query_rows<Link, Queries>(),
      std::to_array<app::Subcommand>({
          link_row<Link, on_site<run_stop_scan>>("stop-scan",
                                                 "Stop scanning for 2nd JoyCon2 (ONE_SCANNING \xE2\x86\x92 ONE_IDLE)"),
          link_row<Link, on_site<run_resume_scan>>(
              "resume-scan", "Resume scanning for 2nd JoyCon2 (ONE_IDLE \xE2\x86\x92 ONE_SCANNING)"),
          linked_row<Link, disconnect_arguments, cj::read_disconnect,
                     checked_first<disconnect_side, run_disconnect, cj::Jc2DisconnectArgs>>(
              "disconnect", "Disconnect a specific side (left / right / both)"),
          link_row<Link, on_site<run_read_mapping>>("read-mapping",
                                                    "Read the current JC2 mapping over BLE INFO control"),
          linked_row<Link, write_mapping_arguments, cj::read_write_mapping, on_site<run_write_mapping>>(
              "write-mapping", "Write a JC2 mapping JSON file over BLE INFO control"),
          linked_row<Link, set_mapping_arguments, read_set_mapping, on_site<run_set_mapping>>(
              "set-mapping", "Patch one or more JC2 mapping fields over BLE INFO control"),
          {.word = "mapping",
           .about = "v0.11 table-driven JoyCon2 mapping commands over BLE INFO control",
           .below = mapping_subcommands},
          linked_row<Link, passthrough_arguments, read_passthrough,
                     checked_first<passthrough_switch, run_passthrough, Jc2PassthroughArgs>>(
              "passthrough", "Request raw JC2 frame passthrough if the firmware supports 0x8C push events"),
          linked_row<Link, imu_arguments, read_imu, on_site<run_imu>>("imu", "Enable or disable JoyCon2 IMU output"),
          cj::rumble_row<Link, on_site<run_rumble>>,
          cj::imu_channel_row<imu_channel_subcommands>,
          cj::imu_aim_row<imu_aim_subcommands>,
          cj::imu_mouse_row<imu_mouse_subcommands>,
      }));
  return rows;
}

}  // namespace zv::cli::commands::ble::jc2
