#include <zv/device_joycon/discovery.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/core/hex.hpp>
#include <zv/core/json.hpp>

namespace zv::device_joycon::discovery {

namespace central = zv::ble::central;
namespace pj = zv::protocol::jc2;

namespace {

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

const std::string* nintendo_entry(const ScannedDevice& d) {
  for (const auto& [id, text] : d.manufacturer_data_by_id)
    if (id == NINTENDO_MANUFACTURER_ID) return &text;
  return nullptr;
}

}  // namespace

void Gen2Candidate::serialize(core::json::Writer& w) const {
  w.begin_object();
  w.key("id").string(id);
  w.key("address").string(address);
  w.key("name");
  if (name) w.string(*name);
  else w.null();
  w.key("rssi");
  if (rssi) w.integer(*rssi);
  else w.null();
  w.key("submodel");
  if (submodel) w.string(pj::name(*submodel));
  else w.null();
  w.key("family").string(gen2::family_text(family));
  w.key("side_hint");
  if (side_hint) w.string(gen2::side_text(*side_hint));
  else w.null();
  w.key("classification_source").string(gen2::source_text(classification_source));
  w.key("manufacturer_id").unsigned_integer(manufacturer_id);
  w.key("manufacturer_data_hex").string(manufacturer_data_hex);
  w.end_object();
}

nlohmann::json Gen2Candidate::to_json_value() const {
  nlohmann::json o = nlohmann::json::object();
  o["id"] = id;
  o["address"] = address;
  o["name"] = name ? nlohmann::json(*name) : nlohmann::json();
  o["rssi"] = rssi ? nlohmann::json(*rssi) : nlohmann::json();
  o["submodel"] = submodel ? nlohmann::json(pj::name(*submodel)) : nlohmann::json();
  o["family"] = gen2::family_text(family);
  o["side_hint"] = side_hint ? nlohmann::json(gen2::side_text(*side_hint)) : nlohmann::json();
  o["classification_source"] = gen2::source_text(classification_source);
  o["manufacturer_id"] = manufacturer_id;
  o["manufacturer_data_hex"] = manufacturer_data_hex;
  return o;
}

std::string normalize_selector(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_alnum(c)) out += lower(c);
  return out;
}

bool Gen2Candidate::matches_selector(std::string_view s) const {
  return s == normalize_selector(id) || s == normalize_selector(address) || s == normalize_selector(name.value_or(""));
}

std::optional<Gen2Candidate> find_candidate(std::vector<Gen2Candidate> list, std::string_view selector) {
  const auto s = normalize_selector(selector);
  if (s.empty()) return std::nullopt;
  for (auto& c : list)
    if (c.matches_selector(s)) return std::move(c);
  return std::nullopt;
}

std::vector<Gen2Candidate> collect_gen2_candidates(std::vector<ScannedDevice> devices) {
  std::vector<Gen2Candidate> out;
  for (auto& d : devices) {
    const auto* text = nintendo_entry(d);
    if (!text) continue;
    auto bytes = core::hex::decode(*text);
    if (!bytes) continue;
    std::optional<std::string_view> name;
    if (d.name) name = *d.name;
    auto cls = gen2::classify_advertisement(*bytes, name);
    if (!cls) continue;
    Gen2Candidate c;
    c.submodel = d.name ? pj::family_from_device_name(*d.name) : std::nullopt;
    c.manufacturer_data_hex = *text;
    c.id = std::move(d.id);
    c.address = std::move(d.address);
    c.name = std::move(d.name);
    c.rssi = d.rssi;
    c.family = cls->family;
    c.side_hint = cls->side_hint;
    c.classification_source = cls->classification_source;
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<ScannedDevice> retain_nintendo_devices(std::vector<ScannedDevice> devices) {
  std::vector<ScannedDevice> out;
  for (auto& d : devices)
    if (nintendo_entry(d)) out.push_back(std::move(d));
  return out;
}

std::optional<Gen2Side> guess_side_from_name(std::string_view name) {
  bool left = false, right = false;
  std::string word;
  auto take = [&] {
    if (word == "l" || word == "left") left = true;
    if (word == "r" || word == "right") right = true;
    word.clear();
  };
  for (char c : name) {
    if (is_alnum(c)) word += lower(c);
    else take();
  }
  take();
  if (left && !right) return Gen2Side::Left;
  if (right && !left) return Gen2Side::Right;
  return std::nullopt;
}

nlohmann::json scan_device_to_json(const ScannedDevice& d) {
  nlohmann::json by_id = nlohmann::json::object();
  for (const auto& [id, text] : d.manufacturer_data_by_id) by_id[std::to_string(id)] = text;
  std::optional<Gen2Side> side;
  if (d.name) side = guess_side_from_name(*d.name);
  nlohmann::json o = nlohmann::json::object();
  o["address"] = d.address;
  o["connectable"] = d.connectable;
  o["id"] = d.id;
  o["manufacturer_data"] = d.manufacturer_data ? nlohmann::json(*d.manufacturer_data) : nlohmann::json();
  o["manufacturer_data_by_id"] = std::move(by_id);
  o["name"] = d.name ? nlohmann::json(*d.name) : nlohmann::json();
  o["rssi"] = d.rssi;
  o["service_uuids"] = d.service_uuids;
  o["side_guess"] = side ? nlohmann::json(gen2::side_text(*side)) : nlohmann::json();
  return o;
}

std::string_view submodel_cell(std::optional<pj::Jc2DeviceFamily> f) {
  if (!f) return "unknown";
  switch (*f) {
    case pj::Jc2DeviceFamily::LeftJoycon: return "left_joycon";
    case pj::Jc2DeviceFamily::RightJoycon: return "right_joycon";
    case pj::Jc2DeviceFamily::ProController2: return "pro_controller_2";
    case pj::Jc2DeviceFamily::NsoGameCube: return "nso_gamecube";
  }
  return "unknown";
}

std::optional<ble::BleError> refuse_empty_selector(std::string_view selector) {
  if (!normalize_selector(selector).empty()) return std::nullopt;
  return ble::BleError::other(fmt::format("device selector '{}' holds no letter or digit", selector));
}

asio::awaitable<ble::BleResult<std::vector<Gen2Candidate>>> scan_gen2_candidates(
    std::chrono::nanoseconds duration, std::shared_ptr<platform::ble::Central> c) {
  auto adapter = co_await central::first_adapter(std::move(c));
  if (!adapter) co_return std::unexpected(adapter.error());
  auto devices = co_await central::scan(*adapter, std::nullopt, duration, false, std::nullopt);
  if (!devices) co_return std::unexpected(devices.error());
  co_return collect_gen2_candidates(std::move(*devices));
}

asio::awaitable<ble::BleResult<Gen2Candidate>> resolve_gen2_candidate(std::chrono::nanoseconds duration,
                                                                      std::string selector,
                                                                      std::shared_ptr<platform::ble::Central> c) {
  if (auto refused = refuse_empty_selector(selector)) co_return std::unexpected(std::move(*refused));
  auto list = co_await scan_gen2_candidates(duration, std::move(c));
  if (!list) co_return std::unexpected(list.error());
  auto found = find_candidate(std::move(*list), selector);
  if (!found) co_return std::unexpected(ble::BleError::device_not_found(selector));
  co_return std::move(*found);
}

}  // namespace zv::device_joycon::discovery
