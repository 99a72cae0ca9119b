// `actionset create`, `set-meta`, `record-play`, `delete`, `activate` and `share`: an action set's life in the cloud.
#include "commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/actionset/service.hpp>
#include <zv/api/endpoints/games.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/codec/templates.hpp>

#include "chosen_record.hpp"

namespace zv::cli::commands::actionset {

namespace {

// Any refusal other than a rename is worded as a game binding change, so a new MetaRefusal value
// would need its own text here.
void print_meta_refusal(const out::Sink& sink, svc::MetaRefusal refusal) {
  out::print_error(refusal == svc::MetaRefusal::rename
                       ? "The current backend does not support renaming an action set by ID yet."
                       : "The current backend does not support changing an action set's game binding by ID yet.");
  sink.print_dim("Supported set-meta fields for now: --introduction, --url, --device-type.");
}

// The requests that name an action set by its number alone, without fetching the list.
using IdCall = asio::awaitable<zv::api::client::ApiResult<void>> (*)(zv::api::client::ApiClient, std::string,
                                                                     std::int64_t);

// Logs in and sends the request; 0 when the cloud accepted it.
asio::awaitable<int> send_by_id(zv::cli::app::Context& ctx, std::int64_t id, IdCall call) {
  // Each request needs a session, and failing to open one gives status 1 before call is run. The
  // client and token are passed by value, as the IdCall signature demands, so the request
  // coroutine holds its own copies.
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto sent = co_await call(cloud->client, cloud->token, id);
  if (!sent) co_return app::cloud_errors::report_api_error(sent.error());
  co_return 0;
}

}  // namespace

// Builds a new set from the default groups for the chosen device. The session is opened before the
// arguments are parsed, so without a login the user hears about that first, even when the device
// type is also wrong.
asio::awaitable<int> run_create(const Create& args, zv::cli::app::Context& ctx) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto device_type = svc::parse_device_type_arg(args.device_type);
  if (!device_type) co_return out::fail(device_type.error());
  auto game = svc::resolve_create_game(args.game, args.game_id, args.game_name);
  if (!game) co_return out::fail(game.error());
  // lookup marks a game whose name still has to come from the cloud. The name must be filled in
  // before config is built below, because the upload carries both the id and the name.
  if (game->lookup) {
    auto info = co_await zv::api::endpoints::games::get_game_info(cloud->client, cloud->token, game->game_id);
    if (!info) co_return app::cloud_errors::report_api_error(info.error());
    game->game_name = info->name;
  }
  auto groups = zv::codec::templates::build_default_action_set(codec_type(*device_type));
  std::vector<json> list(groups.begin(), groups.end());
  auto share = codec::encode_action_groups_share(list, codec_type(*device_type));
  // An encoding failure never reached the network, but it is wrapped as an ApiError so that it
  // goes through the same reporter as the cloud's errors; the prefix tells them apart.
  if (!share)
    co_return app::cloud_errors::report_api_error(ApiError::network("codec error: " + share.error().message()));
  api_as::NewConfiguration config{.config_key = args.name,
                                  .config_value = std::move(*share),
                                  .introduction = args.introduction.value_or(""),
                                  .url = args.url.value_or(""),
                                  .game_id = game->game_id,
                                  .game_name = game->game_name,
                                  .device_type = *device_type};
  auto created = co_await api_as::upload_configuration(cloud->client, cloud->token, std::move(config));
  if (!created) {
    const ApiError& e = created.error();
    // The kind is tested along with the code because the number is an HTTP status only for Status
    // errors. On this upload 402 is read as a taken name and 403 as the set limit; other codes get
    // the general report.
    if (e.kind == ApiError::Kind::Status && e.status_code == 402) {
      co_return out::fail("An action set with that name already exists. Choose a different name.");
    }
    if (e.kind == ApiError::Kind::Status && e.status_code == 403) {
      co_return out::fail("Action set limit reached (max 10000). Delete some before creating new ones.");
    }
    co_return app::cloud_errors::report_api_error(e);
  }
  ctx.out().print_green(fmt::format("Created action set with ID: {}", created->id));
  co_return 0;
}

// Changes metadata by sending a full set of values: the flags given are merged with the fetched
// record, which is why the record is needed first. Renames and game changes may be refused before
// anything is asked or sent.
asio::awaitable<int> run_set_meta(const SetMeta& args, zv::cli::app::Context& ctx) {
  // The test is on presence, not content, so a flag given with an empty text still counts as
  // something to update.
  if (!args.name && !args.introduction && !args.url && !args.game_id && !args.game_name && !args.device_type) {
    co_return out::fail("Nothing to update. Provide at least one metadata flag.");
  }
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  svc::MetaEdit edit{.name = args.name,
                     .introduction = args.introduction,
                     .url = args.url,
                     .game_id = args.game_id,
                     .game_name = args.game_name};
  // edit has no device type yet at this point, so the refusal depends on the name and game fields
  // alone. A refused rename is reported even when the device type argument is also unreadable.
  if (auto refusal = svc::meta_refusal(r, edit)) {
    print_meta_refusal(ctx.out(), *refusal);
    co_return 1;
  }
  if (args.device_type) {
    auto parsed = svc::parse_device_type_arg(*args.device_type);
    if (!parsed) co_return out::fail(parsed.error());
    edit.device_type = *parsed;
  }
  // Merges the edit with the record. The summary below dereferences device_type, game_name and
  // introduction without a check, so svc::meta_changes must keep filling those three; only url may
  // stay unset, and it then shows as null.
  auto changes = svc::meta_changes(r, edit);
  auto asked = cloud_session::confirm(fmt::format("Update metadata for action set {}?", args.id), args.yes);
  const bool go_on = co_await std::move(asked);
  if (!go_on) {
    ctx.out().print_dim("Aborted.");
    co_return 0;
  }
  // The record's own key: sending the display name would rename a set whose key differs.
  json summary{{"device_type", *changes.device_type},
               {"game_id", r.game_id},
               {"game_name", *changes.game_name},
               {"id", r.id},
               {"introduction", *changes.introduction},
               {"name", svc::display_name(r)},
               {"url", changes.url ? json(*changes.url) : json(nullptr)}};
  const CloudSession& cloud = *chosen.cloud;
  // changes is moved away here, so the summary had to be built earlier. The key and game id come
  // from the record and not from the flags, which leaves both as they were.
  auto sent = co_await api_as::update_configuration(cloud.client, cloud.token, r.id, r.config_key, r.game_id,
                                                    std::move(changes));
  if (!sent) co_return app::cloud_errors::report_api_error(sent.error());
  // The summary holds the values that were sent, not a reply from the cloud, and is printed only
  // after the update was accepted.
  if (ctx.json()) {
    out::print_json_value(summary);
  } else {
    ctx.out().print_green(fmt::format("Updated metadata for action set {}.", args.id));
  }
  co_return 0;
}

// The id is checked first, so a malformed one fails without a prompt or a login. The session is
// opened only after the user agrees. No list is fetched, so an unknown id shows up as an error
// from the cloud.
asio::awaitable<int> run_delete(const Delete& args, zv::cli::app::Context& ctx) {
  auto id = svc::read_id(args.id);
  if (!id) co_return out::fail(svc::invalid_id_message(args.id));
  auto asked = cloud_session::confirm(fmt::format("Delete action set {}?", args.id), args.yes);
  const bool go_on = co_await std::move(asked);
  if (!go_on) {
    ctx.out().print_dim("Aborted.");
    co_return 0;
  }
  int status = co_await send_by_id(ctx, *id, &api_as::delete_configuration);
  if (status == 0) ctx.out().print_green(fmt::format("Deleted action set {}.", args.id));
  co_return status;
}

// Runs without a confirmation, unlike delete. The success line uses the id as the user typed it,
// while the request uses the parsed number.
asio::awaitable<int> run_activate(const Activate& args, zv::cli::app::Context& ctx) {
  auto id = svc::read_id(args.id);
  if (!id) co_return out::fail(svc::invalid_id_message(args.id));
  int status = co_await send_by_id(ctx, *id, &api_as::activate_configuration);
  if (status == 0) ctx.out().print_green(fmt::format("Activated action set {}.", args.id));
  co_return status;
}

asio::awaitable<int> run_share(const Share& args, zv::cli::app::Context& ctx) {
  auto id = svc::read_id(args.id);
  if (!id) co_return out::fail(svc::invalid_id_message(args.id));
  int status = co_await send_by_id(ctx, *id, &api_as::share_configuration);
  // Stops on failure so that neither of the two success lines appears; send_by_id has already
  // settled the status.
  if (status != 0) co_return status;
  ctx.out().print_green(fmt::format("Action set {} submitted for community review.", args.id));
  ctx.out().print_dim("It will appear in the community after admin approval.");
  co_return 0;
}

// The cloud call takes the set's content, game id and game name rather than the set's id, so the
// full record has to be fetched. The duration is checked before that, and 0 or less costs no
// request.
asio::awaitable<int> run_record_play(const RecordPlay& args, zv::cli::app::Context& ctx) {
  if (args.duration_sec < 1) co_return out::fail("duration-sec must be a positive integer.");
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  if (r.config_value.empty()) co_return out::fail("This action set has no config_value.");
  // An id of 0 or below counts as no game. The game name is softer: when missing it is sent as an
  // empty text.
  if (r.game_id <= 0) co_return out::fail("This action set has no game_id; cannot record play duration.");
  const CloudSession& cloud = *chosen.cloud;
  auto sent = co_await api_as::record_play_duration(cloud.client, cloud.token, r.config_value, r.game_id,
                                                    r.game_name.value_or(""), args.duration_sec);
  if (!sent) co_return app::cloud_errors::report_api_error(sent.error());
  if (ctx.json()) {
    out::print_json_value(
        json{{"duration_sec", args.duration_sec}, {"game_id", r.game_id}, {"id", r.id}, {"recorded", true}});
  } else {
    ctx.out().print_green(fmt::format("Recorded {}s play duration for action set {}.", args.duration_sec, args.id));
  }
  co_return 0;
}

}  // namespace zv::cli::commands::actionset
