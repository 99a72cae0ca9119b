#pragma once
// The cloud's action-set side kept as state on a CloudStub, so that what one command changes
// the next one sees: each user's action sets (ids, activation, sharing, play records), the
// game catalogue with videos and hot games, official skills, the community's shared action
// sets with likes and downloads, and each user's My Games with their bindings.
//
// Users are told apart by the login token in the request body; a request without a token
// is answered 401. Ids are given out in increasing order. Names are unique per user: an
// upload under a taken name is answered 402, an upload beyond the limit 403.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/testkit/cloud_stub.hpp>

namespace zv::testkit {

class ActionSetCloud {
 public:
  // Installs the handlers of every path it serves on the API origin of `stub`, which must
  // outlive it. Scripts set on the stub still take precedence, for fault injection.
  explicit ActionSetCloud(CloudStub& stub);
  ~ActionSetCloud();
  ActionSetCloud(const ActionSetCloud&) = delete;
  ActionSetCloud& operator=(const ActionSetCloud&) = delete;

  // ---- seeding (records in the cloud's JSON form; missing members take defaults) ----
  // An action set of the user with this token; returns its id. A `config_value` member of
  // the record is kept as given.
  std::int64_t add_action_set(const std::string& token, const nlohmann::json& record);
  // A catalogue game (`id`, `name`, ... as /query-game answers them).
  void add_game(const nlohmann::json& game);
  void add_video(std::int64_t game_id, const nlohmann::json& video);
  // A hot game: `game_id` and optionally `default_config_id` (a shared action set copied
  // into My Games when the game is added).
  void add_hot_game(const nlohmann::json& hot);
  // A shared action set in the community; returns its id.
  std::int64_t add_shared(const nlohmann::json& shared);
  // An official skill operation, as /game-skills/list lists it; `game_id` selects the game.
  void add_skill(std::int64_t game_id, const nlohmann::json& item);
  // The most action sets one user may hold (10000 by default).
  void set_action_set_limit(std::size_t limit);

  // ---- inspection ----
  nlohmann::json action_sets(const std::string& token) const;
  nlohmann::json action_set(const std::string& token, std::int64_t id) const;  // null when absent
  nlohmann::json shared(std::int64_t id) const;                                // null when absent
  nlohmann::json my_games(const std::string& token) const;
  nlohmann::json play_records(const std::string& token) const;
  // Action set ids submitted for community review.
  std::vector<std::int64_t> submitted(const std::string& token) const;
  bool liked(const std::string& token, std::int64_t shared_id) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zv::testkit
