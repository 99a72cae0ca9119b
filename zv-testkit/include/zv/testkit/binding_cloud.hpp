#pragma once
// The cloud's binding side as a stateful double on a CloudStub: accounts (by token), adapters
// with their members and relationship UUIDs, the binding snapshot of each adapter (sync epoch,
// revision, sorted binding UUIDs, the hash over its canonical form) and the receipts the
// adapters confirmed. It answers /ondrel-binding/list, bind, snapshot, unbind, factory-reset and
// sync-confirm from that state; a path scripted on the stub answers from its script instead.
// An unknown token gets 401.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/testkit/cloud_stub.hpp>

namespace zv::testkit {

class BindingCloud {
 public:
  // Installs the handlers on `stub`, which must outlive this object.
  explicit BindingCloud(CloudStub& stub);
  ~BindingCloud();
  BindingCloud(const BindingCloud&) = delete;
  BindingCloud& operator=(const BindingCloud&) = delete;

  void account(const std::string& token);
  // `token`'s account bound to the adapter with this relationship UUID (a new revision).
  void bind(const std::string& token, const std::string& device_id, const std::string& relationship);
  // The snapshot of the adapter names another relationship for `token` than its binding list does.
  void revoke_relation(const std::string& token, const std::string& device_id);
  // Snapshots of the adapter carry a hash that does not match their contents (or again do not).
  void corrupt_hash(const std::string& device_id, bool on = true);
  // sync-confirm answers success=false.
  void refuse_receipts(bool on);

  // The adapter's current snapshot as the cloud sends it to `token` (null without the adapter).
  nlohmann::json snapshot(const std::string& token, const std::string& device_id) const;
  std::optional<std::string> relationship(const std::string& token, const std::string& device_id) const;
  // Revisions the adapter confirmed, in order.
  std::vector<std::uint64_t> receipts(const std::string& device_id) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zv::testkit
