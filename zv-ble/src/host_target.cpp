#include <zv/ble/host_target.hpp>

#include <algorithm>

#include <zv/ble/storage/bonds.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/number.hpp>

namespace zv::ble::host_target {

std::expected<std::array<std::uint8_t, 8>, std::string> parse_key_hex(std::string_view text) {
  const std::string clean = core::hex::compact(text);
  auto bytes = clean.size() == 16 ? core::hex::decode(clean) : std::unexpected(core::hex::HexError{});
  if (!bytes) return std::unexpected(std::string("session key must be exactly 16 hex chars (8 bytes)"));
  std::array<std::uint8_t, 8> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

bool same_device_id(std::string_view a, std::string_view b) {
  auto ka = parse_key_hex(a);
  auto kb = parse_key_hex(b);
  if (ka && kb) return *ka == *kb;
  return a == b;
}

std::array<std::uint8_t, 3> parse_firmware_version(std::string_view text) {
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    if (auto v = core::parse_int<std::uint8_t>(piece)) out[i] = *v;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

std::expected<peripheral::PeripheralConfig, std::string> resolve_peripheral_config(const HostTarget& target) {
  peripheral::PeripheralConfig cfg;
  cfg.local_name = target.local_name;
  if (target.session_key) {
    auto key = parse_key_hex(*target.session_key);
    if (!key) return std::unexpected(key.error());
    cfg.session_key = *key;
    if (target.device_id) {
      auto id = parse_key_hex(*target.device_id);
      if (!id) return std::unexpected("invalid Device ID: " + *target.device_id + ": " + id.error());
      cfg.device_id = *id;
    }
    return cfg;
  }
  if (!target.device_id) return std::unexpected(std::string("no device id and no session key"));
  auto store = storage::bonds::load_bonds();
  if (!store) return std::unexpected("load bond store: " + store.error().message());
  const auto& bonds = store->file.bonds;
  auto found = std::find_if(bonds.begin(), bonds.end(),
                            [&](const auto& b) { return same_device_id(b.deviceId, *target.device_id); });
  if (found == bonds.end())
    return std::unexpected("no bond found for Device ID " + *target.device_id +
                           ". Run `zentravoke ble handshake` first.");
  auto key = parse_key_hex(found->sessionKey);
  if (!key) return std::unexpected(key.error());
  auto id = parse_key_hex(found->deviceId);
  if (!id) return std::unexpected("invalid Device ID: " + found->deviceId + ": " + id.error());
  cfg.session_key = *key;
  cfg.device_id = *id;
  cfg.bonded = true;
  cfg.device_mode = found->deviceType == 2   ? DeviceMode::NsPro
                    : found->deviceType == 3 ? DeviceMode::Xbox360
                                             : DeviceMode::Kbm;
  cfg.firmware_version = parse_firmware_version(found->imageVersion);
  return cfg;
}

}  // namespace zv::ble::host_target
