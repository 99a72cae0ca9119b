/*
 * Runs the `oa` commands end to end: run_oa picks a handler from the command variant, and the
 * handler obtains a session, calls the cloud API and prints the answer. A session is a client plus
 * a token, handed out by require_oa_access only once the server has named a sufficient role. A
 * token renewed on the way is given to the config store and also travels in the session, so
 * handlers take it from there. Handlers return an exit code, and a refused session carries one
 * that they pass on unchanged. run_oa_status stands apart: it loads the configuration itself and
 * reports missing access as a result, not a failure.
 */
#include <zv/cli/oa/oa.hpp>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/api/endpoints/auth.hpp>
#include <zv/api/endpoints/oa.hpp>
#include <zv/api/types.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/commands/oa_tables.hpp>
#include <zv/cli/app/config/store.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/core/json.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/unicode.hpp>
#include <zv/platform/files.hpp>

namespace zv::cli::commands::oa {

namespace out = zv::cli::output;
namespace c = zv::api::client;
namespace j = zv::core::json;
using nlohmann::json;
using c::ApiResult;

namespace {

// Takes a single object as well as a list: the games listing passes its whole page here.
template <class T>
void print_records(const T& records) {
  auto text = j::to_text(records, j::Style::pretty);
  if (text) out::write_json_stdout(*text);
}

// The list in JSON mode, else its table.
template <class T>
void print_list(const std::vector<T>& records, const out::Row& headers,
                std::vector<out::Row> (*rows)(const std::vector<T>&)) {
  // The row builder is called only on the table path, so JSON output is made from the records
  // themselves and not from formatted cells.
  if (out::json_mode()) {
    print_records(records);
  } else {
    out::print_table(headers, rows(records));
  }
}

// The token goes in last and replaces a `token` key already present. The body must be an object or
// null, since nlohmann's operator[] with a string key throws on other types: `{"id": 7}` becomes
// `{"id": 7, "token": ...}`.
json body_with_token(const OaSession& s, json body = json::object()) {
  body["token"] = s.token;
  return body;
}

// A write whose answer is shown to the user.
// Paths and messages are literals: passed as pointers, never as temporaries in a co_await.
asio::awaitable<ApiResult<json>> post_value(const OaSession& s, const char* path, json body) {
  // The token is merged here, so callers pass only the command's own keys. Text and path are named
  // locals of this coroutine, built before the request is awaited.
  std::string text = c::json_body_value(body_with_token(s, std::move(body)));
  std::string where = path;
  co_return co_await s.client.post_json_value<json>(std::move(where), std::move(text));
}

// Same steps as post_value, but the caller picks the type the answer is read into, such as a
// vector of rows or a page. Use it where the rows are needed for a table.
template <class T>
asio::awaitable<ApiResult<T>> post_records(const OaSession& s, const char* path, json body) {
  std::string text = c::json_body_value(body_with_token(s, std::move(body)));
  std::string where = path;
  co_return co_await s.client.post_json_value<T>(std::move(where), std::move(text));
}

// Posts, then shows the answer under `message`.
asio::awaitable<int> write_and_show(const OaSession& s, const char* path, json body, const char* message) {
  // The session is held by reference across this await, so it must live in the caller's frame
  // until the call completes; the handlers do this by awaiting directly.
  auto answer = co_await post_value(s, std::move(path), std::move(body));
  if (!answer) co_return describe_oa_error(answer.error());
  co_return print_oa_result(message, *answer);
}

// ---------------------------------------------------------------- pending configurations

asio::awaitable<int> run_pending(const OaPendingCommand& command) {
  // Moderator level is enough for all pending commands. The error value is an exit code, not a
  // message, so it is returned without printing anything further.
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  const OaSession& s = *session;
  if (std::holds_alternative<PendingList>(command)) {
    using List = std::vector<zv::api::endpoints::oa::PendingConfiguration>;
    // Listing has no parameters, so the body starts as an empty object and ends up holding just
    // the token.
    auto list = co_await post_records<List>(s, "/list-pending-configurations", json::object());
    if (!list) co_return describe_oa_error(list.error());
    print_list(*list, pending_headers, &pending_rows);
    co_return 0;
  }
  if (const auto* certify = std::get_if<PendingCertify>(&command)) {
    // One copy of the id serves both the request and the confirmation line. This endpoint calls it
    // `config_id`, while the review endpoint below calls it `id`.
    const std::int64_t id = certify->id;
    std::string text = c::json_body_value(body_with_token(s, json{{"config_id", id}}));
    std::string path = "/certify-configuration";
    // There is no answer body to show, so success is reported with a line built from the id.
    auto done = co_await s.client.post_no_content(std::move(path), std::move(text));
    if (!done) co_return describe_oa_error(done.error());
    out::print_green("Certified pending configuration " + std::to_string(id) + ".");
    co_return 0;
  }
  // Approve and reject share one endpoint and differ only in `isAccept`: approving 7 sends id 7
  // with true, rejecting it sends id 7 with false. An alternative added to the variant needs its
  // own branch above, or std::get for PendingReject would throw std::bad_variant_access.
  const bool accept = std::holds_alternative<PendingApprove>(command);
  const std::int64_t id = accept ? std::get<PendingApprove>(command).id : std::get<PendingReject>(command).id;
  std::string text = c::json_body_value(body_with_token(s, json{{"id", id}, {"isAccept", accept}}));
  std::string path = "/review-configuration";
  auto done = co_await s.client.post_no_content(std::move(path), std::move(text));
  if (!done) co_return describe_oa_error(done.error());
  out::print_green(std::string(accept ? "Approved" : "Rejected") + " pending configuration " + std::to_string(id) +
                   ".");
  co_return 0;
}

// ---------------------------------------------------------------- games

asio::awaitable<int> run_games(const OaGamesCommand& command) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  const OaSession& s = *session;
  if (const auto* list = std::get_if<GamesList>(&command)) {
    // The paging keys are camel case here, unlike the snake case of the hot game bodies.
    json body{{"page", list->page}, {"pageSize", list->size}};
    using Page = zv::api::types::PagedResult<zv::api::endpoints::oa::OaGame>;
    auto page = co_await post_records<Page>(s, "/oa-list-all-games", std::move(body));
    if (!page) co_return describe_oa_error(page.error());
    // JSON mode prints the page object, not just its items. The table shows the items alone, so
    // the paging figures follow on a line of their own, for example "Page 2 of 5 (93 total)".
    if (out::json_mode()) {
      print_records(*page);
      co_return 0;
    }
    out::print_table(oa_game_headers, oa_game_rows(page->items));
    out::write_line_stdout("Page " + std::to_string(page->current_page) + " of " + std::to_string(page->total_pages) +
                           " (" + std::to_string(page->total) + " total)");
    co_return 0;
  }
  if (const auto* search = std::get_if<GamesSearch>(&command)) {
    using List = std::vector<zv::api::endpoints::oa::OaGame>;
    // The server does this search, in contrast to the hot games search, which filters a fetched
    // list locally.
    json body{{"keyword", search->keyword}};
    auto games = co_await post_records<List>(s, "/oa-query-game", std::move(body));
    if (!games) co_return describe_oa_error(games.error());
    print_list(*games, oa_game_headers, &oa_game_rows);
    co_return 0;
  }
  if (const auto* insert = std::get_if<GamesInsert>(&command)) {
    // Insert and update build their input with the same helper, so a new game field belongs there
    // and not in either branch.
    json body = game_input_from_args(insert->name, insert->fields).to_json_value();
    co_return co_await write_and_show(s, "/oa-insert-game", std::move(body), "Game created.");
  }
  if (const auto* update = std::get_if<GamesUpdate>(&command)) {
    auto input = game_input_from_args(update->name, update->fields);
    // Emptiness is judged before the game id is added. The id only selects the game, so an id
    // alone is refused and no request is sent.
    if (input.empty()) co_return out::fail("At least one field must be provided for game update.");
    json body = input.to_json_value();
    body["gameId"] = update->game_id;
    co_return co_await write_and_show(s, "/oa-update-game", std::move(body), "Game updated.");
  }
  // Reached when no earlier branch matched; std::get throws on another alternative, so a new
  // command must be handled above this line.
  const auto& igdb = std::get<GamesFetchIgdb>(command);
  json body{{"igdbId", igdb.igdb_id}};
  auto answer = co_await post_value(s, "/oa-fetch-igdb-game", std::move(body));
  if (!answer) co_return describe_oa_error(answer.error());
  // The answer is printed by itself in both output modes, without the success message that the
  // write commands add.
  out::print_json_value(*answer);
  co_return 0;
}

// ---------------------------------------------------------------- hot games

json visibility_body(json body, const std::optional<std::int64_t>& default_config_id,
                     const std::optional<std::int64_t>& sort_order, bool visible, bool hidden) {
  c::insert_opt_i64(body, "default_config_id", default_config_id);
  c::insert_opt_i64(body, "sort_order", sort_order);
  // Empty means the user said nothing about visibility, which an update must keep apart from
  // hiding. If both flags are set, visible wins by being tested first.
  std::optional<bool> shown;
  if (visible) {
    shown = true;
  } else if (hidden) {
    shown = false;
  }
  c::insert_opt_bool(body, "is_visible", shown);
  return body;
}

asio::awaitable<int> run_hot_games(const OaHotGamesCommand& command) {
  // All hot game commands start at moderator level; the two that need an administrator go through
  // a second check. A developer running remove passes this one and is then refused with the
  // permission message.
  auto first = co_await require_oa_access(false);
  if (!first) co_return first.error();
  // Decides which commands need an administrator. A new command that needs one must be added here,
  // since its own branch below does no role check.
  const bool admin_only = std::holds_alternative<HotRemove>(command) || std::holds_alternative<HotSync>(command);
  if (admin_only) {
    // The second check reads the configuration again, so it sees a token the first refreshed.
    auto second = co_await require_oa_access(true);
    if (!second) co_return second.error();
    *first = std::move(*second);
  }
  // For remove and sync this is the session of the second check, for the others that of the first.
  const OaSession& s = *first;

  // Listing and searching share one request and one way of printing; search only drops entries in
  // between.
  if (std::holds_alternative<HotList>(command) || std::holds_alternative<HotSearch>(command)) {
    auto list = co_await zv::api::endpoints::oa::list_hot_games(s.client, s.token);
    if (!list) co_return describe_oa_error(list.error());
    if (const auto* search = std::get_if<HotSearch>(&command)) {
      // Lowercased once, outside the lambda, so the work is not repeated for each game.
      const std::string keyword = zv::core::to_lowercase(search->keyword);
      std::erase_if(*list, [&](const auto& game) { return !hot_game_matches(keyword, game); });
    }
    print_list(*list, oa_hot_game_headers, &oa_hot_game_rows);
    co_return 0;
  }
  if (const auto* add = std::get_if<HotAdd>(&command)) {
    json body = visibility_body(json{{"game_id", add->game_id}}, add->default_config_id, add->sort_order,
                                add->visible, add->hidden);
    co_return co_await write_and_show(s, "/oa-add-hot-game", std::move(body), "Hot game added.");
  }
  if (const auto* update = std::get_if<HotUpdate>(&command)) {
    // Presence is what counts, so a sort_order of 0 is a valid change. The hot_id is left out of
    // the test because it only names the entry.
    if (!update->default_config_id && !update->sort_order && !update->visible && !update->hidden)
      co_return out::fail("At least one field must be provided for hot game update.");
    json body = visibility_body(json{{"hot_id", update->hot_id}}, update->default_config_id, update->sort_order,
                                update->visible, update->hidden);
    co_return co_await write_and_show(s, "/oa-update-hot-game", std::move(body), "Hot game updated.");
  }
  if (const auto* remove = std::get_if<HotRemove>(&command)) {
    json body{{"hot_id", remove->hot_id}};
    co_return co_await write_and_show(s, "/oa-remove-hot-game", std::move(body), "Hot game removed.");
  }
  const auto& sync = std::get<HotSync>(command);
  // By now both access checks have passed, so a user who is no administrator hears about the role
  // before any problem with the file.
  auto text = read_text_file(sync.file);
  if (!text) co_return out::fail("Failed to read " + sync.file + ": " + text.error());
  // The complete file is parsed before anything is posted, so a parse error leaves the server's
  // list untouched.
  auto items = j::read<std::vector<zv::api::endpoints::oa::HotGameSyncItem>>(*text);
  if (!items) co_return out::fail("Invalid hot games JSON: " + items.error().message());
  // Items are rebuilt key by key, so just these three fields are sent. The explicit array keeps an
  // empty list as `[]`, where a default json value would be null.
  json games = json::array();
  for (const auto& item : *items)
    games.push_back(json{{"hot_id", item.hot_id}, {"is_visible", item.is_visible}, {"sort_order", item.sort_order}});
  json body{{"games", std::move(games)}};
  co_return co_await write_and_show(s, "/oa-sync-hot-games", std::move(body), "Hot games synced.");
}

// ---------------------------------------------------------------- translations

json translation_value(const zv::api::endpoints::oa::GameTranslationInput& input) {
  // Upsert and batch import both convert through here, so an item has the same keys either way. A
  // failed conversion gives an empty object, not an error.
  auto value = j::to_value(input);
  return value ? std::move(*value) : json::object();
}

asio::awaitable<int> run_translations(const OaGameTranslationsCommand& command) {
  auto session = co_await require_oa_access(false);
  if (!session) co_return session.error();
  const OaSession& s = *session;
  if (const auto* list = std::get_if<TranslationsList>(&command)) {
    using Rows = std::vector<zv::api::endpoints::oa::GameTranslationRow>;
    json body{{"game_id", list->game_id}};
    auto rows = co_await post_records<Rows>(s, "/oa-list-game-translations", std::move(body));
    if (!rows) co_return describe_oa_error(rows.error());
    print_list(*rows, translation_headers, &translation_rows);
    co_return 0;
  }
  if (const auto* upsert = std::get_if<TranslationsUpsert>(&command)) {
    // Game id and locale only say which translation is meant, so one of the three text fields must
    // be given. An empty string counts as given, because the optionals are tested for presence.
    if (!upsert->name && !upsert->summary && !upsert->genres_display)
      co_return out::fail("At least one field must be provided for game translation upsert.");
    zv::api::endpoints::oa::GameTranslationInput input{.game_id = upsert->game_id,
                                                       .locale = upsert->locale,
                                                       .name = upsert->name,
                                                       .summary = upsert->summary,
                                                       .genres_display = std::nullopt};
    // Genres arrive as one comma-separated text and are converted before they are stored in the
    // input; the other fields are passed on as typed.
    if (upsert->genres_display) input.genres_display = comma_list_json_array(*upsert->genres_display);
    json body = translation_value(input);
    co_return co_await write_and_show(s, "/oa-upsert-game-translation", std::move(body), "Game translation saved.");
  }
  if (const auto* batch = std::get_if<TranslationsBatchImport>(&command)) {
    auto text = read_text_file(batch->file);
    if (!text) co_return out::fail("Failed to read " + batch->file + ": " + text.error());
    // The file holds an array of the same type that upsert builds. It is checked in stages,
    // reading, parsing, then emptiness, each with its own message, and nothing is posted until all
    // have passed.
    auto items = j::read<std::vector<zv::api::endpoints::oa::GameTranslationInput>>(*text);
    if (!items) co_return out::fail("Invalid game translations JSON: " + items.error().message());
    if (items->empty()) co_return out::fail("No game translations to import.");
    json translations = json::array();
    for (const auto& item : *items) translations.push_back(translation_value(item));
    json body{{"translations", std::move(translations)}};
    co_return co_await write_and_show(s, "/oa-batch-import-translations", std::move(body),
                                      "Game translations imported.");
  }
  const auto& coverage = std::get<TranslationsCoverage>(command);
  json body = json::object();
  // A blank locale is treated like a missing one: the key is left out, not sent as an empty
  // string. With "vi" the body holds that locale and the token; with spaces only, just the token.
  if (coverage.locale && !c::is_blank(*coverage.locale)) body["locale"] = *coverage.locale;
  auto answer = co_await post_value(s, "/oa-translation-coverage", std::move(body));
  if (!answer) co_return describe_oa_error(answer.error());
  out::print_json_value(*answer);
  co_return 0;
}

}  // namespace

// Appending at once copies the text out of strerror's buffer, which a later call may overwrite. On
// Linux, code 2 gives "No such file or directory (os error 2)".
std::string os_reason(int code) { return std::strerror(code) + std::string(" (os error ") + std::to_string(code) + ")"; }

// Returns the contents or a bare reason. The reason leaves out the path, because callers put
// "Failed to read", the file name and a colon in front.
std::expected<std::string, std::string> read_text_file(const std::string& path) {
  // Far above any manifest or batch file, far below what would exhaust memory.
  constexpr std::size_t limit = 64u << 20;
  auto read = zv::platform::files::read_file_bounded(path, limit);
  // Size is tested before the system error, since a file over the limit of 67,108,864 bytes gets
  // its own wording and not an error number.
  if (!read && read.error().too_large) return std::unexpected(std::string("the file is larger than 64 MiB"));
  if (!read) return std::unexpected(os_reason(read.error().error));
  // Text is checked ahead of the JSON parser, so a wrongly encoded file is reported as such and
  // not as bad JSON.
  if (!zv::core::is_valid_utf8(*read)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  // The dereferenced result is an lvalue, so without the move the whole file would be copied.
  return std::move(*read);
}

// The comparison is exact and case-sensitive: "Admin" does not match. "expired" is not in the set
// either, so an expired session counts as no access.
bool is_oa_role(std::string_view role) { return role == "admin" || role == "developer" || role == "moderator"; }

// Prints the error and returns the code of out::fail, so a handler can report and leave in a
// single co_return.
int describe_oa_error(const c::ApiError& error) { return out::fail(oa_error_text(error)); }

// In JSON mode the message is dropped, so the output is the server's answer alone. Otherwise the
// message comes first and the answer follows, dimmed.
int print_oa_result(std::string_view message, const json& answer) {
  if (out::json_mode()) {
    out::print_json_value(answer);
    return 0;
  }
  out::print_green(message);
  out::print_dim(j::write_pretty(answer));
  return 0;
}

// Asks the server for the role and renews the token at most once. That makes one request normally
// and three when the first role is "expired". The store is held by reference and must outlive the
// await; the returned token is the one the role was read with.
asio::awaitable<ApiResult<CurrentRole>> fetch_current_role(c::ApiClient client, std::string token, std::string phone,
                                                           zv::cli::config::ConfigStore& store) {
  auto first = co_await zv::api::endpoints::auth::get_user_role(client, phone, token);
  if (!first) co_return std::unexpected(std::move(first.error()));
  // Expiry arrives as a role name in a successful answer, not as an error, so it has to be
  // compared here before the role is used.
  if (first->role != "expired") co_return CurrentRole{std::move(first->role), std::move(token)};
  auto refreshed = co_await zv::api::endpoints::auth::refresh_token(client, token);
  if (!refreshed) co_return std::unexpected(std::move(refreshed.error()));
  // A failed save has printed its own line; the new token is used all the same.
  (void)store.set_token(refreshed->token);
  // The role is read again with the new token. This answer is final: if it says "expired" again,
  // it goes back to the caller and no further refresh is tried.
  auto second = co_await zv::api::endpoints::auth::get_user_role(client, phone, refreshed->token);
  if (!second) co_return std::unexpected(std::move(second.error()));
  co_return CurrentRole{std::move(second->role), std::move(refreshed->token)};
}

// Gate for the commands that need OA rights. Local checks for token and phone come first, so a
// user who is not logged in causes no request.
asio::awaitable<std::expected<OaSession, int>> require_oa_access(bool admin_only) {
  auto store = zv::cli::config::ConfigStore::load();
  auto token = store.token();
  if (!token || token->empty()) co_return std::unexpected(out::fail("Not logged in. Run: zentravoke login"));
  const std::string phone = store.config.auth.phoneNumber;
  if (phone.empty()) co_return std::unexpected(out::fail("Missing phone number for current token. Run: zentravoke login"));
  auto client = cloud_errors::api_client_for_current(store.config);
  if (!client) co_return std::unexpected(1);
  // The saved token goes in by copy, and from here on current->token must be used, as it may be a
  // renewed one.
  auto current = co_await fetch_current_role(*client, *token, phone, store);
  if (!current) co_return std::unexpected(describe_oa_error(current.error()));
  const std::string& role = current->role;
  // Moving the token out leaves the role intact, since they are separate members. With admin_only,
  // "moderator" fails here and gets the permission message below; a role outside the three gets
  // the no-access message.
  if (admin_only ? role == "admin" : is_oa_role(role)) co_return OaSession{std::move(*client), std::move(current->token)};
  if (is_oa_role(role))
    co_return std::unexpected(out::fail("Current account does not have permission for this OA command (role: " + role + ")."));
  // Still "expired" after the refresh attempt means that logging in again is needed, so it is
  // worded as a session problem and not as a role.
  const std::string reason = role == "expired" ? "session expired" : "role: " + role;
  co_return std::unexpected(out::fail("Current account does not have OA access (" + reason + "). Run: zentravoke login"));
}

// Being logged out or lacking OA access is an ordinary answer here and returns 0. Only a missing
// client or a failed request gives an error.
asio::awaitable<int> run_oa_status() {
  auto store = zv::cli::config::ConfigStore::load();
  const std::string phone = store.config.auth.phoneNumber;
  const std::string username = store.config.auth.username;
  auto token = store.token();
  // The defaults describe a logged-out user and are printed as they stand in that case. Later
  // steps overwrite values without adding keys, so both JSON reports have the same six, with a
  // null role when logged out.
  json report{{"keyring_available", store.token_store_available},
              {"logged_in", false},
              {"oa_access", false},
              {"phone", phone},
              {"role", nullptr},
              {"username", username}};
  // The stored token is tested before it is dereferenced below; that order is what makes `*token`
  // valid.
  if (phone.empty() || !token || token->empty()) {
    if (out::json_mode()) {
      out::print_json_value(report);
    } else {
      out::print_yellow("Not logged in. Run: zentravoke login");
    }
    co_return 0;
  }
  auto client = cloud_errors::api_client_for_current(store.config);
  if (!client) co_return 1;
  auto current = co_await fetch_current_role(*client, *token, phone, store);
  if (!current) co_return describe_oa_error(current.error());
  const bool access = is_oa_role(current->role);
  // The JSON report covers accounts with and without access, so it is printed before the branch
  // that separates them.
  if (out::json_mode()) {
    report["logged_in"] = true;
    report["oa_access"] = access;
    report["role"] = current->role;
    out::print_json_value(report);
    co_return 0;
  }
  if (!access) {
    out::print_yellow("Logged in as " + phone + ", but this account does not have OA access (role: " + current->role +
                      ").");
    co_return 0;
  }
  out::print_green("Logged in to OA");
  if (!username.empty()) out::print_cyan("Username: " + username);
  out::print_cyan("Phone:    " + phone);
  out::print_cyan("Role:     " + current->role);
  co_return 0;
}

// The arguments are taken by value and stay in this coroutine's frame, which keeps the command
// alive while the handlers use it by reference across their awaits.
asio::awaitable<int> run_oa(OaArgs args) {
  const OaCommand& command = args.command;
  if (const auto* p = std::get_if<Pending>(&command)) co_return co_await run_pending(p->command);
  if (const auto* g = std::get_if<Games>(&command)) co_return co_await run_games(g->command);
  if (const auto* h = std::get_if<HotGames>(&command)) co_return co_await run_hot_games(h->command);
  if (const auto* t = std::get_if<GameTranslations>(&command)) co_return co_await run_translations(t->command);
  if (const auto* k = std::get_if<GameSkills>(&command)) co_return co_await run_oa_game_skills(k->command);
  // Whatever matched no branch above ends up as status, so a new command group needs its own line
  // before this one.
  co_return co_await run_oa_status();
}

}  // namespace zv::cli::commands::oa
