#pragma once
// Binding of accounts to adapters: bind, snapshot, list, unbind, factory reset
// and the confirmation that the adapter applied a snapshot. The operations only
// move data: `success` false is a normal answer for the caller to judge.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include <zv/api/client.hpp>
#include <zv/core/json_record.hpp>

namespace zv::api::endpoints::ondrel_binding {

// One binding of the calling account; written with all nine keys, null for absent.
struct AccountOndrelBinding {
  std::string device_id;
  std::string binding_uuid;
  std::string sync_epoch;
  std::uint64_t revision = 0;
  std::string snapshot_hash;
  std::optional<std::string> bound_at;
  std::optional<std::uint64_t> last_applied_revision;
  std::optional<std::string> last_applied_hash;
  std::optional<std::string> last_applied_at;
  bool operator==(const AccountOndrelBinding&) const = default;
};

// The cloud's binding snapshot of one adapter. zv::core::json::to_value gives
// the object with all ten keys (null for absent), keys in byte order.
struct OndrelBindingSnapshot {
  std::uint8_t version = 0;
  std::string device_id;
  std::string sync_epoch;
  std::uint64_t revision = 0;
  std::string snapshot_hash;
  std::vector<std::string> binding_uuids;
  std::optional<std::string> relation_uuid;
  std::optional<std::uint64_t> last_applied_revision;
  std::optional<std::string> last_applied_hash;
  std::optional<std::string> last_applied_at;
  bool operator==(const OndrelBindingSnapshot&) const = default;
};

struct BindResponse {
  bool success = false;
  bool created = false;
  OndrelBindingSnapshot snapshot;
  bool operator==(const BindResponse&) const = default;
};
struct BindingListResponse {
  bool success = false;
  std::vector<AccountOndrelBinding> bindings;
  bool operator==(const BindingListResponse&) const = default;
};
struct SnapshotResponse {
  bool success = false;
  OndrelBindingSnapshot snapshot;
  bool operator==(const SnapshotResponse&) const = default;
};
struct MutationResponse {
  bool success = false;
  bool changed = false;   // false when missing
  bool repeated = false;  // false when missing
  OndrelBindingSnapshot snapshot;
  bool operator==(const MutationResponse&) const = default;
};
// Also the answer of the personal game list's remove and update-action.
struct SuccessResponse {
  bool success = false;
  bool operator==(const SuccessResponse&) const = default;
};

struct TokenDeviceRequest {
  std::string token;
  std::string device_id;
};
struct UnbindRequest {
  std::string token;
  std::string device_id;
  std::string binding_uuid;
};
struct FactoryResetRequest {
  std::string token;
  std::string device_id;
  std::string request_id;
};
struct SyncConfirmRequest {
  std::string token;
  std::string device_id;
  std::string sync_epoch;
  std::uint64_t revision = 0;
  std::string snapshot_hash;
};

namespace j = zv::core::json;
const j::Record<AccountOndrelBinding>& json_record(j::For<AccountOndrelBinding>);
const j::Record<OndrelBindingSnapshot>& json_record(j::For<OndrelBindingSnapshot>);
const j::Record<BindResponse>& json_record(j::For<BindResponse>);
const j::Record<BindingListResponse>& json_record(j::For<BindingListResponse>);
const j::Record<SnapshotResponse>& json_record(j::For<SnapshotResponse>);
const j::Record<MutationResponse>& json_record(j::For<MutationResponse>);
const j::Record<SuccessResponse>& json_record(j::For<SuccessResponse>);
const j::Record<TokenDeviceRequest>& json_record(j::For<TokenDeviceRequest>);
const j::Record<UnbindRequest>& json_record(j::For<UnbindRequest>);
const j::Record<FactoryResetRequest>& json_record(j::For<FactoryResetRequest>);
const j::Record<SyncConfirmRequest>& json_record(j::For<SyncConfirmRequest>);

using client::ApiClient;
using client::ApiResult;

// POST /ondrel-binding/bind.
asio::awaitable<ApiResult<BindResponse>> bind(ApiClient client, std::string token, std::string device_id);
// POST /ondrel-binding/snapshot.
asio::awaitable<ApiResult<SnapshotResponse>> get_snapshot(ApiClient client, std::string token,
                                                          std::string device_id);
// POST /ondrel-binding/list.
asio::awaitable<ApiResult<BindingListResponse>> list_bindings(ApiClient client, std::string token);
// POST /ondrel-binding/unbind.
asio::awaitable<ApiResult<MutationResponse>> unbind(ApiClient client, std::string token,
                                                    std::string device_id, std::string binding_uuid);
// POST /ondrel-binding/factory-reset; `request_id` is a lower-case hyphenated UUID.
asio::awaitable<ApiResult<MutationResponse>> factory_reset(ApiClient client, std::string token,
                                                           std::string device_id, std::string request_id);
// POST /ondrel-binding/sync-confirm, with the values of the snapshot the
// adapter has just committed.
asio::awaitable<ApiResult<SnapshotResponse>> sync_confirm(ApiClient client, std::string token,
                                                          std::string device_id, std::string sync_epoch,
                                                          std::uint64_t revision, std::string snapshot_hash);

}  // namespace zv::api::endpoints::ondrel_binding
