#include <zv/testkit/binding_cloud.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <zv/core/bytes.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/sha256.hpp>
#include <zv/core/uuid.hpp>

namespace zv::testkit {

using nlohmann::json;

namespace {


std::string fresh_uuid() {
  static std::mt19937_64 rng{std::random_device{}()};
  std::array<std::uint8_t, 16> b{};
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return core::Uuid(b).to_string();
}

}  // namespace

struct BindingCloud::State {
  struct Adapter {
    std::string epoch = fresh_uuid();
    std::uint64_t revision = 1;
    std::map<std::string, std::string> members;  // token -> relationship UUID
    std::set<std::string> revoked;               // tokens whose snapshot names another relationship
    std::optional<std::uint64_t> applied_revision;
    std::optional<std::string> applied_hash;
    std::vector<std::uint64_t> receipts;
    std::map<std::string, std::uint64_t> resets;  // request id -> revision it produced
    bool corrupt = false;
  };
  mutable std::mutex m;
  std::set<std::string> tokens;
  std::map<std::string, Adapter> adapters;
  bool refuse_receipts = false;

  // The cloud's own reckoning of the hash, as the adapter checks it.
  static std::string hash_of(const Adapter& a) {
    std::vector<core::Uuid> uuids;
    for (const auto& [t, u] : a.members) uuids.push_back(*core::Uuid::parse(u));
    std::sort(uuids.begin(), uuids.end());
    core::Bytes c{2};
    const auto e = core::Uuid::parse(a.epoch)->bytes();
    c.insert(c.end(), e.begin(), e.end());
    for (int i = 0; i < 8; ++i) c.push_back(static_cast<std::uint8_t>(a.revision >> (8 * i)));
    c.push_back(static_cast<std::uint8_t>(uuids.size()));
    for (const auto& u : uuids) c.insert(c.end(), u.bytes().begin(), u.bytes().end());
    const auto d = core::sha256(c);
    std::string h = core::hex::encode(core::Bytes(d.begin(), d.begin() + 16));
    if (a.corrupt) h[0] = h[0] == '0' ? '1' : '0';
    return h;
  }
  json snapshot(const std::string& token, const std::string& id, const Adapter& a) const {
    std::vector<std::string> uuids;
    for (const auto& [t, u] : a.members) uuids.push_back(u);
    std::sort(uuids.begin(), uuids.end());
    json relation = nullptr;
    if (auto it = a.members.find(token); it != a.members.end())
      relation = a.revoked.contains(token) ? json(fresh_uuid()) : json(it->second);
    return {{"version", 2},
            {"device_id", id},
            {"sync_epoch", a.epoch},
            {"revision", a.revision},
            {"snapshot_hash", hash_of(a)},
            {"binding_uuids", uuids},
            {"relation_uuid", relation},
            {"last_applied_revision", a.applied_revision ? json(*a.applied_revision) : json(nullptr)},
            {"last_applied_hash", a.applied_hash ? json(*a.applied_hash) : json(nullptr)},
            {"last_applied_at", a.applied_revision ? json("2026-12-17T10:00:00Z") : json(nullptr)}};
  }
  json binding(const std::string& token, const std::string& id, const Adapter& a) const {
    return {{"device_id", id},
            {"binding_uuid", a.members.at(token)},
            {"sync_epoch", a.epoch},
            {"revision", a.revision},
            {"snapshot_hash", hash_of(a)},
            {"bound_at", "2026-12-17T09:00:00Z"},
            {"last_applied_revision", a.applied_revision ? json(*a.applied_revision) : json(nullptr)},
            {"last_applied_hash", a.applied_hash ? json(*a.applied_hash) : json(nullptr)},
            {"last_applied_at", nullptr}};
  }
};

BindingCloud::BindingCloud(CloudStub& stub) : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  using Body = std::function<StubReply(State&, const std::string& token, const json& body)>;
  auto route = [&stub, weak](const std::string& path, Body body) {
    stub.handle(Origin::api, path, [weak, body = std::move(body)](const RecordedRequest& r) {
      auto st = weak.lock();
      if (!st) return StubReply::text(503, "gone");
      auto request = json::parse(r.body, nullptr, false);
      if (!request.is_object() || !request.contains("token") || !request["token"].is_string())
        return StubReply::text(400, "bad request");
      std::lock_guard lk(st->m);
      const std::string token = request["token"];
      if (!st->tokens.contains(token)) return StubReply::text(401, "unknown token");
      return body(*st, token, request);
    });
  };
  route("/ondrel-binding/list", [](State& st, const std::string& token, const json&) {
    json list = json::array();
    for (const auto& [id, a] : st.adapters)
      if (a.members.contains(token)) list.push_back(st.binding(token, id, a));
    return StubReply::json({{"success", true}, {"bindings", list}});
  });
  route("/ondrel-binding/bind", [](State& st, const std::string& token, const json& b) {
    const std::string id = b.value("device_id", "");
    auto& a = st.adapters[id];
    const bool created = !a.members.contains(token);
    if (created) {
      a.members[token] = fresh_uuid();
      ++a.revision;
    }
    return StubReply::json({{"success", true}, {"created", created}, {"snapshot", st.snapshot(token, id, a)}});
  });
  route("/ondrel-binding/snapshot", [](State& st, const std::string& token, const json& b) {
    const std::string id = b.value("device_id", "");
    auto& a = st.adapters[id];
    return StubReply::json({{"success", true}, {"snapshot", st.snapshot(token, id, a)}});
  });
  route("/ondrel-binding/unbind", [](State& st, const std::string& token, const json& b) {
    const std::string id = b.value("device_id", "");
    auto& a = st.adapters[id];
    auto it = a.members.find(token);
    const bool changed = it != a.members.end() && it->second == b.value("binding_uuid", "");
    if (changed) {
      a.members.erase(it);
      ++a.revision;
    }
    return StubReply::json(
        {{"success", true}, {"changed", changed}, {"repeated", false}, {"snapshot", st.snapshot(token, id, a)}});
  });
  route("/ondrel-binding/factory-reset", [](State& st, const std::string& token, const json& b) {
    const std::string id = b.value("device_id", "");
    const std::string request = b.value("request_id", "");
    auto& a = st.adapters[id];
    const bool repeated = a.resets.contains(request);
    if (!repeated) {
      a.members.clear();
      ++a.revision;
      a.resets[request] = a.revision;
    }
    return StubReply::json(
        {{"success", true}, {"changed", !repeated}, {"repeated", repeated}, {"snapshot", st.snapshot(token, id, a)}});
  });
  route("/ondrel-binding/sync-confirm", [](State& st, const std::string& token, const json& b) {
    const std::string id = b.value("device_id", "");
    auto& a = st.adapters[id];
    const bool current = b.value("sync_epoch", "") == a.epoch && b.value("revision", std::uint64_t{0}) == a.revision &&
                         b.value("snapshot_hash", "") == State::hash_of(a);
    const bool ok = current && !st.refuse_receipts;
    if (ok) {
      a.applied_revision = a.revision;
      a.applied_hash = State::hash_of(a);
      a.receipts.push_back(a.revision);
    }
    return StubReply::json({{"success", ok}, {"snapshot", st.snapshot(token, id, a)}});
  });
}

BindingCloud::~BindingCloud() = default;

void BindingCloud::account(const std::string& token) {
  std::lock_guard lk(state_->m);
  state_->tokens.insert(token);
}

void BindingCloud::bind(const std::string& token, const std::string& device_id, const std::string& relationship) {
  std::lock_guard lk(state_->m);
  state_->tokens.insert(token);
  auto& a = state_->adapters[device_id];
  a.members[token] = relationship;
  ++a.revision;
}

void BindingCloud::revoke_relation(const std::string& token, const std::string& device_id) {
  std::lock_guard lk(state_->m);
  state_->adapters[device_id].revoked.insert(token);
}

void BindingCloud::corrupt_hash(const std::string& device_id, bool on) {
  std::lock_guard lk(state_->m);
  state_->adapters[device_id].corrupt = on;
}

void BindingCloud::refuse_receipts(bool on) {
  std::lock_guard lk(state_->m);
  state_->refuse_receipts = on;
}

json BindingCloud::snapshot(const std::string& token, const std::string& device_id) const {
  std::lock_guard lk(state_->m);
  auto it = state_->adapters.find(device_id);
  if (it == state_->adapters.end()) return nullptr;
  return state_->snapshot(token, device_id, it->second);
}

std::optional<std::string> BindingCloud::relationship(const std::string& token, const std::string& device_id) const {
  std::lock_guard lk(state_->m);
  auto it = state_->adapters.find(device_id);
  if (it == state_->adapters.end() || !it->second.members.contains(token)) return std::nullopt;
  return it->second.members.at(token);
}

std::vector<std::uint64_t> BindingCloud::receipts(const std::string& device_id) const {
  std::lock_guard lk(state_->m);
  auto it = state_->adapters.find(device_id);
  return it == state_->adapters.end() ? std::vector<std::uint64_t>{} : it->second.receipts;
}

}  // namespace zv::testkit
