#pragma once
// The cloud's binding snapshot as the adapter receives it: the checks it must pass before any of
// it is sent, its canonical form and hash, and the body of the command that opens a transfer.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <zv/core/bytes.hpp>
#include <zv/core/uuid.hpp>

namespace zv::api::endpoints::ondrel_binding {
struct OndrelBindingSnapshot;
}

namespace zv::cli::commands::ble::link {

using api::endpoints::ondrel_binding::OndrelBindingSnapshot;

inline constexpr std::uint8_t snapshot_format = 2;
inline constexpr std::size_t max_snapshot_bindings = 8;

struct ValidatedSnapshot {
  core::Uuid sync_epoch;
  std::array<std::uint8_t, 16> hash{};
  std::vector<core::Uuid> binding_uuids;  // ascending byte order, no duplicates
  bool operator==(const ValidatedSnapshot&) const = default;
};

// 0x02, sync epoch, revision (u64 LE), count, the UUIDs in the order given: 26 + 16 x count bytes.
core::Bytes canonical_snapshot_bytes(const core::Uuid& sync_epoch, std::uint64_t revision,
                                     const std::vector<core::Uuid>& sorted_uuids);
// The first 16 bytes of the SHA-256 of the canonical form.
std::array<std::uint8_t, 16> snapshot_hash(const core::Uuid& sync_epoch, std::uint64_t revision,
                                           const std::vector<core::Uuid>& sorted_uuids);

// Version, size, UUID and hash texts, duplicates and the hash itself, in that order; the first
// failure is the error.
std::expected<ValidatedSnapshot, std::string> validate_cloud_snapshot(const OndrelBindingSnapshot& snapshot);

// The 42-byte body of SNAPSHOT_BEGIN: format, sync epoch, revision (LE), count, hash.
core::Bytes snapshot_begin_body(const ValidatedSnapshot& v, std::uint64_t revision);

}  // namespace zv::cli::commands::ble::link
