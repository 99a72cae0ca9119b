// `actionset set-action`, `set-joycon`, `patch` and `apply-skill`: edits of the mappings.
#include "commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/actionset/service.hpp>
#include <zv/api/endpoints/game_skills.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/app/context.hpp>
#include <zv/cli/app/output.hpp>
#include <zv/codec/mutation.hpp>
#include <zv/core/terminal_text.hpp>

#include "chosen_record.hpp"

namespace zv::cli::commands::actionset {

// Checks the flags, fetches and decodes the set, changes the fields in the decoded document, then
// asks, validates and uploads. It carries out the last stage itself rather than through
// confirm_and_upload_groups, because that function validates before asking. A change to the shared
// stage therefore has to be made here as well.
asio::awaitable<int> run_set_action(const SetAction& args, zv::cli::app::Context& ctx) {
  svc::ActionEditTexts texts{.group = args.group,
                             .action = args.action,
                             .enable = args.enable,
                             .disable = args.disable,
                             .keyboard_enable = args.keyboard_enable,
                             .keyboard_disable = args.keyboard_disable,
                             .keys = args.keys,
                             .press_type = args.press_type,
                             .sensitivity = args.sensitivity,
                             .press_duration = args.press_duration};
  // Needs only the typed texts, so it comes before the fetch, and a conflicting line ends without
  // a request.
  if (auto conflict = svc::action_flag_conflict(texts)) co_return out::fail(*conflict);
  auto chosen = co_await fetch_choose_decode(ctx, args.id, "This action set has no config_value.");
  if (!chosen) co_return chosen.error();
  const Record& r = chosen->record;
  // A reference, so the edit changes the fetched document in place; the same object is normalised
  // further down.
  json& doc = chosen->document;
  // Values are turned into an edit only now, so a wrong one is reported after the download, and an
  // unknown id or empty content is reported first.
  auto edit = svc::build_action_edit(texts);
  if (!edit) co_return out::fail(edit.error());
  auto applied = mutation::set_action_fields(doc, *edit);
  if (!applied) co_return out::fail(applied.error().text);
  // This edit asks before it checks the result, unlike the other edits.
  auto asked = cloud_session::confirm(
      fmt::format("Update action \"{}\" in group \"{}\" for action set {}?", args.action, args.group, args.id),
      args.yes);
  const bool go_on = co_await std::move(asked);
  if (!go_on) {
    ctx.out().print_dim("Aborted.");
    // The edit has touched only the local document, so leaving here keeps the cloud record as it
    // was.
    co_return 0;
  }
  auto normalized = codec::normalize_action_set(doc, codec_type(r.device_type));
  if (!normalized) co_return out::fail("Failed to normalize: " + normalized.error().message());
  auto report = codec::validate_action_set(*normalized);
  // Reached only after a yes, so a user may confirm and still get an error; nothing is uploaded in
  // that case.
  if (!report.valid) {
    print_invalid("Mutation produced invalid action set", report);
    co_return 1;
  }
  auto share = codec::encode_action_set_share(*normalized, codec_type(r.device_type));
  if (!share) co_return out::fail("Failed to encode: " + share.error().message());
  int status = co_await upload_share(chosen->cloud, r, std::move(*share));
  if (status != 0) co_return status;
  ctx.out().print_green(fmt::format("Updated action \"{}\" in group \"{}\".", args.action, args.group));
  co_return 0;
}

// Adds, changes or removes one entry, chosen by `source`, in the decoded document, and leaves the
// checks, question and upload to confirm_and_upload_groups. Content is decoded before the options
// are examined, so a fetch or decode error hides a bad option. An empty set gets the decoder's
// message, as no text of its own is passed.
asio::awaitable<int> run_set_joycon(const SetJoyCon& args, zv::cli::app::Context& ctx) {
  auto chosen = co_await fetch_choose_decode(ctx, args.id, std::nullopt);
  if (!chosen) co_return chosen.error();
  const Record& r = chosen->record;
  json& doc = chosen->document;
  // Two layers: the outer result tells whether the text could be parsed, and its value is what
  // goes into the edit. Testing `value` thus asks about a parse error, not whether the option was
  // given.
  auto value = svc::parse_optional_number("target-value", args.target_value);
  if (!value) co_return out::fail(value.error());
  auto vx = svc::parse_optional_number("target-vector-x", args.target_vector_x);
  if (!vx) co_return out::fail(vx.error());
  auto vy = svc::parse_optional_number("target-vector-y", args.target_vector_y);
  if (!vy) co_return out::fail(vy.error());
  mutation::JoyConEntryEdit edit{.source = args.source,
                                 .target_type = args.target_type,
                                 .target_code = args.target_code,
                                 .target_value = *value,
                                 .target_vector_x = *vx,
                                 .target_vector_y = *vy,
                                 .remove = args.remove};
  // missing_target gets the whole edit, `remove` included, and names the one member to report. If
  // it is not the type, it is shown as --target-code.
  if (auto missing = mutation::missing_target(edit)) {
    const std::string_view option = *missing == mutation::JoyConTargetMember::type ? "--target-type" : "--target-code";
    co_return out::fail(fmt::format("{} is required unless --remove is used", option));
  }
  auto applied = mutation::upsert_joycon_mapping_entry(doc, edit);
  if (!applied) co_return out::fail(applied.error().text);
  std::string verb = args.remove ? "Remove" : "Update";
  std::string question = fmt::format("{} JoyCon mapping \"{}\" in action set {}?", verb, args.source, args.id);
  // The past tense is made by adding a d, giving "Removed" or "Updated", so any new verb must end
  // in e.
  std::string success = fmt::format("{}d JoyCon mapping \"{}\".", verb, args.source);
  co_return co_await confirm_and_upload_groups(ctx.out(), doc, args.yes, question, success, r, chosen->cloud);
}

// Gathers the operations from the options or the patch file, applies them to the decoded document
// and passes the result to the shared last stage.
asio::awaitable<int> run_patch(const Patch& args, zv::cli::app::Context& ctx) {
  auto chosen = co_await fetch_choose_decode(ctx, args.id, std::nullopt);
  if (!chosen) co_return chosen.error();
  const Record& r = chosen->record;
  json& doc = chosen->document;
  auto ops = svc::collect_patch_ops(args.op, args.path, args.value_json, args.value, args.patch_file);
  if (!ops) co_return out::fail(ops.error());
  // Operations run in order on the same document, so each sees the result of those before it. If
  // the third of five fails, the first two have changed only the local copy and the command ends
  // without an upload. Each operation is moved from and cannot be used again.
  for (auto& op : *ops) {
    auto applied = mutation::apply_json_patch(doc, std::move(op));
    if (!applied) co_return out::fail(applied.error().text);
  }
  std::string question = fmt::format("Apply JSON patch to action set {}?", args.id);
  std::string success = fmt::format("Patched action set {}.", args.id);
  co_return co_await confirm_and_upload_groups(ctx.out(), doc, args.yes, question, success, r, chosen->cloud);
}

// Looks up an official skill for the set's game and device type and writes its payload into one
// action. It uses fetch_and_choose, not fetch_choose_decode, because the lookup needs only the
// record's fields; the content is decoded once a skill has been found. The two checks on the skill
// options come first, as they need no request.
asio::awaitable<int> run_apply_skill(const ApplySkill& args, zv::cli::app::Context& ctx) {
  if (args.skill_id && args.skill_key) co_return out::fail("Use only one of --skill-id or --skill-key.");
  if (!args.skill_id && !args.skill_key) co_return out::fail("Provide either --skill-id or --skill-key.");
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  if (r.config_value.empty()) co_return out::fail("This action set has no config_value.");
  // A typed id wins even when it is unusable: --game-id 0 on a record with game 42 gives 0 and
  // fails on the next line, without falling back to 42.
  const std::int64_t game_id = args.game_id.value_or(r.game_id);
  if (game_id < 1) co_return out::fail("This action set has no game_id. Pass --game-id.");
  std::int32_t device_type = r.device_type;
  // The option replaces the record's type, so a record with type 0 works when --device-type 2 is
  // given. The range test in the else branch applies to the record's own value alone.
  if (args.device_type) {
    auto parsed = svc::parse_device_type_arg(*args.device_type);
    if (!parsed) co_return out::fail(parsed.error());
    if (*parsed == 0) co_return out::fail("device-type must be 1=KBM, 2=NSPro, or 3=Xbox360.");
    device_type = *parsed;
  } else if (device_type < 1 || device_type > 3) {
    co_return out::fail("This action set has no supported device_type. Pass --device-type.");
  }
  const CloudSession& cloud = *chosen.cloud;
  // The key and category are passed with the request, but the skill id is not;
  // select_official_skill applies it to the returned items.
  auto skills = co_await zv::api::endpoints::game_skills::list_game_skills(
      cloud.client, cloud.token, game_id, device_type, args.locale, args.skill_key, args.category);
  if (!skills) co_return app::cloud_errors::report_api_error(skills.error());
  auto skill = svc::select_official_skill(skills->items, args.skill_id, args.skill_key);
  if (!skill) co_return out::fail(skill.error());
  auto doc = decode_document(r);
  if (!doc) co_return out::fail(doc.error());
  // The edit takes the type used in the lookup, which --device-type may have set. The shared last
  // stage still normalises and encodes by the record's own type.
  mutation::SkillPayloadEdit edit{
      .group = args.group, .action = args.action, .payload = skill->operation_payload, .device_type = device_type};
  auto applied = mutation::apply_skill_operation(*doc, edit);
  if (!applied) co_return out::fail(applied.error().message());
  // The key comes from the cloud: shown with its control characters escaped, on the question
  // too, which goes to the terminal past the output layer.
  const std::string key = zv::core::escape_controls(skill->skill_key);
  std::string question =
      fmt::format("Apply skill \"{}\" to action \"{}\" in group \"{}\"?", key, args.action, args.group);
  std::string success = fmt::format("Applied skill \"{}\" to action \"{}\".", key, args.action);
  co_return co_await confirm_and_upload_groups(ctx.out(), *doc, args.yes, question, success, r, cloud);
}

}  // namespace zv::cli::commands::actionset
