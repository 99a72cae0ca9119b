#include <zv/testkit/action_set_cloud.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

namespace zv::testkit {

using nlohmann::json;

struct ActionSetCloud::State {
  struct User {
    std::vector<json> action_sets;
    std::vector<json> my_games;  // {my_id, game_id, config_id, added_via}
    std::vector<json> plays;
    std::vector<std::int64_t> submitted;
    std::set<std::int64_t> likes;
  };

  mutable std::mutex mutex;
  std::map<std::string, User> users;
  std::vector<json> games;
  std::map<std::int64_t, std::vector<json>> videos;
  std::vector<json> hot_games;
  std::vector<json> shared;
  std::map<std::int64_t, std::vector<json>> skills;
  std::size_t limit = 10000;
  std::int64_t next_config_id = 101;
  std::int64_t next_shared_id = 501;
  std::int64_t next_my_id = 901;

  static StubReply answer(const json& value, int status = 200) { return {.status = status, .body = value.dump()}; }
  static StubReply not_found() { return answer(json{{"success", false}, {"message", "not found"}}, 404); }

  const json* game(std::int64_t id) const {
    for (const auto& g : games)
      if (g.value("id", std::int64_t{0}) == id) return &g;
    return nullptr;
  }
  json* shared_by_id(std::int64_t id) {
    for (auto& s : shared)
      if (s["id"] == id) return &s;
    return nullptr;
  }
  static json* config(User& u, std::int64_t id) {
    for (auto& c : u.action_sets)
      if (c["id"] == id) return &c;
    return nullptr;
  }

  // The record as the library lists it: the catalogue's names joined in.
  json complete_action_set(json record) {
    record["id"] = next_config_id++;
    for (const char* key : {"config_key", "config_value", "introduction"})
      if (!record.contains(key)) record[key] = "";
    for (const char* key : {"is_active", "game_id", "device_type"})
      if (!record.contains(key)) record[key] = 0;
    if (const json* g = game(record["game_id"].get<std::int64_t>())) {
      if (!record.contains("english_name")) record["english_name"] = (*g)["name"];
      if (!record.contains("chinese_name") && g->contains("chineseName")) record["chinese_name"] = (*g)["chineseName"];
    }
    return record;
  }

  bool has_shared_sets(std::int64_t game_id) const {
    return std::any_of(shared.begin(), shared.end(), [&](const json& s) { return s["game_id"] == game_id; });
  }

  static bool contains_keyword(const json& g, const std::string& keyword) {
    for (const char* key : {"name", "chineseName", "chinese_name"}) {
      if (g.contains(key) && g[key].is_string() && g[key].get<std::string>().find(keyword) != std::string::npos)
        return true;
    }
    return false;
  }

  static json page_of(const std::vector<json>& all, std::int64_t page, std::int64_t size) {
    const auto total = static_cast<std::int64_t>(all.size());
    json items = json::array();
    for (std::int64_t i = (page - 1) * size; page >= 1 && i < total && i < page * size; ++i) items.push_back(all[i]);
    return json{{"items", items},
                {"total", total},
                {"current_page", page},
                {"total_pages", size > 0 ? (total + size - 1) / size : 0},
                {"page_size", size}};
  }

  json my_game_item(const json& entry) const {
    json item = entry;
    if (const json* g = game(entry["game_id"].get<std::int64_t>())) {
      item["name"] = (*g)["name"];
      for (const char* key : {"cover", "genres", "category", "web_url", "download_url"})
        if (g->contains(key)) item[key] = (*g)[key];
      if (g->contains("chineseName")) item["chinese_name"] = (*g)["chineseName"];
    } else {
      item["name"] = "";
    }
    return item;
  }

  static bool has_link(const json* g) {
    if (g == nullptr) return false;
    for (const char* key : {"website", "download_url", "web_url"})
      if (g->contains(key) && (*g)[key].is_string() && !(*g)[key].get<std::string>().empty()) return true;
    return false;
  }

  json sync(User& u, bool dry_run) {
    json r{{"dry_run", dry_run}, {"to_add", json::array()}, {"already_collected", json::array()},
           {"skipped_no_link", json::array()}, {"skipped_without_game_id", json::array()},
           {"added", json::array()}, {"errors", json::array()}};
    std::set<std::int64_t> seen;
    std::uint64_t without_game = 0;
    for (const auto& c : u.action_sets) {
      const auto game_id = c["game_id"].get<std::int64_t>();
      if (game_id <= 0) {
        ++without_game;
        r["skipped_without_game_id"].push_back(
            json{{"config_id", c["id"]}, {"config_key", c["config_key"]}, {"game_id", c["game_id"]}});
        continue;
      }
      if (!seen.insert(game_id).second) continue;
      const json* g = game(game_id);
      json item{{"game_id", game_id}, {"game_name", g ? (*g)["name"] : json("")}, {"config_id", c["id"]},
                {"config_key", c["config_key"]}};
      auto saved = std::find_if(u.my_games.begin(), u.my_games.end(),
                                [&](const json& m) { return m["game_id"] == game_id; });
      if (!has_link(g)) {
        r["skipped_no_link"].push_back(item);
      } else if (saved != u.my_games.end()) {
        item["already_exists"] = true;
        item["my_id"] = (*saved)["my_id"];
        r["already_collected"].push_back(item);
      } else if (dry_run) {
        r["to_add"].push_back(item);
      } else {
        item["my_id"] = next_my_id;
        u.my_games.push_back(json{{"my_id", next_my_id++}, {"game_id", game_id}, {"config_id", c["id"]},
                                  {"added_via", "actionset_sync"}});
        r["added"].push_back(item);
      }
    }
    r["total_actionsets"] = u.action_sets.size();
    r["skipped_actionsets_without_game_id"] = without_game;
    r["candidate_games"] = seen.size();
    r["eligible_games"] = seen.size() - r["skipped_no_link"].size();
    r["to_add_games"] = dry_run ? r["to_add"].size() : std::size_t{0};
    r["already_collected_games"] = r["already_collected"].size();
    r["skipped_no_link_games"] = r["skipped_no_link"].size();
    r["added_games"] = r["added"].size();
    return r;
  }

  StubReply serve(const std::string& path, const json& body) {
    std::lock_guard lock{mutex};
    if (!body.is_object() || !body.contains("token") || !body["token"].is_string() ||
        body["token"].get<std::string>().empty()) {
      return answer(json{{"success", false}, {"message", "login required"}}, 401);
    }
    User& u = users[body["token"].get<std::string>()];
    auto num = [&](const char* key) { return body.value(key, std::int64_t{0}); };
    auto text = [&](const char* key) { return body.value(key, std::string{}); };

    if (path == "/download-configurations") return answer(u.action_sets);
    if (path == "/upload-configuration-with-game") {
      for (const auto& c : u.action_sets)
        if (c["config_key"] == body["config_key"]) return answer(json{{"success", false}, {"message", "name exists"}}, 402);
      if (u.action_sets.size() >= limit) return answer(json{{"success", false}, {"message", "limit"}}, 403);
      json record = body;
      record.erase("token");
      record = complete_action_set(std::move(record));
      u.action_sets.push_back(record);
      return answer(json{{"id", record["id"]}});
    }
    if (path == "/update-configuration-with-id" || path == "/activate-configuration-with-id" ||
        path == "/delete-configuration-with-id" || path == "/share-configuration-with-game") {
      json* c = config(u, num("config_id"));
      if (c == nullptr) return not_found();
      if (path == "/update-configuration-with-id") {
        for (auto it = body.begin(); it != body.end(); ++it) {
          if (it.key() != "token" && it.key() != "config_id") (*c)[it.key()] = it.value();
        }
      } else if (path == "/activate-configuration-with-id") {
        for (auto& other : u.action_sets) other["is_active"] = other["id"] == num("config_id") ? 1 : 0;
      } else if (path == "/delete-configuration-with-id") {
        std::erase_if(u.action_sets, [&](const json& x) { return x["id"] == num("config_id"); });
      } else {
        u.submitted.push_back(num("config_id"));
      }
      return answer(json{{"success", true}});
    }
    if (path == "/record-action-set-play-duration") {
      json record = body;
      record.erase("token");
      u.plays.push_back(record);
      return answer(json{{"success", true}});
    }
    if (path == "/game-info") {
      const json* g = game(num("gameID"));
      if (g == nullptr) return not_found();
      return answer(json{{"id", (*g)["id"]}, {"name", (*g)["name"]}, {"chineseName", g->value("chineseName", json())}});
    }
    if (path == "/game-videos") return answer(videos.count(num("gameID")) ? json(videos[num("gameID")]) : json::array());
    if (path == "/query-game" || path == "/query-shared-game") {
      json found = json::array();
      for (const auto& g : games) {
        if (!contains_keyword(g, text("keyword"))) continue;
        if (path == "/query-shared-game" && !has_shared_sets(g["id"].get<std::int64_t>())) continue;
        found.push_back(g);
      }
      return answer(found);
    }
    if (path == "/shared-configuration-pager") return answer(page_of(shared, num("page"), num("pageSize")));
    if (path == "/shared-game-pager") {
      std::vector<json> with_sets;
      for (const auto& g : games)
        if (has_shared_sets(g["id"].get<std::int64_t>())) with_sets.push_back(g);
      return answer(page_of(with_sets, num("page"), num("pageSize")));
    }
    if (path == "/shared-configuration-for-game") {
      json found = json::array();
      for (const auto& s : shared) {
        if (s["game_id"] != num("game_id")) continue;
        if (num("game_id") == 0 && s.value("game_name", json()) != body.value("game_name", json())) continue;
        found.push_back(s);
      }
      return answer(found);
    }
    if (path == "/shared-configuration-by-id") {
      json* s = shared_by_id(num("config_id"));
      return s == nullptr ? not_found() : answer(*s);
    }
    if (path == "/like-state") return answer(json{{"likeState", u.likes.count(num("shared_config_id")) > 0}});
    if (path == "/like-action-set") {
      json* s = shared_by_id(num("shared_config_id"));
      if (s == nullptr) return not_found();
      const bool like = body.value("like", false);
      const bool had = u.likes.count(num("shared_config_id")) > 0;
      if (like && !had) {
        u.likes.insert(num("shared_config_id"));
        (*s)["likes_count"] = (*s)["likes_count"].get<std::int64_t>() + 1;
      } else if (!like && had) {
        u.likes.erase(num("shared_config_id"));
        (*s)["likes_count"] = (*s)["likes_count"].get<std::int64_t>() - 1;
      }
      return answer(json{{"success", true}});
    }
    if (path == "/increment-download-count") {
      json* s = shared_by_id(num("config_id"));
      if (s == nullptr) return not_found();
      (*s)["download_count"] = (*s)["download_count"].get<std::int64_t>() + 1;
      return answer(json{{"success", true}});
    }
    if (path == "/game-skills/list") {
      json items = json::array();
      for (const auto& item : skills[num("game_id")]) {
        if (item.value("device_type", 0) != num("device_type")) continue;
        if (body.contains("keyword")) {
          const std::string k = text("keyword");
          bool hit = item.value("skill_key", std::string{}).find(k) != std::string::npos;
          for (const auto& a : item.value("aliases", json::array())) hit = hit || a.get<std::string>().find(k) != std::string::npos;
          if (!hit) continue;
        }
        if (body.contains("category") && item.value("category", std::string{}) != text("category")) continue;
        items.push_back(item);
      }
      return answer(json{{"game_id", num("game_id")}, {"device_type", num("device_type")}, {"requested_locale", text("locale")},
                         {"fallback_locale", "en"}, {"supported_locales", json::array({"en", "zh-CN"})}, {"items", items}});
    }
    if (path == "/hot-games/list") {
      json list = json::array();
      for (const auto& h : hot_games) {
        json item = h;
        if (const json* g = game(h["game_id"].get<std::int64_t>())) item["name"] = (*g)["name"];
        if (!item.contains("name")) item["name"] = "";
        list.push_back(item);
      }
      return answer(list);
    }
    if (path == "/my-games/list") {
      json list = json::array();
      for (const auto& m : u.my_games) list.push_back(my_game_item(m));
      return answer(list);
    }
    if (path == "/my-games/add") {
      for (const auto& m : u.my_games) {
        if (m["game_id"] == num("game_id")) {
          return answer(json{{"my_id", m["my_id"]}, {"config_id", m["config_id"]}, {"already_exists", true}});
        }
      }
      if (game(num("game_id")) == nullptr) return not_found();
      json entry{{"my_id", next_my_id++}, {"game_id", num("game_id")}, {"config_id", nullptr},
                 {"added_via", body.value("added_via", json())}};
      // A hot game's default action set is copied into the library with the game.
      for (const auto& h : hot_games) {
        if (h["game_id"] != num("game_id") || !h.contains("default_config_id")) continue;
        if (json* s = shared_by_id(h["default_config_id"].get<std::int64_t>())) {
          json copy = complete_action_set(json{{"config_key", (*s)["config_key"]}, {"config_value", s->value("config_value", "")},
                                               {"game_id", (*s)["game_id"]}, {"device_type", (*s)["device_type"]}});
          u.action_sets.push_back(copy);
          entry["config_id"] = copy["id"];
        }
      }
      u.my_games.push_back(entry);
      return answer(json{{"my_id", entry["my_id"]}, {"config_id", entry["config_id"]}, {"already_exists", false}});
    }
    if (path == "/my-games/remove") {
      auto removed = std::erase_if(u.my_games, [&](const json& m) { return m["game_id"] == num("game_id"); });
      return answer(json{{"success", removed > 0}});
    }
    if (path == "/my-games/update-action") {
      for (auto& m : u.my_games) {
        if (m["game_id"] != num("game_id")) continue;
        if (!body["config_id"].is_null() && config(u, body["config_id"].get<std::int64_t>()) == nullptr) {
          return answer(json{{"success", false}, {"message", "no such action set"}});
        }
        m["config_id"] = body["config_id"];
        return answer(json{{"success", true}});
      }
      return answer(json{{"success", false}, {"message", "game not in My Games"}});
    }
    if (path == "/my-games/sync-from-actionsets") return answer(sync(u, body.value("dry_run", true)));
    return not_found();
  }
};

ActionSetCloud::ActionSetCloud(CloudStub& stub) : state_(std::make_shared<State>()) {
  static const char* const paths[] = {
      "/download-configurations", "/upload-configuration-with-game", "/update-configuration-with-id",
      "/activate-configuration-with-id", "/delete-configuration-with-id", "/share-configuration-with-game",
      "/record-action-set-play-duration", "/game-info", "/game-videos", "/query-game", "/query-shared-game",
      "/shared-configuration-pager", "/shared-game-pager", "/shared-configuration-for-game",
      "/shared-configuration-by-id", "/like-state", "/like-action-set", "/increment-download-count",
      "/game-skills/list", "/hot-games/list", "/my-games/list", "/my-games/add", "/my-games/remove",
      "/my-games/update-action", "/my-games/sync-from-actionsets"};
  for (const char* path : paths) {
    // The handler holds the state, so the stub may answer after this object is gone.
    stub.handle(Origin::api, path, [state = state_, path = std::string(path)](const RecordedRequest& r) {
      json body = json::parse(r.body, nullptr, false);
      if (body.is_discarded()) return State::answer(json{{"message", "bad json"}}, 400);
      return state->serve(path, body);
    });
  }
}

ActionSetCloud::~ActionSetCloud() = default;

std::int64_t ActionSetCloud::add_action_set(const std::string& token, const json& record) {
  std::lock_guard lock{state_->mutex};
  json r = state_->complete_action_set(record);
  state_->users[token].action_sets.push_back(r);
  return r["id"].get<std::int64_t>();
}

void ActionSetCloud::add_game(const json& game) {
  std::lock_guard lock{state_->mutex};
  state_->games.push_back(game);
}

void ActionSetCloud::add_video(std::int64_t game_id, const json& video) {
  std::lock_guard lock{state_->mutex};
  state_->videos[game_id].push_back(video);
}

void ActionSetCloud::add_hot_game(const json& hot) {
  std::lock_guard lock{state_->mutex};
  json h = hot;
  h["hot_id"] = static_cast<std::int64_t>(state_->hot_games.size() + 1);
  state_->hot_games.push_back(h);
}

std::int64_t ActionSetCloud::add_shared(const json& shared) {
  std::lock_guard lock{state_->mutex};
  json s = shared;
  s["id"] = state_->next_shared_id++;
  for (const char* key : {"config_key", "introduction"})
    if (!s.contains(key)) s[key] = "";
  for (const char* key : {"user_id", "download_count", "likes_count", "game_id"})
    if (!s.contains(key)) s[key] = 0;
  state_->shared.push_back(s);
  return s["id"].get<std::int64_t>();
}

void ActionSetCloud::add_skill(std::int64_t game_id, const json& item) {
  std::lock_guard lock{state_->mutex};
  state_->skills[game_id].push_back(item);
}

void ActionSetCloud::set_action_set_limit(std::size_t limit) {
  std::lock_guard lock{state_->mutex};
  state_->limit = limit;
}

json ActionSetCloud::action_sets(const std::string& token) const {
  std::lock_guard lock{state_->mutex};
  auto it = state_->users.find(token);
  return it == state_->users.end() ? json::array() : json(it->second.action_sets);
}

json ActionSetCloud::action_set(const std::string& token, std::int64_t id) const {
  for (const auto& c : action_sets(token))
    if (c["id"] == id) return c;
  return nullptr;
}

json ActionSetCloud::shared(std::int64_t id) const {
  std::lock_guard lock{state_->mutex};
  json* s = state_->shared_by_id(id);
  return s == nullptr ? json() : *s;
}

json ActionSetCloud::my_games(const std::string& token) const {
  std::lock_guard lock{state_->mutex};
  auto it = state_->users.find(token);
  return it == state_->users.end() ? json::array() : json(it->second.my_games);
}

json ActionSetCloud::play_records(const std::string& token) const {
  std::lock_guard lock{state_->mutex};
  auto it = state_->users.find(token);
  return it == state_->users.end() ? json::array() : json(it->second.plays);
}

std::vector<std::int64_t> ActionSetCloud::submitted(const std::string& token) const {
  std::lock_guard lock{state_->mutex};
  auto it = state_->users.find(token);
  return it == state_->users.end() ? std::vector<std::int64_t>{} : it->second.submitted;
}

bool ActionSetCloud::liked(const std::string& token, std::int64_t shared_id) const {
  std::lock_guard lock{state_->mutex};
  auto it = state_->users.find(token);
  return it != state_->users.end() && it->second.likes.count(shared_id) > 0;
}

}  // namespace zv::testkit
