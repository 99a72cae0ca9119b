#include <zv/cli/ble_link/ondrel/snapshot.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>

namespace zv::cli::commands::ble::link {

core::Bytes canonical_snapshot_bytes(const core::Uuid& sync_epoch, std::uint64_t revision,
                                     const std::vector<core::Uuid>& sorted_uuids) {
  core::ByteWriter w;
  w.u8(snapshot_format).bytes(sync_epoch.bytes()).u64_le(revision).u8(static_cast<std::uint8_t>(sorted_uuids.size()));
  for (const auto& u : sorted_uuids) w.bytes(u.bytes());
  return std::move(w).take();
}

std::array<std::uint8_t, 16> snapshot_hash(const core::Uuid& sync_epoch, std::uint64_t revision,
                                           const std::vector<core::Uuid>& sorted_uuids) {
  const auto digest = core::sha256(canonical_snapshot_bytes(sync_epoch, revision, sorted_uuids));
  std::array<std::uint8_t, 16> out{};
  std::copy_n(digest.begin(), out.size(), out.begin());
  return out;
}

std::expected<ValidatedSnapshot, std::string> validate_cloud_snapshot(const OndrelBindingSnapshot& s) {
  if (s.version != snapshot_format)
    return std::unexpected(
        fmt::format("Unsupported cloud snapshot version {}, expected {}", s.version, snapshot_format));
  if (s.binding_uuids.size() > max_snapshot_bindings)
    return std::unexpected(
        fmt::format("Cloud snapshot exceeds the Ondrel limit of {} bindings", max_snapshot_bindings));
  auto epoch = core::Uuid::parse(s.sync_epoch);
  if (!epoch) return std::unexpected(core::message(epoch.error()));
  auto hash = core::hex::decode(s.snapshot_hash);
  if (!hash) return std::unexpected(core::hex::message(hash.error()));
  if (hash->size() != 16) return std::unexpected(std::string("snapshot_hash must be 16 bytes"));
  auto uuids = core::parse_uuids(s.binding_uuids);
  if (!uuids) return std::unexpected(core::message(uuids.error()));
  const std::size_t parsed = uuids->size();
  std::sort(uuids->begin(), uuids->end());
  uuids->erase(std::unique(uuids->begin(), uuids->end()), uuids->end());
  if (uuids->size() != parsed) return std::unexpected(std::string("Cloud snapshot contains duplicate binding UUIDs"));
  ValidatedSnapshot v{.sync_epoch = *epoch, .binding_uuids = std::move(*uuids)};
  std::copy(hash->begin(), hash->end(), v.hash.begin());
  if (snapshot_hash(v.sync_epoch, s.revision, v.binding_uuids) != v.hash)
    return std::unexpected(std::string("Cloud snapshot hash does not match its contents"));
  return v;
}

core::Bytes snapshot_begin_body(const ValidatedSnapshot& v, std::uint64_t revision) {
  core::ByteWriter w;
  w.u8(snapshot_format).bytes(v.sync_epoch.bytes()).u64_le(revision);
  w.u8(static_cast<std::uint8_t>(v.binding_uuids.size())).bytes(v.hash);
  return std::move(w).take();
}

}  // namespace zv::cli::commands::ble::link
