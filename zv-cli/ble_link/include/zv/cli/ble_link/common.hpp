#pragma once
// What the BLE commands share: hexadecimal bytes, session keys and device ids as typed, the
// adapter a command addresses (`BleTarget`) and the account's default adapter.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zv/ble/device_mode.hpp>
#include <zv/ble/error.hpp>
#include <zv/ble/storage/bonds.hpp>
#include <zv/platform/link_fault.hpp>

namespace zv::cli::app::config {
class ConfigStore;
}

namespace zv::cli::commands::ble::link {

// A failure of a BLE command: the text the user sees ("Error: " + message) and, when one
// thing failed inside another, the inner failure's text.
struct CmdError {
  // What a caller may branch on, as the failure below carried it; the texts stay as the failure
  // words them.
  using Kind = zv::platform::ble::LinkFault;
  std::string message;
  std::string cause;
  Kind kind = Kind::Other;
  // The cause is printed on the line after the message: the message alone gives no reason a
  // user can act on.
  bool shows_cause = false;
  // The command was stopped (Ctrl+C, a signal) while it waited: nothing failed, so nothing is
  // reported; the status says how it ended.
  bool cancelled = false;
};
template <class T>
using CmdResult = std::expected<T, CmdError>;

// A link-layer failure as the user sees it.
inline CmdError from_ble(const zv::ble::BleError& e) {
  return CmdError{
      .message = e.message(), .kind = e.link_fault, .cancelled = e.kind == zv::ble::BleError::Kind::Cancelled};
}
// A failure that is only its text.
inline CmdError plain(std::string_view text) { return CmdError{std::string(text), {}}; }

using Key = std::array<std::uint8_t, 8>;

// "kbm", "nspro" or "xbox360".
std::string_view device_mode_name(zv::ble::DeviceMode mode);

inline constexpr std::string_view key_rule_message = "session key must be exactly 16 hex chars (8 bytes)";
inline constexpr std::string_view no_phone_message =
    "Logged-in CLI user has no saved phone number. Run: zentravoke login";
inline constexpr std::string_view no_default_device_message =
    "No BLE device bound to this account. Run: zentravoke ble handshake first.";

// Bytes from hex digits; "0x" prefixes (then "0X" prefixes) and white space are dropped.
CmdResult<std::vector<std::uint8_t>> parse_hex_bytes(std::string_view text);
// Exactly 16 hex digits after the same clean-up.
CmdResult<Key> parse_session_key_hex(std::string_view text);
// The same rule; fails with "invalid Device ID: {text}".
CmdResult<Key> parse_device_id_arg(std::string_view text);
bool is_session_key_hex(std::string_view text);

struct FirmwareVersion {
  std::uint8_t major = 0, minor = 0, patch = 0;
};

struct BleTarget {
  std::string local_name;
  Key session_key{};
  std::optional<Key> device_id;
  bool from_bond = false;
  zv::ble::DeviceMode device_mode = zv::ble::DeviceMode::Kbm;
  FirmwareVersion firmware_version;
  std::optional<zv::ble::storage::bonds::BondEntry> bond;
};

// "1.2.3" as three numbers 0..255; a missing or unreadable piece is 0.
FirmwareVersion parse_image_version(std::string_view text);

// bonds.json for a command that reads a bond or writes the store: a file that exists but cannot
// be parsed is an error here (its text names why), so that nothing overwrites it unseen.
CmdResult<zv::ble::storage::bonds::BondStore> load_bond_store();

// The given id when not blank, else the account's default adapter.
CmdResult<std::string> resolve_device_id(app::config::ConfigStore& store, const std::optional<std::string>& given);
// The adapter and key: a given session key, else the bond of the given id, the first bond, or
// the account's default adapter.
CmdResult<BleTarget> resolve_target(app::config::ConfigStore& store, const std::optional<std::string>& device_id,
                                    const std::optional<std::string>& session_key, std::string_view local_name);

CmdResult<std::optional<std::string>> account_default_device(app::config::ConfigStore& store);
CmdResult<void> remember_default_device(app::config::ConfigStore& store, std::string_view device_id);
CmdResult<void> forget_default_device(app::config::ConfigStore& store);
// Clears the default adapter only when it is this id; never fails.
void forget_default_device_if(app::config::ConfigStore& store, std::string_view device_id);

}  // namespace zv::cli::commands::ble::link
