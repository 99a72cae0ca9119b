#pragma once
// Joy-Con 2 discovery: the candidates of a BLE scan, the selector that names one of them, and
// the JSON forms of the listings.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <zv/ble/central.hpp>
#include <zv/ble/error.hpp>
#include <zv/device_joycon/gen2.hpp>
#include <zv/protocol/jc2.hpp>

namespace zv::core::json {
class Writer;
}

namespace zv::device_joycon::discovery {

using ScannedDevice = zv::ble::central::DiscoveredDevice;
using gen2::Gen2ClassificationSource;
using gen2::Gen2Family;
using gen2::Gen2Side;

inline constexpr std::uint16_t NINTENDO_MANUFACTURER_ID = 0x0553;

struct Gen2Candidate {
  std::string id;
  std::string address;
  std::optional<std::string> name;
  std::optional<std::int16_t> rssi;
  std::optional<protocol::jc2::Jc2DeviceFamily> submodel;
  Gen2Family family = Gen2Family::OriginalPath;
  std::optional<Gen2Side> side_hint;
  Gen2ClassificationSource classification_source = Gen2ClassificationSource::ManufacturerSignature;
  std::uint16_t manufacturer_id = NINTENDO_MANUFACTURER_ID;
  std::string manufacturer_data_hex;

  // Members in declaration order; submodel as its variant name or null.
  void serialize(zv::core::json::Writer& w) const;
  // The same members as a value tree (keys in byte order).
  nlohmann::json to_json_value() const;
  // The normalised selector equals the normalised id, address or name (no name: "").
  bool matches_selector(std::string_view normalised_selector) const;
};

// ASCII letters lower-cased; every character but an ASCII letter or digit dropped.
std::string normalize_selector(std::string_view text);
// The first candidate that the selector names; nothing when none does or when the selector
// normalises to nothing (such a selector would name every nameless device).
std::optional<Gen2Candidate> find_candidate(std::vector<Gen2Candidate> list, std::string_view selector);

// The Joy-Con 2 candidates of a scan, in scan order; records without the signature under the
// Nintendo company id, or with data that is not hexadecimal, are left out.
std::vector<Gen2Candidate> collect_gen2_candidates(std::vector<ScannedDevice> devices);
// The records with any data under the Nintendo company id, unchanged, in scan order.
std::vector<ScannedDevice> retain_nintendo_devices(std::vector<ScannedDevice> devices);

// Whole words of the lower-cased name: "l"/"left" against "r"/"right"; both or neither: none.
std::optional<Gen2Side> guess_side_from_name(std::string_view name);
// address, connectable, id, manufacturer_data, manufacturer_data_by_id, name, rssi,
// service_uuids, side_guess.
nlohmann::json scan_device_to_json(const ScannedDevice& d);

// Table cells: "left_joycon", "right_joycon", "pro_controller_2", "nso_gamecube", else "unknown".
std::string_view submodel_cell(std::optional<protocol::jc2::Jc2DeviceFamily> f);

// First adapter (of the process's stack unless one is given), unfiltered scan for `duration`,
// candidates in scan order.
asio::awaitable<ble::BleResult<std::vector<Gen2Candidate>>> scan_gen2_candidates(
    std::chrono::nanoseconds duration, std::shared_ptr<platform::ble::Central> central = nullptr);
// The scan, then the candidate the selector names; "device {selector} not found" when none
// does, and a refusal when the selector holds no letter or digit.
asio::awaitable<ble::BleResult<Gen2Candidate>> resolve_gen2_candidate(
    std::chrono::nanoseconds duration, std::string selector, std::shared_ptr<platform::ble::Central> central = nullptr);
// The refusal of a selector without any letter or digit, when it is one.
std::optional<ble::BleError> refuse_empty_selector(std::string_view selector);

}  // namespace zv::device_joycon::discovery
