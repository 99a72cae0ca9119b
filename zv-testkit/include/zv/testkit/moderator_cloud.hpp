#pragma once
// The moderators' side of the cloud as a stateful double on a CloudStub: accounts with
// roles, the role lookup and token refresh, the review queue, the games table, the hot-game
// list, game translations, official game skills and the factory's device registration.
//
// Every moderator path answers by the role of the token in its body: 401 for a token it
// does not know (or an expired one), 403 for a role without moderator rights, and the
// admin-only paths (hot-game removal and sync, device registration) 403 for anyone but an
// admin. Answers are computed from the state, which requests change; a path scripted on the
// stub answers from its script instead.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include <zv/testkit/cloud_stub.hpp>

namespace zv::testkit {

class ModeratorCloud {
 public:
  // Installs the handlers on `stub`, which must outlive this object.
  explicit ModeratorCloud(CloudStub& stub);
  ~ModeratorCloud();
  ModeratorCloud(const ModeratorCloud&) = delete;
  ModeratorCloud& operator=(const ModeratorCloud&) = delete;

  // A login: its token and the role text that /get-user-role answers for it.
  void account(const std::string& token, const std::string& role);
  // The token answers the role "expired" until it is refreshed; /refresh-token then
  // hands out `fresh`, which has `role`. When `fresh_expired` is set, the fresh token
  // is itself answered as expired.
  void expired(const std::string& token, const std::string& fresh, const std::string& role,
               bool fresh_expired = false);

  // The state, as JSON records of the cloud's own forms. Setters replace a whole table.
  void set_pending(nlohmann::json configurations);
  void set_games(nlohmann::json games);
  void set_hot_games(nlohmann::json hot_games);
  void set_translations(nlohmann::json translations);
  void set_skill_rows(nlohmann::json rows);
  // The device ids that the factory knows already.
  void set_registered_devices(std::set<std::string> ids);

  nlohmann::json pending() const;
  nlohmann::json certified() const;  // ids of certified configurations
  nlohmann::json approved() const;   // ids of approved configurations
  nlohmann::json games() const;
  nlohmann::json hot_games() const;
  nlohmann::json translations() const;
  nlohmann::json skill_rows() const;
  std::set<std::string> registered_devices() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zv::testkit
