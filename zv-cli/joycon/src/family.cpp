// The `joycon` rows, the Joy-Con 2 listings and disconnection, and what the flows share.
#include <zv/cli/joycon/family.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/json.hpp>

#include "flows.hpp"

namespace zv::cli::commands::joycon {

namespace out = zv::cli::app::output;
namespace disc = zv::device_joycon::discovery;
namespace gen2 = zv::device_joycon::gen2;
namespace link = zv::device_joycon::link;

std::string join_with_more_suffix(const std::vector<std::string>& texts, std::size_t limit) {
  if (texts.empty()) return "-";
  std::string out;
  const std::size_t shown = std::min(limit, texts.size());
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += ',';
    out += texts[i];
  }
  if (texts.size() > shown) out += fmt::format(",+{} more", texts.size() - shown);
  return out;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  return std::string(text.substr(0, max)) + "...";
}

std::string uuid_text(const core::Uuid& u) { return u.to_string(); }

void print_candidate_table(const std::vector<Gen2Candidate>& list) {
  std::vector<out::Row> rows;
  for (const auto& c : list)
    rows.push_back({printable(c.id), printable(c.address), printable(c.name.value_or("-")),
                    std::string(gen2::family_text(c.family)),
                    c.side_hint ? std::string(gen2::side_text(*c.side_hint)) : "-",
                    std::string(disc::submodel_cell(c.submodel)), c.rssi ? std::to_string(*c.rssi) : "-"});
  text_output.print_table({"ID", "Address", "Name", "Family", "Side", "Submodel", "RSSI"}, rows);
}

void print_gatt_table(const std::vector<nlohmann::json>& gatt) {
  std::vector<out::Row> rows;
  auto cell = [](const nlohmann::json& e, const char* key) {
    auto it = e.find(key);
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& e : gatt) rows.push_back({cell(e, "service"), cell(e, "characteristic"), cell(e, "properties")});
  text_output.print_table({"Service", "Characteristic", "Properties"}, rows);
}

void print_classified(const Lines& lines, const Gen2Candidate& c) {
  lines.dim(fmt::format("Classified as {} (source={}, side={}).", gen2::family_text(c.family),
                        gen2::source_text(c.classification_source),
                        c.side_hint ? gen2::side_text(*c.side_hint) : std::string_view("unknown")));
  lines.cyan(fmt::format("Connecting to Joy-Con Gen 2: {}", printable(c.id)));
}

void print_connect_failure(const link::ConnectFailure& f, std::string_view not_found_prefix) {
  const auto text = f.error.message();
  switch (f.stage) {
    case link::ConnectStage::Adapter: Lines::error("BLE adapter unavailable: " + text); break;
    case link::ConnectStage::NotFound: Lines::error(std::string(not_found_prefix) + text); break;
    case link::ConnectStage::Connect: Lines::error("Connection failed: " + text); break;
    case link::ConnectStage::Discover: Lines::error("GATT discovery failed: " + text); break;
  }
}

asio::awaitable<std::expected<ReachedGen2, int>> reach_gen2(const Lines& lines, std::string_view scanning_line,
                                                            const std::string& id, CentralPtr central) {
  lines.cyan(fmt::format("{}{}", scanning_line, id));
  auto candidate = co_await disc::resolve_gen2_candidate(resolve_scan, id, central);
  if (!candidate) {
    Lines::error("Joy-Con Gen 2 not found: " + candidate.error().message());
    co_return std::unexpected(4);
  }
  print_classified(lines, *candidate);
  auto p = co_await link::connect_device(candidate->id, peripheral_wait, central);
  if (!p) {
    print_connect_failure(p.error(), "Joy-Con Gen 2 not found: ");
    co_return std::unexpected(4);
  }
  co_return ReachedGen2{std::move(*candidate), std::move(*p)};
}

asio::awaitable<std::expected<std::size_t, int>> subscribe_notifications(const Lines& lines, PeripheralPtr p,
                                                                         link::Characteristics list,
                                                                         std::string_view none_line) {
  auto on_failure = [&lines](const platform::ble::Characteristic& c, const zv::ble::BleError& e) {
    lines.warn(fmt::format("Subscribe failed for {}: {}", uuid_text(c.uuid), e.message()));
  };
  const auto n = co_await link::subscribe_each(p, std::move(list), on_failure);
  if (n == 0) {
    Lines::error(none_line);
    co_return std::unexpected(4);
  }
  co_return n;
}

void require_clone_write_characteristic(bool json, const std::string& id, bool third_party,
                                        const std::vector<nlohmann::json>& gatt) {
  const std::string_view family = third_party ? "third_party" : "original_path";
  if (json) {
    nlohmann::json o = nlohmann::json::object();
    o["error"] = "write_characteristic_not_found";
    o["family"] = family;
    o["gatt"] = gatt;
    o["id"] = id;
    o["wanted"] = gen2::clone_write_characteristic;
    out::print_json_value(o);
    return;
  }
  Lines::error(fmt::format("Clone write characteristic not found for {} device: {}", family,
                           gen2::clone_write_characteristic));
  print_gatt_table(gatt);
}

std::pair<gen2::Gen2Side, gen2::SideSource> resolve_clone_side(std::string_view side,
                                                                const std::optional<std::string>& name) {
  if (side == "left") return {gen2::Gen2Side::Left, gen2::SideSource::Arg};
  if (side == "right") return {gen2::Gen2Side::Right, gen2::SideSource::Arg};
  if (!name) return {gen2::Gen2Side::Left, gen2::SideSource::Fallback};
  if (auto guess = disc::guess_side_from_name(*name)) return {*guess, gen2::SideSource::Name};
  return {gen2::Gen2Side::Left, gen2::SideSource::Fallback};
}

namespace {

constexpr auto list_scan = std::chrono::seconds(8);
constexpr auto pair_scan = std::chrono::seconds(12);
constexpr auto disconnect_wait = std::chrono::seconds(5);

asio::awaitable<int> gen2_list(CentralPtr central, const out::Sink& sink) {
  const Lines lines{sink.json()};
  lines.cyan("Scanning for Joy-Con Gen 2 (BLE) devices...");
  auto list = co_await disc::scan_gen2_candidates(list_scan, central);
  if (!list) {
    Lines::error("BLE scan failed: " + list.error().message());
    co_return 4;
  }
  if (sink.json()) {
    core::json::Writer w(core::json::Style::pretty);
    w.begin_array();
    for (const auto& c : *list) c.serialize(w);
    w.end_array();
    out::print_json(w);
    co_return 0;
  }
  if (!list->empty()) {
    print_candidate_table(*list);
    co_return 0;
  }
  lines.yellow("No discoverable Joy-Con Gen 2 devices found.");
  lines.dim("Hold the SYNC button until the LEDs blink, then try again.");
  co_return 1;
}

asio::awaitable<int> gen2_pair(CentralPtr central, const out::Sink& sink) {
  const Lines lines{sink.json()};
  lines.cyan("Scanning for Joy-Con Gen 2 pairing candidates...");
  lines.dim("Hold the SYNC button on the Joy-Con to make it discoverable.");
  auto list = co_await disc::scan_gen2_candidates(pair_scan, central);
  if (!list) {
    Lines::error("BLE scan failed: " + list.error().message());
    co_return 4;
  }
  if (sink.json()) {
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& c : *list) devices.push_back(c.to_json_value());
    // `devices` before `pairing`: written member by member.
    core::json::Writer w(core::json::Style::pretty);
    w.begin_object().key("devices").value(devices).key("pairing").string("best_effort").end_object();
    out::print_json(w);
    co_return 0;
  }
  if (!list->empty()) {
    lines.green("Found discoverable Joy-Con Gen 2 candidate(s).");
    print_candidate_table(*list);
    lines.dim("Use `zentravoke joycon gen2 read <id>` to connect and stream input.");
    co_return 0;
  }
  lines.yellow("No pairing candidates found.");
  lines.dim("This command does not modify the OS Bluetooth bond database.");
  co_return 1;
}

asio::awaitable<int> gen2_disconnect(std::string id, CentralPtr central, const out::Sink& sink) {
  const Lines lines{sink.json()};
  lines.cyan("Disconnecting Joy-Con Gen 2: " + id);
  auto adapter = co_await zv::ble::central::first_adapter(central);
  if (!adapter) {
    Lines::error("BLE adapter unavailable: " + adapter.error().message());
    co_return 4;
  }
  if (auto refused = disc::refuse_empty_selector(id)) {
    lines.yellow("No matching active/discoverable Joy-Con found: " + refused->message());
    co_return 1;
  }
  // The lookup stops its own scan, found or not.
  auto p = co_await zv::ble::central::wait_for_peripheral(*adapter, id, disconnect_wait);
  if (!p) {
    lines.yellow("No matching active/discoverable Joy-Con found: " + p.error().message());
    co_return 1;
  }
  auto r = co_await zv::ble::central::disconnect(*p);
  if (!r) {
    Lines::error("Disconnect failed: " + r.error().message());
    co_return 4;
  }
  if (sink.json()) {
    core::json::Writer w(core::json::Style::pretty);
    w.begin_object().key("id").string(id).key("result").string("disconnected").end_object();
    out::print_json(w);
  } else {
    lines.green("Disconnect requested.");
  }
  co_return 0;
}

}  // namespace

namespace {

using zv::cli::app::Context;

int gen1_list_row(Context& ctx) { return gen1_list(ctx.hid(), ctx.out()); }
asio::awaitable<int> gen1_read_row(JoyconReadArgs args, Context& ctx) {
  return gen1_read(std::move(args), ctx.hid(), ctx.out());
}
asio::awaitable<int> gen2_list_row(Context& ctx) { return gen2_list(ctx.ble()->central(), ctx.out()); }
asio::awaitable<int> gen2_pair_row(Context& ctx) { return gen2_pair(ctx.ble()->central(), ctx.out()); }
asio::awaitable<int> gen2_connect_row(Gen2Target target, Context& ctx) {
  return gen2_connect(std::move(target.id), ctx.ble()->central(), ctx.out());
}
asio::awaitable<int> gen2_disconnect_row(Gen2Target target, Context& ctx) {
  return gen2_disconnect(std::move(target.id), ctx.ble()->central(), ctx.out());
}
asio::awaitable<int> gen2_read_row(Gen2ReadArgs args, Context& ctx) {
  return gen2_read(std::move(args), ctx.ble()->central(), ctx.out());
}
asio::awaitable<int> gen2_record_row(Gen2RecordArgs args, Context& ctx) {
  return gen2_record(std::move(args), ctx.ble()->central(), ctx.out());
}
asio::awaitable<int> third_list_row(third::Gen2ThirdListArgs args, Context& ctx) {
  return gen2_third_list(args, ctx.ble()->central(), ctx.out());
}
asio::awaitable<int> third_connect_row(third::Gen2ThirdConnectArgs args, Context& ctx) {
  return gen2_third_connect_command(std::move(args), ctx.ble()->central(), ctx.out());
}
asio::awaitable<int> third_read_row(third::Gen2ThirdReadArgs args, Context& ctx) {
  return gen2_third_read_command(std::move(args), ctx.ble()->central(), ctx.out());
}

using zv::cli::app::check_with;
using zv::cli::app::run_with;
using zv::cli::app::Subcommand;
using zv::cli::app::Subcommands;

Subcommands gen1_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "list",
       .about = "List paired Gen 1 Joy-Con devices visible to the system",
       .run = run_with<gen1_list_row>},
      {.word = "read",
       .about = "Read raw input reports from a connected Gen 1 Joy-Con. Uses the platform backend and prints "
                "decoded buttons/sticks/IMU. Press Ctrl-C to stop",
       .grammar = gen1_read_arguments,
       .read = check_with<read_gen1_read>,
       .run = run_with<read_gen1_read, gen1_read_row>},
  };
  return rows;
}

Subcommands gen2_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "list", .about = "Scan for discoverable Gen 2 Joy-Con devices", .run = run_with<gen2_list_row>},
      {.word = "pair", .about = "Enter pairing mode (hold SYNC button on Joy-Con)", .run = run_with<gen2_pair_row>},
      {.word = "connect",
       .about = "Connect to a paired Gen 2 Joy-Con",
       .grammar = gen2_target_argument,
       .read = check_with<read_gen2_target>,
       .run = run_with<read_gen2_target, gen2_connect_row>},
      {.word = "disconnect",
       .about = "Disconnect a Gen 2 Joy-Con",
       .grammar = gen2_target_argument,
       .read = check_with<read_gen2_target>,
       .run = run_with<read_gen2_target, gen2_disconnect_row>},
      {.word = "read",
       .about = "Connect and read decoded Gen 2 BLE input notifications",
       .grammar = gen2_read_arguments,
       .read = check_with<read_gen2_read>,
       .run = run_with<read_gen2_read, gen2_read_row>},
      {.word = "record",
       .about = "Record all Gen 2 BLE notifications to a local NDJSON file",
       .grammar = gen2_record_arguments,
       .read = check_with<read_gen2_record>,
       .run = run_with<read_gen2_record, gen2_record_row>},
  };
  return rows;
}

Subcommands gen2_third_subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "list",
       .about = "Scan nearby BLE devices for third-party JoyCon2 clone candidates",
       .grammar = third::list_arguments,
       .read = check_with<third::read_list>,
       .run = run_with<third::read_list, third_list_row>},
      {.word = "connect",
       .about = "Connect, discover GATT, subscribe input notifications, and run clone init",
       .grammar = third::connect_arguments,
       .read = check_with<third::read_connect>,
       .run = run_with<third::read_connect, third_connect_row>},
      {.word = "read",
       .about = "Connect and read decoded clone input notifications",
       .grammar = third::read_arguments,
       .read = check_with<third::read_read>,
       .run = run_with<third::read_read, third_read_row>},
  };
  return rows;
}

}  // namespace

Subcommands subcommands() {
  static constexpr Subcommand rows[] = {
      {.word = "gen1", .about = "Gen 1 Joy-Con via macOS L2CAP or Windows WinRT HID", .below = gen1_subcommands},
      {.word = "gen2", .about = "Gen 2 Joy-Con via BLE (manufacturer ID 1363)", .below = gen2_subcommands},
      {.word = "gen2-3rd", .about = "Third-party JoyCon2-compatible clones via BLE", .below = gen2_third_subcommands},
  };
  return rows;
}

}  // namespace zv::cli::commands::joycon
