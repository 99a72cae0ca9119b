#pragma once
// bonds.json: the bonded adapter and its session key. Written 0600 in a 0700 folder, replaced
// whole through a temporary file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zv/ble/error.hpp>
#include <zv/core/time.hpp>

namespace zv::ble::storage::bonds {

enum class BondKeySource : std::uint8_t { Phone, UserId, Zero, RawHex };
std::string_view key_source_name(BondKeySource s);  // "phone", "user-id", "zero", "raw-hex"

struct BondEntry {
  std::string deviceId;
  std::string sessionKey;
  std::uint8_t deviceType = 0;
  std::string imageVersion;
  BondKeySource keySource = BondKeySource::Zero;
  std::optional<std::string> keySeed;
  core::UtcTime bondedAt{};

  BondEntry clone() const { return *this; }
  // The entry's JSON object, two-space indent, starting at `indent` spaces.
  std::string serialize(std::size_t indent = 0) const;
  // From JSON text of one entry; the error is the reader's text.
  static std::expected<BondEntry, std::string> deserialize(std::string_view json);
};

struct BondFile {
  std::uint32_t version = 1;
  std::vector<BondEntry> bonds;

  void replace_bonds(BondEntry entry);
  const BondEntry* find_bond(std::string_view device_id) const;
  bool remove_bond(std::string_view device_id);
  std::string serialize() const;
};

struct BondStore {
  std::filesystem::path path;
  BondFile file;
};

struct BondLoadStatus {
  enum class Kind : std::uint8_t { Missing, Loaded, Invalid };
  Kind kind = Kind::Missing;
  std::string message;  // Invalid
};

// A bond file holds a few hundred bytes; anything near this bound is not one.
inline constexpr std::size_t max_bond_file_bytes = 1024 * 1024;

std::filesystem::path bond_file_path();
BleResult<BondStore> load_bonds();
BleResult<std::pair<BondStore, BondLoadStatus>> parse_bond_file(const std::filesystem::path& path);
BleResult<void> save_bonds(const BondStore& store);

}  // namespace zv::ble::storage::bonds
