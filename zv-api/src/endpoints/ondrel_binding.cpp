#include <zv/api/endpoints/ondrel_binding.hpp>
#include <zv/api/types.hpp>

namespace zv::api::endpoints::ondrel_binding {

namespace c = zv::api::client;

const j::Record<AccountOndrelBinding>& json_record(j::For<AccountOndrelBinding>) {
  using R = AccountOndrelBinding;
  static const j::Record<R> r{"AccountOndrelBinding",
                              {
                                  j::required("device_id", &R::device_id),
                                  j::required("binding_uuid", &R::binding_uuid),
                                  j::required("sync_epoch", &R::sync_epoch),
                                  j::required("revision", &R::revision),
                                  j::required("snapshot_hash", &R::snapshot_hash),
                                  j::optional("bound_at", &R::bound_at),
                                  j::optional("last_applied_revision", &R::last_applied_revision),
                                  j::optional("last_applied_hash", &R::last_applied_hash),
                                  j::optional("last_applied_at", &R::last_applied_at),
                              }};
  return r;
}

const j::Record<OndrelBindingSnapshot>& json_record(j::For<OndrelBindingSnapshot>) {
  using R = OndrelBindingSnapshot;
  static const j::Record<R> r{"OndrelBindingSnapshot",
                              {
                                  j::required("version", &R::version),
                                  j::required("device_id", &R::device_id),
                                  j::required("sync_epoch", &R::sync_epoch),
                                  j::required("revision", &R::revision),
                                  j::required("snapshot_hash", &R::snapshot_hash),
                                  j::required("binding_uuids", &R::binding_uuids),
                                  j::optional("relation_uuid", &R::relation_uuid),
                                  j::optional("last_applied_revision", &R::last_applied_revision),
                                  j::optional("last_applied_hash", &R::last_applied_hash),
                                  j::optional("last_applied_at", &R::last_applied_at),
                              }};
  return r;
}

const j::Record<BindResponse>& json_record(j::For<BindResponse>) {
  using R = BindResponse;
  static const j::Record<R> r{"BindResponse",
                              {j::required("success", &R::success), j::required("created", &R::created),
                               j::required("snapshot", &R::snapshot)}};
  return r;
}

const j::Record<BindingListResponse>& json_record(j::For<BindingListResponse>) {
  using R = BindingListResponse;
  static const j::Record<R> r{"BindingListResponse",
                              {j::required("success", &R::success), j::required("bindings", &R::bindings)}};
  return r;
}

const j::Record<SnapshotResponse>& json_record(j::For<SnapshotResponse>) {
  using R = SnapshotResponse;
  static const j::Record<R> r{"SnapshotResponse",
                              {j::required("success", &R::success), j::required("snapshot", &R::snapshot)}};
  return r;
}

const j::Record<MutationResponse>& json_record(j::For<MutationResponse>) {
  using R = MutationResponse;
  static const j::Record<R> r{"MutationResponse",
                              {j::required("success", &R::success), j::defaulted("changed", &R::changed),
                               j::defaulted("repeated", &R::repeated), j::required("snapshot", &R::snapshot)}};
  return r;
}

const j::Record<SuccessResponse>& json_record(j::For<SuccessResponse>) {
  static const j::Record<SuccessResponse> r{"SuccessResponse",
                                            {j::required("success", &SuccessResponse::success)}};
  return r;
}

const j::Record<TokenDeviceRequest>& json_record(j::For<TokenDeviceRequest>) {
  using R = TokenDeviceRequest;
  static const j::Record<R> r{"TokenDeviceRequest",
                              {j::required("token", &R::token), j::required("device_id", &R::device_id)}};
  return r;
}

const j::Record<UnbindRequest>& json_record(j::For<UnbindRequest>) {
  using R = UnbindRequest;
  static const j::Record<R> r{"UnbindRequest",
                              {j::required("token", &R::token), j::required("device_id", &R::device_id),
                               j::required("binding_uuid", &R::binding_uuid)}};
  return r;
}

const j::Record<FactoryResetRequest>& json_record(j::For<FactoryResetRequest>) {
  using R = FactoryResetRequest;
  static const j::Record<R> r{"FactoryResetRequest",
                              {j::required("token", &R::token), j::required("device_id", &R::device_id),
                               j::required("request_id", &R::request_id)}};
  return r;
}

const j::Record<SyncConfirmRequest>& json_record(j::For<SyncConfirmRequest>) {
  using R = SyncConfirmRequest;
  static const j::Record<R> r{"SyncConfirmRequest",
                              {j::required("token", &R::token), j::required("device_id", &R::device_id),
                               j::required("sync_epoch", &R::sync_epoch), j::required("revision", &R::revision),
                               j::required("snapshot_hash", &R::snapshot_hash)}};
  return r;
}

asio::awaitable<ApiResult<BindResponse>> bind(ApiClient client, std::string token, std::string device_id) {
  std::string path = "/ondrel-binding/bind";
  std::string payload = c::json_body(TokenDeviceRequest{std::move(token), std::move(device_id)});
  co_return co_await client.post_json_value<BindResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<SnapshotResponse>> get_snapshot(ApiClient client, std::string token,
                                                          std::string device_id) {
  std::string path = "/ondrel-binding/snapshot";
  std::string payload = c::json_body(TokenDeviceRequest{std::move(token), std::move(device_id)});
  co_return co_await client.post_json_value<SnapshotResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<BindingListResponse>> list_bindings(ApiClient client, std::string token) {
  std::string path = "/ondrel-binding/list";
  std::string payload = c::json_body(types::TokenRequest{std::move(token)});
  co_return co_await client.post_json_value<BindingListResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<MutationResponse>> unbind(ApiClient client, std::string token,
                                                    std::string device_id, std::string binding_uuid) {
  std::string path = "/ondrel-binding/unbind";
  std::string payload = c::json_body(UnbindRequest{std::move(token), std::move(device_id), std::move(binding_uuid)});
  co_return co_await client.post_json_value<MutationResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<MutationResponse>> factory_reset(ApiClient client, std::string token,
                                                           std::string device_id, std::string request_id) {
  std::string path = "/ondrel-binding/factory-reset";
  std::string payload = c::json_body(FactoryResetRequest{std::move(token), std::move(device_id), std::move(request_id)});
  co_return co_await client.post_json_value<MutationResponse>(std::move(path), std::move(payload));
}

asio::awaitable<ApiResult<SnapshotResponse>> sync_confirm(ApiClient client, std::string token,
                                                          std::string device_id, std::string sync_epoch,
                                                          std::uint64_t revision, std::string snapshot_hash) {
  std::string path = "/ondrel-binding/sync-confirm";
  std::string payload = c::json_body(SyncConfirmRequest{std::move(token), std::move(device_id), std::move(sync_epoch), revision,
                                      std::move(snapshot_hash)});
  co_return co_await client.post_json_value<SnapshotResponse>(std::move(path), std::move(payload));
}

}  // namespace zv::api::endpoints::ondrel_binding
