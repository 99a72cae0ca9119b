#include <zv/cli/ble_link/common.hpp>

#include <charconv>

#include <zv/cli/app/config/store.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/unicode.hpp>

namespace zv::cli::commands::ble::link {
namespace bonds = zv::ble::storage::bonds;

namespace {


// Drops "0x" prefixes, then "0X" prefixes (in that order only), then every white-space
// character anywhere.
std::string clean_hex(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  while (text.starts_with("0X")) text.remove_prefix(2);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto c = core::next_char(text, pos);
    if (!c) break;
    if (!core::is_whitespace(*c)) out.append(text.substr(start, pos - start));
  }
  return out;
}

std::optional<Key> key_from_clean(std::string_view clean) {
  if (clean.size() != 16) return std::nullopt;
  for (char c : clean)
    if (!core::hex::is_hex_digit(c)) return std::nullopt;
  auto bytes = core::hex::decode(clean);
  if (!bytes || bytes->size() != 8) return std::nullopt;
  Key key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// The account's phone number when logged in with one; the first failing check otherwise.
CmdResult<std::string> logged_in_phone(const app::config::ConfigStore& store) {
  if (!store.has_token()) return std::unexpected(plain(store.missing_login().message));
  if (core::trim(store.config.auth.phoneNumber).empty()) return std::unexpected(plain(no_phone_message));
  return store.config.auth.phoneNumber;
}

zv::ble::DeviceMode mode_of_bond_type(std::uint8_t type) {
  switch (type) {
    case 3: return zv::ble::DeviceMode::Xbox360;
    case 2: return zv::ble::DeviceMode::NsPro;
    default: return zv::ble::DeviceMode::Kbm;
  }
}


}  // namespace

std::string_view device_mode_name(zv::ble::DeviceMode mode) {
  switch (mode) {
    case zv::ble::DeviceMode::NsPro: return "nspro";
    case zv::ble::DeviceMode::Xbox360: return "xbox360";
    default: return "kbm";
  }
}

CmdResult<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text) {
  auto clean = clean_hex(text);
  if (clean.size() % 2 != 0)
    return std::unexpected(plain("invalid hex string (odd length): " + std::string(text)));
  auto bytes = core::hex::decode(clean);
  if (!bytes) return std::unexpected(CmdError{"invalid hex string: " + std::string(text), core::hex::message(bytes.error())});
  return std::move(*bytes);
}

CmdResult<Key> parse_session_key_hex(std::string_view text) {
  auto key = key_from_clean(clean_hex(text));
  if (!key) return std::unexpected(plain(key_rule_message));
  return *key;
}

CmdResult<Key> parse_device_id_arg(std::string_view text) {
  auto key = parse_session_key_hex(text);
  if (!key) return std::unexpected(CmdError{"invalid Device ID: " + std::string(text), key.error().message});
  return *key;
}

bool is_session_key_hex(std::string_view text) { return key_from_clean(clean_hex(text)).has_value(); }

FirmwareVersion parse_image_version(std::string_view text) {
  std::uint8_t parts[3] = {0, 0, 0};
  std::size_t index = 0;
  std::size_t start = 0;
  while (index < 3 && start <= text.size()) {
    auto dot = text.find('.', start);
    auto piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.starts_with('+')) piece.remove_prefix(1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && ec == std::errc{} && end == piece.data() + piece.size() && value <= 255)
      parts[index] = static_cast<std::uint8_t>(value);
    ++index;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {parts[0], parts[1], parts[2]};
}

CmdResult<bonds::BondStore> load_bond_store() {
  auto parsed = bonds::parse_bond_file(bonds::bond_file_path());
  if (!parsed) return std::unexpected(from_ble(parsed.error()));
  if (parsed->second.kind == bonds::BondLoadStatus::Kind::Invalid)
    return std::unexpected(plain("bonds.json could not be read (" + parsed->second.message + ")"));
  return std::move(parsed->first);
}

CmdResult<std::optional<std::string>> account_default_device(app::config::ConfigStore& store) {
  auto phone = logged_in_phone(store);
  if (!phone) return std::unexpected(phone.error());
  return store.default_device();
}

CmdResult<std::string> resolve_device_id(app::config::ConfigStore& store, const std::optional<std::string>& given) {
  if (given && !core::trim(*given).empty()) return *given;
  auto found = account_default_device(store);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(plain(no_default_device_message));
  return **found;
}

CmdResult<BleTarget> resolve_target(app::config::ConfigStore& store, const std::optional<std::string>& device_id,
                                    const std::optional<std::string>& session_key, std::string_view local_name) {
  BleTarget target;
  target.local_name = std::string(local_name);
  if (session_key) {
    auto key = parse_session_key_hex(*session_key);
    if (!key) return std::unexpected(key.error());
    target.session_key = *key;
    if (device_id) {
      auto id = parse_device_id_arg(*device_id);
      if (!id) return std::unexpected(id.error());
      target.device_id = *id;
    }
    return target;
  }

  std::string chosen;
  if (device_id) {
    chosen = *device_id;
  } else {
    auto loaded = load_bond_store();
    if (!loaded) return std::unexpected(loaded.error());
    if (!loaded->file.bonds.empty()) {
      chosen = loaded->file.bonds.front().deviceId;
    } else {
      auto fallback = account_default_device(store);
      if (!fallback) return std::unexpected(fallback.error());
      if (!*fallback) return std::unexpected(plain(no_default_device_message));
      chosen = **fallback;
    }
  }

  auto loaded = load_bond_store();
  if (!loaded) return std::unexpected(loaded.error());
  const auto* bond = loaded->file.find_bond(chosen);
  if (!bond)
    return std::unexpected(plain("no bond found for Device ID " + chosen +
                                 ". Run `ble handshake` first or pass --session-key + --device-id."));
  auto key = parse_session_key_hex(bond->sessionKey);
  if (!key) return std::unexpected(key.error());
  auto id = parse_device_id_arg(bond->deviceId);
  if (!id) return std::unexpected(id.error());
  target.session_key = *key;
  target.device_id = *id;
  target.from_bond = true;
  target.device_mode = mode_of_bond_type(bond->deviceType);
  target.firmware_version = parse_image_version(bond->imageVersion);
  target.bond = bond->clone();
  return target;
}

CmdResult<void> remember_default_device(app::config::ConfigStore& store, std::string_view device_id) {
  auto phone = logged_in_phone(store);
  if (!phone) return std::unexpected(phone.error());
  auto stored = store.set_default_device(device_id);
  if (!stored) return std::unexpected(plain(stored.error().message));
  if (!*stored) return std::unexpected(plain(no_phone_message));
  return {};
}

CmdResult<void> forget_default_device(app::config::ConfigStore& store) {
  auto phone = logged_in_phone(store);
  if (!phone) return std::unexpected(phone.error());
  auto removed = store.remove_default_device();
  if (!removed) return std::unexpected(plain(removed.error().message));
  if (!*removed) return std::unexpected(plain(no_default_device_message));
  return {};
}

void forget_default_device_if(app::config::ConfigStore& store, std::string_view device_id) {
  if (!logged_in_phone(store)) return;
  auto current = store.default_device();
  if (current && *current == device_id) (void)store.remove_default_device();
}

}  // namespace zv::cli::commands::ble::link
