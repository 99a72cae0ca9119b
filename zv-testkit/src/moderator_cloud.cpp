/*
 * Plays the moderation side of the cloud on a CloudStub: the constructor registers a handler per
 * path, and the handlers work on tables kept in one shared State. Most paths go through
 * State::route, which parses the body, takes the mutex and checks the token's role before the
 * handler runs. The role lookup and the token refresh are registered directly, since they must
 * also answer for expired tokens. Tests fill and read the same tables through the setters and
 * getters, which take the same mutex. Handlers hold the State weakly, so the stub does not keep it
 * alive.
 */
#include <zv/testkit/moderator_cloud.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace zv::testkit {

using nlohmann::json;

namespace {


// Only ASCII letters change; the bytes of other UTF-8 characters stay as they are.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The needle must already be lowercase, as only the value is lowered here. An empty needle matches
// any string, but a value that is not a string never matches.
bool contains(const json& value, const std::string& needle) {
  return value.is_string() && lowered(value.get<std::string>()).find(needle) != std::string::npos;
}

// The element of `table` whose `key` member equals `id`.
json* find_by(json& table, const char* key, const json& id) {
  // Rows without the key are passed over. The pointer leads into the table itself, so callers can
  // edit the row through it, but must not use it after the table grows or shrinks.
  for (auto& row : table)
    if (row.contains(key) && row[key] == id) return &row;
  return nullptr;
}

}  // namespace

struct ModeratorCloud::State {
  enum class Need { login, moderator, admin };

  struct Account {
    std::string role;
    std::optional<std::string> fresh;  // set while the token is expired
  };

  // Guards all the tables below. It is not recursive: a handler run by route already holds it and
  // must not call ModeratorCloud's own methods, which lock it again.
  std::mutex mutex;
  // Keyed by token, so an expired token and its replacement are two accounts.
  std::map<std::string, Account> accounts;
  json pending = json::array();
  json approved = json::array();
  json certified = json::array();
  json games = json::array();
  json hot_games = json::array();
  json translations = json::array();
  json skill_rows = json::array();
  std::set<std::string> devices;

  // The account of the body's token, or the refusal the cloud answers with.
  std::optional<StubReply> check(const json& body, Need need) {
    const std::string token = body.value("token", "");
    auto it = accounts.find(token);
    // An expired token is refused with the same 401 as an unknown one, so the client has to
    // refresh it first.
    if (it == accounts.end() || it->second.fresh) return StubReply::text(401, "token expired or unknown");
    const std::string& role = it->second.role;
    // An admin or a developer passes wherever a moderator is needed, but the admin paths below
    // take the admin role alone.
    const bool moderator = role == "admin" || role == "developer" || role == "moderator";
    if (need == Need::moderator && !moderator) return StubReply::text(403, "forbidden");
    if (need == Need::admin && role != "admin") return StubReply::text(403, "admin only");
    return std::nullopt;
  }

  using Body = std::function<StubReply(const json&)>;
  void route(CloudStub& stub, Origin origin, const std::string& path, Need need, Body body) {
    // A strong pointer would let the handler keep the State alive for as long as the stub does.
    std::weak_ptr<State> weak = self;
    stub.handle(origin, path, [weak, need, body = std::move(body)](const RecordedRequest& r) {
      // The locked pointer keeps the State alive until the handler returns, even if the
      // ModeratorCloud is destroyed meanwhile.
      auto state = weak.lock();
      if (!state) return StubReply::text(503, "moderator cloud gone");
      // With exceptions turned off, malformed text parses to a discarded value, which is not an
      // object and so gets the 400 below.
      json request = json::parse(r.body, nullptr, false);
      if (!request.is_object()) return StubReply::text(400, "body is not a JSON object");
      std::lock_guard lock{state->mutex};
      if (auto refused = state->check(request, need)) return *refused;
      return body(request);
    });
  }

  std::weak_ptr<State> self;
};

ModeratorCloud::ModeratorCloud(CloudStub& stub) : state_(std::make_shared<State>()) {
  // Must come before the first route call, which copies this pointer; a handler made from an empty
  // one would answer 503 to everything.
  state_->self = state_;
  // The handlers below capture this reference. It stays valid while they run because route holds a
  // strong pointer around each call.
  State& s = *state_;
  using Need = State::Need;

  // The role lookup answers every token it knows; the access rules are the program's.
  auto role_handler = [weak = std::weak_ptr<State>(state_)](const RecordedRequest& r) {
    auto state = weak.lock();
    json request = json::parse(r.body, nullptr, false);
    if (!state || !request.is_object()) return StubReply::text(400, "bad request");
    std::lock_guard lock{state->mutex};
    auto it = state->accounts.find(request.value("token", ""));
    if (it == state->accounts.end()) return StubReply::text(401, "unknown token");
    // An expired token is still answered with success, and the role "expired" tells the client to
    // refresh.
    return StubReply::json(json{{"role", it->second.fresh ? "expired" : it->second.role}});
  };
  stub.handle(Origin::api, "/get-user-role", role_handler);
  stub.handle(Origin::api, "/refresh-token", [weak = std::weak_ptr<State>(state_)](const RecordedRequest& r) {
    auto state = weak.lock();
    json request = json::parse(r.body, nullptr, false);
    if (!state || !request.is_object()) return StubReply::text(400, "bad request");
    std::lock_guard lock{state->mutex};
    auto it = state->accounts.find(request.value("token", ""));
    // Only an expired token can be refreshed; a valid one gets 401 too. The account is left as it
    // is, so refreshing again gives the same new token.
    if (it == state->accounts.end() || !it->second.fresh) return StubReply::text(401, "nothing to refresh");
    return StubReply::json(json{{"token", *it->second.fresh}});
  });

  // Review queue.
  s.route(stub, Origin::api, "/list-pending-configurations", Need::moderator,
          [&s](const json&) { return StubReply::json(s.pending); });
  s.route(stub, Origin::api, "/review-configuration", Need::moderator, [&s](const json& b) {
    auto& p = s.pending;
    auto it = std::find_if(p.begin(), p.end(), [&](const json& c) { return c["id"] == b["id"]; });
    if (it == p.end()) return StubReply::text(404, "no such configuration");
    // Without isAccept the review counts as a rejection. Either way the configuration leaves the
    // queue; only an accepted id is kept.
    if (b.value("isAccept", false)) s.approved.push_back(b["id"]);
    p.erase(it);
    return StubReply::json(json::object());
  });
  s.route(stub, Origin::api, "/certify-configuration", Need::moderator, [&s](const json& b) {
    // Certifying needs the configuration to be pending still, so it has to come before the review
    // that removes it.
    if (find_by(s.pending, "id", b["config_id"]) == nullptr) return StubReply::text(404, "no such configuration");
    s.certified.push_back(b["config_id"]);
    return StubReply::json(json::object());
  });

  // Games table.
  s.route(stub, Origin::api, "/oa-list-all-games", Need::moderator, [&s](const json& b) {
    const std::int64_t page = b.value("page", 1);
    const std::int64_t size = b.value("pageSize", 20);
    const auto total = static_cast<std::int64_t>(s.games.size());
    json items = json::array();
    // Pages count from 1. With 45 games and a size of 20, page 3 covers indexes 40 to 44. A page
    // below 1 or past the end, or a size of 0 or less, gives no items.
    for (std::int64_t i = (page - 1) * size; size > 0 && i >= 0 && i < total && i < page * size; ++i)
      items.push_back(s.games[static_cast<std::size_t>(i)]);
    // Rounds up: 45 games at 20 a page make (45 + 19) / 20 = 3 pages.
    const std::int64_t pages = size > 0 ? (total + size - 1) / size : 0;
    return StubReply::json(json{{"total", total}, {"items", items}, {"current_page", page}, {"total_pages", pages},
                       {"page_size", size}});
  });
  s.route(stub, Origin::api, "/oa-query-game", Need::moderator, [&s](const json& b) {
    // An empty keyword finds each game that has a string as name or chineseName.
    const std::string keyword = lowered(b.value("keyword", ""));
    json found = json::array();
    for (const auto& g : s.games)
      if (contains(g.value("name", json()), keyword) || contains(g.value("chineseName", json()), keyword))
        found.push_back(g);
    return StubReply::json(found);
  });
  s.route(stub, Origin::api, "/oa-insert-game", Need::moderator, [&s](const json& b) {
    json game = b;
    // The body doubles as the new row, so the token is taken out before it is stored.
    game.erase("token");
    std::int64_t id = 1;
    // One above the highest id: with ids 3 and 7 the new game gets 8, and the first game in an
    // empty table gets 1. An id sent by the client is overwritten.
    for (const auto& g : s.games) id = std::max(id, g.value("id", std::int64_t{0}) + 1);
    game["id"] = id;
    s.games.push_back(game);
    return StubReply::json(json{{"id", id}, {"ok", true}});
  });
  s.route(stub, Origin::api, "/oa-update-game", Need::moderator, [&s](const json& b) {
    json* game = find_by(s.games, "id", b["gameId"]);
    if (game == nullptr) return StubReply::text(404, "no such game");
    // Merges the body into the row: fields it does not name keep their values, and unknown ones
    // are added.
    for (const auto& [k, v] : b.items())
      if (k != "token" && k != "gameId") (*game)[k] = v;
    return StubReply::json(json{{"id", b["gameId"]}, {"ok", true}});
  });
  s.route(stub, Origin::api, "/oa-fetch-igdb-game", Need::moderator, [](const json& b) {
    // Made up from the request without touching the tables; an igdbId of 42 gives "IGDB game 42".
    return StubReply::json(json{{"igdb_id", b["igdbId"]}, {"name", "IGDB game " + b["igdbId"].dump()}});
  });

  // Hot-game list.
  s.route(stub, Origin::api, "/oa-list-hot-games", Need::moderator, [&s](const json&) { return StubReply::json(s.hot_games); });
  s.route(stub, Origin::api, "/oa-add-hot-game", Need::moderator, [&s](const json& b) {
    std::int64_t id = 1;
    // The highest hot_id can come back: after removing 3 from 1, 2 and 3, the next entry is 3
    // again.
    for (const auto& h : s.hot_games) id = std::max(id, h.value("hot_id", std::int64_t{0}) + 1);
    json entry = b;
    entry.erase("token");
    entry["hot_id"] = id;
    s.hot_games.push_back(entry);
    return StubReply::json(json{{"hot_id", id}});
  });
  s.route(stub, Origin::api, "/oa-update-hot-game", Need::moderator, [&s](const json& b) {
    json* entry = find_by(s.hot_games, "hot_id", b["hot_id"]);
    if (entry == nullptr) return StubReply::text(404, "no such hot game");
    // hot_id may be copied along, since it equals the one the row was found by.
    for (const auto& [k, v] : b.items())
      if (k != "token") (*entry)[k] = v;
    return StubReply::json(json{{"hot_id", b["hot_id"]}, {"updated", true}});
  });
  s.route(stub, Origin::api, "/oa-remove-hot-game", Need::admin, [&s](const json& b) {
    auto& h = s.hot_games;
    auto it = std::find_if(h.begin(), h.end(), [&](const json& e) { return e["hot_id"] == b["hot_id"]; });
    if (it == h.end()) return StubReply::text(404, "no such hot game");
    h.erase(it);
    return StubReply::json(json{{"removed", b["hot_id"]}});
  });
  s.route(stub, Origin::api, "/oa-sync-hot-games", Need::admin, [&s](const json& b) {
    int updated = 0;
    for (const auto& item : b.value("games", json::array())) {
      // Ids not in the list are skipped and not counted, so updated can be lower than the number
      // of games sent. Only the order and the visibility change.
      if (json* entry = find_by(s.hot_games, "hot_id", item["hot_id"])) {
        (*entry)["sort_order"] = item["sort_order"];
        (*entry)["is_visible"] = item["is_visible"];
        ++updated;
      }
    }
    return StubReply::json(json{{"updated", updated}});
  });

  // Translations.
  s.route(stub, Origin::api, "/oa-list-game-translations", Need::moderator, [&s](const json& b) {
    json rows = json::array();
    for (const auto& t : s.translations)
      if (t["game_id"] == b["game_id"]) rows.push_back(t);
    return StubReply::json(rows);
  });
  // Game and locale together identify a row. A match is replaced as a whole, not merged, so fields
  // missing from the new version are lost. It takes no lock, as its callers already run under
  // route's.
  auto upsert = [&s](const json& t) {
    for (auto& row : s.translations) {
      if (row["game_id"] == t["game_id"] && row["locale"] == t["locale"]) {
        row = t;
        return;
      }
    }
    s.translations.push_back(t);
  };
  s.route(stub, Origin::api, "/oa-upsert-game-translation", Need::moderator, [upsert](const json& b) {
    json t = b;
    t.erase("token");
    upsert(t);
    return StubReply::json(json{{"game_id", b["game_id"]}, {"locale", b["locale"]}, {"saved", true}});
  });
  s.route(stub, Origin::api, "/oa-batch-import-translations", Need::moderator, [upsert](const json& b) {
    const json items = b.value("translations", json::array());
    for (const auto& t : items) upsert(t);
    // Counts the items sent, not the rows added: two items for the same game and locale count as 2
    // but leave one row.
    return StubReply::json(json{{"imported", items.size()}});
  });
  s.route(stub, Origin::api, "/oa-translation-coverage", Need::moderator, [&s](const json& b) {
    const std::string locale = b.value("locale", "");
    // A set, so that a game counts once however many locales it has. Rows (1, de), (1, fr) and (2,
    // de) give 2 without a locale and 1 for fr.
    std::set<json> covered;
    for (const auto& t : s.translations)
      if (locale.empty() || t["locale"] == locale) covered.insert(t["game_id"]);
    json out{{"games", s.games.size()}, {"translated", covered.size()}};
    out["locale"] = locale.empty() ? json(nullptr) : json(locale);
    return StubReply::json(out);
  });

  // Official game skills: one row per operation.
  s.route(stub, Origin::api, "/oa-list-game-skills", Need::moderator, [&s](const json& b) {
    json rows = json::array();
    for (const auto& row : s.skill_rows) {
      // Each filter applies only if the body names it; a row lacking the field then does not
      // match.
      if (b.contains("game_id") && row.value("game_id", json()) != b["game_id"]) continue;
      if (b.contains("device_type") && row.value("device_type", json()) != b["device_type"]) continue;
      const std::string keyword = lowered(b.value("keyword", ""));
      // The default is an empty string rather than null, so an empty keyword also keeps rows
      // without these fields.
      if (!contains(row.value("skill_key", json("")), keyword) && !contains(row.value("default_name", json("")), keyword))
        continue;
      // A row without skill_visible counts as visible, as do the rows the bulk path below adds.
      if (!b.value("include_hidden", false) && row.value("skill_visible", json(true)) == json(false)) continue;
      rows.push_back(row);
    }
    const std::int64_t page = b.value("page", 1);
    const std::int64_t size = b.value("pageSize", 50);
    // Taken after filtering, so total and total_pages describe the matching rows, not the whole
    // table.
    const auto total = static_cast<std::int64_t>(rows.size());
    json items = json::array();
    for (std::int64_t i = (page - 1) * size; size > 0 && i >= 0 && i < total && i < page * size; ++i)
      items.push_back(rows[static_cast<std::size_t>(i)]);
    return StubReply::json(json{{"total", total},
                       {"items", items},
                       {"current_page", page},
                       {"total_pages", size > 0 ? (total + size - 1) / size : 0}});
  });
  s.route(stub, Origin::api, "/oa-bulk-upsert-game-skills", Need::moderator, [&s](const json& b) {
    const json items = b.value("items", json::array());
    std::size_t operations = 0;
    // Counted before the dry-run test, so a dry run reports the same numbers as a real one: items
    // with 3 and 1 operations give 4 operations and 2 skills.
    for (const auto& item : items) operations += item.value("operations", json::array()).size();
    // Nothing is written unless the body sets dry_run to false.
    const bool dry = b.value("dry_run", true);
    if (!dry) {
      for (const auto& item : items) {
        for (const auto& op : item.value("operations", json::array())) {
          json row{{"skill_id", s.skill_rows.size() + 1},
                   {"game_id", item["game_id"]},
                   {"skill_key", item["skill_key"]},
                   {"default_name", item["default_name"]},
                   {"device_type", op["device_type"]},
                   {"operation_kind", op["operation_kind"]}};
          s.skill_rows.push_back(row);
        }
      }
    }
    return StubReply::json(json{{"dry_run", dry}, {"operations", operations}, {"skills", items.size()}});
  });

  // The factory service registers adapters for administrators.
  s.route(stub, Origin::factory, "/register-device", Need::admin, [&s](const json& b) {
    const std::string id = b.value("deviceID", "");
    // insert tells whether the id was new. A known device is no error: the reply only carries
    // another message and registered as false.
    const bool fresh = s.devices.insert(id).second;
    return StubReply::json(json{{"message", fresh ? "registered" : "device exists"}, {"registered", fresh}});
  });
}

// Handlers stay registered in the stub. Once the State is gone, those made by route answer 503 and
// the two token paths 400.
ModeratorCloud::~ModeratorCloud() = default;

void ModeratorCloud::account(const std::string& token, const std::string& role) {
  std::lock_guard lock{state_->mutex};
  // Replaces any account under this token, so an expired one becomes valid again.
  state_->accounts[token] = {role, std::nullopt};
}

void ModeratorCloud::expired(const std::string& token, const std::string& fresh, const std::string& role,
                             bool fresh_expired) {
  std::lock_guard lock{state_->mutex};
  state_->accounts[token] = {role, fresh};
  // With fresh_expired the replacement is expired as well: for a fresh token "b", refreshing "b"
  // yields "b-again", which is not added as an account and so gets 401.
  state_->accounts[fresh] = {role, fresh_expired ? std::optional<std::string>(fresh + "-again") : std::nullopt};
}

// Defines a setter and a getter for the State table of the same name. The getter returns a copy
// made under the lock, so later requests do not change what the caller holds.
#define ZV_MODERATOR_TABLE(name)                            \
  void ModeratorCloud::set_##name(json value) {             \
    std::lock_guard lock{state_->mutex};                    \
    state_->name = std::move(value);                        \
  }                                                         \
  json ModeratorCloud::name() const {                       \
    std::lock_guard lock{state_->mutex};                    \
    return state_->name;                                    \
  }
ZV_MODERATOR_TABLE(pending)
ZV_MODERATOR_TABLE(games)
ZV_MODERATOR_TABLE(hot_games)
ZV_MODERATOR_TABLE(translations)
ZV_MODERATOR_TABLE(skill_rows)
#undef ZV_MODERATOR_TABLE

json ModeratorCloud::certified() const {
  // Has no setter: the list grows only through the certify path, in the order of the requests.
  std::lock_guard lock{state_->mutex};
  return state_->certified;
}

json ModeratorCloud::approved() const {
  std::lock_guard lock{state_->mutex};
  return state_->approved;
}

void ModeratorCloud::set_registered_devices(std::set<std::string> ids) {
  std::lock_guard lock{state_->mutex};
  // Replaces the whole set; ids given here are answered as existing devices when they are
  // registered.
  state_->devices = std::move(ids);
}

std::set<std::string> ModeratorCloud::registered_devices() const {
  std::lock_guard lock{state_->mutex};
  return state_->devices;
}

}  // namespace zv::testkit
