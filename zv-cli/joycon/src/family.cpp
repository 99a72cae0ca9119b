// The `joycon` dispatcher, the Joy-Con 2 listings and disconnection, and what the flows share.
#include <zv/cli/joycon/family.hpp>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/json.hpp>

#include "flows.hpp"

namespace zv::cli::commands::joycon {

namespace out = zv::cli::output;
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
  out::print_table({"ID", "Address", "Name", "Family", "Side", "Submodel", "RSSI"}, rows);
}

void print_gatt_table(const std::vector<nlohmann::json>& gatt) {
  std::vector<out::Row> rows;
  auto cell = [](const nlohmann::json& e, const char* key) {
    auto it = e.find(key);
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const auto& e : gatt) rows.push_back({cell(e, "service"), cell(e, "characteristic"), cell(e, "properties")});
  out::print_table({"Service", "Characteristic", "Properties"}, rows);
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

asio::awaitable<int> gen2_list(CentralPtr central) {
  const Lines lines{out::json_mode()};
  lines.cyan("Scanning for Joy-Con Gen 2 (BLE) devices...");
  auto list = co_await disc::scan_gen2_candidates(list_scan, central);
  if (!list) {
    Lines::error("BLE scan failed: " + list.error().message());
    co_return 4;
  }
  if (out::json_mode()) {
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

asio::awaitable<int> gen2_pair(CentralPtr central) {
  const Lines lines{out::json_mode()};
  lines.cyan("Scanning for Joy-Con Gen 2 pairing candidates...");
  lines.dim("Hold the SYNC button on the Joy-Con to make it discoverable.");
  auto list = co_await disc::scan_gen2_candidates(pair_scan, central);
  if (!list) {
    Lines::error("BLE scan failed: " + list.error().message());
    co_return 4;
  }
  if (out::json_mode()) {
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

asio::awaitable<int> gen2_disconnect(std::string id, CentralPtr central) {
  const Lines lines{out::json_mode()};
  lines.cyan("Disconnecting Joy-Con Gen 2: " + id);
  auto adapter = co_await zv::ble::ble::central::first_adapter(central);
  if (!adapter) {
    Lines::error("BLE adapter unavailable: " + adapter.error().message());
    co_return 4;
  }
  if (auto refused = disc::refuse_empty_selector(id)) {
    lines.yellow("No matching active/discoverable Joy-Con found: " + refused->message());
    co_return 1;
  }
  auto p = co_await zv::ble::ble::central::wait_for_peripheral(*adapter, id, disconnect_wait);
  (void)co_await (*adapter)->stop_scan();
  if (!p) {
    lines.yellow("No matching active/discoverable Joy-Con found: " + p.error().message());
    co_return 1;
  }
  auto r = co_await zv::ble::ble::central::disconnect(*p);
  if (!r) {
    Lines::error("Disconnect failed: " + r.error().message());
    co_return 4;
  }
  if (out::json_mode()) {
    core::json::Writer w(core::json::Style::pretty);
    w.begin_object().key("id").string(id).key("result").string("disconnected").end_object();
    out::print_json(w);
  } else {
    lines.green("Disconnect requested.");
  }
  co_return 0;
}

}  // namespace

asio::awaitable<int> run(JoyconArgs args, Stacks stacks) {
  auto central = std::move(stacks.central);
  if (auto* g1 = std::get_if<Gen1Args>(&args.command)) {
    if (std::holds_alternative<Gen1List>(g1->command)) co_return gen1_list(stacks.hid);
    JoyconReadArgs read = std::get<JoyconReadArgs>(g1->command);
    co_return co_await gen1_read(std::move(read), stacks.hid);
  }
  if (auto* g2 = std::get_if<Gen2Args>(&args.command)) {
    auto& c = g2->command;
    if (std::holds_alternative<Gen2List>(c)) co_return co_await gen2_list(central);
    if (std::holds_alternative<Pair>(c)) co_return co_await gen2_pair(central);
    if (auto* x = std::get_if<Connect>(&c)) co_return co_await gen2_connect(x->id, central);
    if (auto* x = std::get_if<Disconnect>(&c)) co_return co_await gen2_disconnect(x->id, central);
    if (auto* x = std::get_if<Gen2ReadArgs>(&c)) co_return co_await gen2_read(*x, central);
    co_return co_await gen2_record(std::get<Gen2RecordArgs>(c), central);
  }
  auto& t = std::get<Gen2ThirdArgs>(args.command).command;
  if (auto* x = std::get_if<third::Gen2ThirdListArgs>(&t)) co_return co_await gen2_third_list(*x, central);
  if (auto* x = std::get_if<third::Gen2ThirdConnectArgs>(&t)) co_return co_await gen2_third_connect_command(*x, central);
  co_return co_await gen2_third_read_command(std::get<third::Gen2ThirdReadArgs>(t), central);
}

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx) {
  auto args = parse_joycon_command(family_matches);
  if (!args) co_return 2;
  // Only the stack the subcommand uses is built.
  Stacks stacks;
  if (std::holds_alternative<Gen1Args>(args->command)) stacks.hid = ctx.hid();
  else stacks.central = ctx.ble()->central();
  co_return co_await run(std::move(*args), std::move(stacks));
}

}  // namespace zv::cli::commands::joycon
