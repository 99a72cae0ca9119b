#include <zv/cli/actionset/family.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/actionset/files.hpp>
#include <zv/actionset/service.hpp>
#include <zv/api/endpoints/game_skills.hpp>
#include <zv/api/endpoints/games.hpp>
#include <zv/cli/actionset/cloud_session.hpp>
#include <zv/cli/commands/actionset.hpp>
#include <zv/cli/app/cloud_errors.hpp>
#include <zv/cli/grammar/actionset.hpp>
#include <zv/codec/actionset.hpp>
#include <zv/codec/json_text.hpp>
#include <zv/codec/mutation.hpp>
#include <zv/codec/templates.hpp>
#include <zv/core/json.hpp>

namespace zv::cli::commands::actionset {

namespace out = zv::cli::output;
namespace svc = zv::actionset::service;
namespace api_as = zv::api::endpoints::actionset;
namespace codec = zv::codec::actionset;
namespace mutation = zv::codec::mutation;
using zv::api::client::ApiError;
using cloud_session::CloudSession;
using nlohmann::json;
using Record = api_as::ActionSetConfig;

namespace {

std::uint32_t codec_type(std::int32_t device_type) { return static_cast<std::uint32_t>(device_type); }

// Prints the red line and gives the status 1.
void print_invalid(std::string_view header, const codec::ValidationReport& report) {
  out::print_error(fmt::format("{} — {} error(s):", header, report.errors.size()));
  for (const auto& e : report.errors) out::write_line_stderr("  • " + e);
}

// A record chosen by the typed id after the list was fetched; `status` is set when the
// command ends here.
struct Chosen {
  std::optional<CloudSession> cloud;
  std::optional<Record> record;
  int status = 0;
};

asio::awaitable<Chosen> fetch_and_choose(zv::cli::app::Context& ctx, const std::string& id_text) {
  Chosen c;
  auto id = svc::read_id(id_text);
  if (!id) {
    c.status = out::fail(svc::invalid_id_message(id_text));
    co_return c;
  }
  c.cloud = cloud_session::open(ctx);
  if (!c.cloud) {
    c.status = 1;
    co_return c;
  }
  auto list = co_await api_as::download_configurations(c.cloud->client, c.cloud->token);
  if (!list) {
    c.status = cloud_errors::report_api_error(list.error());
    co_return c;
  }
  c.record = svc::find_action_set_by_id(*list, *id);
  if (!c.record) c.status = out::fail(fmt::format("Action set with ID {} not found.", id_text));
  co_return c;
}

asio::awaitable<int> upload_share(const CloudSession& cloud, const Record& record, std::string share) {
  auto changes = svc::writeback_changes(record, std::move(share));
  std::string key = svc::writeback_config_key(record);
  auto sent = co_await api_as::update_configuration(cloud.client, cloud.token, record.id, std::move(key),
                                                    record.game_id, std::move(changes));
  if (!sent) co_return cloud_errors::report_api_error(sent.error());
  co_return 0;
}

// The shared last stage of the edits: normalise, validate, ask, encode, upload.
asio::awaitable<int> confirm_and_upload_groups(const json& document, bool yes, const std::string& question,
                                               const std::string& success, const Record& record,
                                               const CloudSession& cloud) {
  auto normalized = codec::normalize_action_set(document, codec_type(record.device_type));
  if (!normalized) co_return out::fail("Failed to normalize: " + normalized.error().message());
  auto report = codec::validate_action_set(*normalized);
  if (!report.valid) {
    print_invalid("Mutation produced invalid action set", report);
    co_return 1;
  }
  if (!yes && !cloud_session::confirm(question)) {
    out::print_dim("Aborted.");
    co_return 0;
  }
  auto share = codec::encode_action_set_share(*normalized, codec_type(record.device_type));
  if (!share) co_return out::fail("Failed to encode: " + share.error().message());
  int status = co_await upload_share(cloud, record, std::move(*share));
  if (status != 0) co_return status;
  out::print_green(success);
  co_return 0;
}

// The decoded document of the record, as a JSON array of its normalised groups.
std::expected<json, std::string> decode_document(const Record& record) {
  auto groups = codec::decode_action_set_share(record.config_value, codec_type(record.device_type));
  if (!groups) return std::unexpected("Failed to decode: " + groups.error().message());
  return json(std::move(*groups));
}

// ---- list, show ---------------------------------------------------------------------------

asio::awaitable<int> run_list(zv::cli::app::Context& ctx, const List& args) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto list = co_await api_as::download_configurations(cloud->client, cloud->token);
  if (!list) co_return cloud_errors::report_api_error(list.error());
  auto kept = args.game ? svc::filter_by_game(std::move(*list), *args.game) : std::move(*list);
  if (out::json_mode()) {
    cloud_session::print_record(kept);
    co_return 0;
  }
  cloud_session::print_safe_table(action_set_headers, svc::action_set_rows(kept));
  out::print_dim(fmt::format("{} action set(s)", kept.size()));
  co_return 0;
}

std::string key_code_text(const json& action) {
  auto it = action.find("keyCodes");
  if (it == action.end() || !it->is_array()) return "(none)";
  std::string codes;
  for (const auto& code : *it) {
    auto value = zv::codec::json_text::integer_in_i64(code);
    if (!value) continue;
    if (!codes.empty()) codes += ' ';
    codes += std::to_string(*value);
  }
  return codes.empty() ? "(none)" : codes;
}

bool true_at(const json& value, const char* pointer) {
  const json* v = &value;
  std::string_view rest = pointer;
  while (!rest.empty()) {
    rest.remove_prefix(1);
    auto slash = rest.find('/');
    std::string key(rest.substr(0, slash));
    if (!v->is_object() || !v->contains(key)) return false;
    v = &(*v)[key];
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  return v->is_boolean() && v->get<bool>();
}

std::string text_or(const json& object, const char* key, std::string fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

void print_groups(const json& groups, bool verbose) {
  for (const auto& group : groups) {
    std::string name = text_or(group, "name", "(unnamed)");
    const json empty = json::array();
    auto it = group.is_object() ? group.find("actions") : group.end();
    const json& actions = group.is_object() && it != group.end() && it->is_array() ? *it : empty;
    if (!verbose) {
      std::size_t enabled = 0;
      for (const auto& a : actions) enabled += true_at(a, "/enabled") ? 1 : 0;
      out::write_line_stdout(fmt::format("  {}  {}/{} actions enabled", cloud_session::safe(name), enabled, actions.size()));
      continue;
    }
    out::write_line_stdout("");
    out::write_line_stdout("  " + cloud_session::safe(name));
    for (const char* key : {"mouseSubtleControl", "joystickSubtleControl", "joyConCustomMapping"}) {
      if (group.is_object() && group.contains(key)) {
        out::print_dim(fmt::format("    {}: {}", key, cloud_session::safe(zv::core::json::write(group[key]))));
      }
    }
    if (actions.empty()) out::print_dim("    (no actions)");
    for (const auto& action : actions) {
      const bool enabled = true_at(action, "/enabled");
      out::write_line_stdout(fmt::format("    {} {}", enabled ? "✓" : "✗", cloud_session::safe(text_or(action, "name", "(unnamed)"))));
      if (!enabled && !true_at(action, "/nsProAction/enabled") && !true_at(action, "/xboxAction/enabled")) continue;
      out::write_line_stdout("      keyCodes:  " + key_code_text(action));
      if (action.contains("pressDuration")) {
        out::write_line_stdout("      pressDur.: " + zv::core::json::write(action["pressDuration"]));
      }
      if (action.contains("sensitivity")) {
        out::write_line_stdout("      sensitiv.: " + zv::core::json::write(action["sensitivity"]));
      }
    }
  }
}

asio::awaitable<int> run_show(zv::cli::app::Context& ctx, const Show& args) {
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  const bool wanted = args.decode || args.verbose;
  if (out::json_mode()) {
    auto value = zv::core::json::to_value(r);
    if (!value) co_return 0;
    if (wanted && !r.config_value.empty()) {
      if (auto doc = decode_document(r)) {
        (*value)["actionGroups"] = std::move(*doc);
        value->erase("config_value");
      }
    }
    out::print_json_value(*value);
    co_return 0;
  }
  out::print_cyan("\nAction Set: " + cloud_session::safe(svc::display_name(r)));
  out::print_dim(fmt::format("ID:          {}", r.id));
  out::print_dim("Game:        " + cloud_session::safe(svc::game_display_name(r)));
  out::print_dim(fmt::format("Device:      {}", svc::device_name(r.device_type)));
  out::print_dim(fmt::format("Active:      {}", r.active() ? "Yes" : "No"));
  out::print_dim("Author:      " + cloud_session::safe(r.authorName.value_or("-")));
  out::print_dim(fmt::format("Downloads:   {}", r.downloadCount.value_or(0)));
  out::print_dim(fmt::format("Likes:       {}", r.likesCount.value_or(0)));
  if (!r.introduction.empty()) out::print_dim("Description: " + cloud_session::safe(r.introduction));
  if (wanted && !r.config_value.empty()) {
    auto doc = decode_document(r);
    if (!doc) {
      out::print_error(doc.error());
      co_return 0;
    }
    out::print_cyan("\nAction Groups:");
    print_groups(*doc, args.verbose);
  }
  co_return 0;
}

// ---- export, validate, import -------------------------------------------------------------

asio::awaitable<int> run_export(zv::cli::app::Context& ctx, const Export& args) {
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  if (r.config_value.empty()) co_return out::fail("This action set has no config_value to export.");
  auto doc = decode_document(r);
  if (!doc) co_return out::fail(doc.error());
  auto exported = svc::build_export_document(r, *doc, svc::export_timestamp(std::chrono::system_clock::now()));
  std::string text = zv::core::json::write(exported, zv::core::json::Style::pretty);
  if (!args.output) {
    // Without -o the document goes to standard output, as the help text says.
    out::write_json_stdout(text);
    co_return 0;
  }
  std::error_code ec;
  std::filesystem::path chosen_path = *args.output;
  std::filesystem::path absolute = std::filesystem::exists(chosen_path, ec)
                                       ? std::filesystem::canonical(chosen_path, ec)
                                       : std::filesystem::path{};
  if (absolute.empty() || ec) absolute = std::filesystem::current_path(ec) / chosen_path;
  auto written = zv::actionset::files::write_file_atomic(absolute, text);
  if (!written) co_return out::fail("Failed to write file: " + written.error());
  out::print_green(fmt::format("Exported {} group(s) to: {}", doc->size(), absolute.string()));
  out::print_dim(fmt::format("Edit the file, then run: zentravoke actionset import {} {}", args.id, *args.output));
  co_return 0;
}

// The group array of a local file, or the status after the red line.
std::expected<json, int> read_groups_file(const std::string& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return std::unexpected(out::fail("File not found: " + file));
  auto text = zv::actionset::files::read_text_file(file, zv::actionset::files::max_document_bytes);
  if (!text) return std::unexpected(out::fail("Cannot read file: " + text.error()));
  auto parsed = zv::codec::json_text::parse(*text);
  if (!parsed) return std::unexpected(out::fail("Invalid JSON syntax."));
  auto groups = svc::extract_action_groups(*parsed);
  if (!groups) {
    return std::unexpected(
        out::fail("File must contain an ActionGroup array or an export object with an \"actionGroups\" field."));
  }
  return std::move(*groups);
}

int run_validate(const Validate& args) {
  auto groups = read_groups_file(args.file);
  if (!groups) return groups.error();
  auto normalized = codec::normalize_action_set(*groups, 0);
  if (!normalized) return out::fail("Failed to normalize: " + normalized.error().message());
  auto report = codec::validate_action_set(*normalized);
  if (out::json_mode()) {
    std::string text = "{\n  \"valid\": " + std::string(report.valid ? "true" : "false") + ",\n  \"errors\": ";
    std::string errors = zv::core::json::write(json(report.errors), zv::core::json::Style::pretty);
    // Indent the array's inner lines under the object.
    for (char ch : errors) {
      text += ch;
      if (ch == '\n') text += "  ";
    }
    out::write_json_stdout(text + "\n}");
    return report.valid ? 0 : 1;
  }
  if (report.valid) {
    out::print_green(fmt::format("Valid — {} group(s) passed all checks.", normalized->size()));
    return 0;
  }
  print_invalid("Validation failed", report);
  return 1;
}

asio::awaitable<int> run_import(zv::cli::app::Context& ctx, const Import& args) {
  auto groups = read_groups_file(args.file);
  if (!groups) co_return groups.error();
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  auto normalized = codec::normalize_action_set(*groups, codec_type(r.device_type));
  if (!normalized) co_return out::fail("Failed to normalize: " + normalized.error().message());
  auto report = codec::validate_action_set(*normalized);
  if (!report.valid) {
    print_invalid("Normalized action set is invalid", report);
    co_return 1;
  }
  const std::size_t n = normalized->size();
  if (!args.yes && !cloud_session::confirm(fmt::format(
                       "Upload {} group(s) to action set {}? This will overwrite existing content.", n, args.id))) {
    out::print_dim("Aborted.");
    co_return 0;
  }
  auto share = codec::encode_action_set_share(*normalized, codec_type(r.device_type));
  if (!share) co_return out::fail("Failed to encode: " + share.error().message());
  int status = co_await upload_share(*chosen.cloud, r, std::move(*share));
  if (status != 0) co_return status;
  out::print_green(fmt::format("Uploaded {} group(s) to action set {}.", n, args.id));
  co_return 0;
}

// ---- edits --------------------------------------------------------------------------------

asio::awaitable<int> run_set_action(zv::cli::app::Context& ctx, const SetAction& args) {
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
  if (auto conflict = svc::action_flag_conflict(texts)) co_return out::fail(*conflict);
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  if (r.config_value.empty()) co_return out::fail("This action set has no config_value.");
  auto doc = decode_document(r);
  if (!doc) co_return out::fail(doc.error());
  auto edit = svc::build_action_edit(texts);
  if (!edit) co_return out::fail(edit.error());
  auto applied = mutation::set_action_fields(*doc, *edit);
  if (!applied) co_return out::fail(applied.error().text);
  // This edit asks before it checks the result, unlike the other edits.
  if (!args.yes && !cloud_session::confirm(fmt::format("Update action \"{}\" in group \"{}\" for action set {}?",
                                                       args.action, args.group, args.id))) {
    out::print_dim("Aborted.");
    co_return 0;
  }
  auto normalized = codec::normalize_action_set(*doc, codec_type(r.device_type));
  if (!normalized) co_return out::fail("Failed to normalize: " + normalized.error().message());
  auto report = codec::validate_action_set(*normalized);
  if (!report.valid) {
    print_invalid("Mutation produced invalid action set", report);
    co_return 1;
  }
  auto share = codec::encode_action_set_share(*normalized, codec_type(r.device_type));
  if (!share) co_return out::fail("Failed to encode: " + share.error().message());
  int status = co_await upload_share(*chosen.cloud, r, std::move(*share));
  if (status != 0) co_return status;
  out::print_green(fmt::format("Updated action \"{}\" in group \"{}\".", args.action, args.group));
  co_return 0;
}

asio::awaitable<int> run_set_joycon(zv::cli::app::Context& ctx, const SetJoyCon& args) {
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  auto doc = decode_document(r);
  if (!doc) co_return out::fail(doc.error());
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
  auto applied = mutation::upsert_joycon_mapping_entry(*doc, edit);
  if (!applied) co_return out::fail(applied.error().text);
  std::string verb = args.remove ? "Remove" : "Update";
  std::string question = fmt::format("{} JoyCon mapping \"{}\" in action set {}?", verb, args.source, args.id);
  std::string success = fmt::format("{}d JoyCon mapping \"{}\".", verb, args.source);
  co_return co_await confirm_and_upload_groups(*doc, args.yes, question, success, r, *chosen.cloud);
}

asio::awaitable<int> run_patch(zv::cli::app::Context& ctx, const Patch& args) {
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  auto doc = decode_document(r);
  if (!doc) co_return out::fail(doc.error());
  auto ops = svc::collect_patch_ops(args.op, args.path, args.value_json, args.value, args.patch_file);
  if (!ops) co_return out::fail(ops.error());
  for (auto& op : *ops) {
    auto applied = mutation::apply_json_patch(*doc, std::move(op));
    if (!applied) co_return out::fail(applied.error().text);
  }
  std::string question = fmt::format("Apply JSON patch to action set {}?", args.id);
  std::string success = fmt::format("Patched action set {}.", args.id);
  co_return co_await confirm_and_upload_groups(*doc, args.yes, question, success, r, *chosen.cloud);
}

asio::awaitable<int> run_apply_skill(zv::cli::app::Context& ctx, const ApplySkill& args) {
  if (args.skill_id && args.skill_key) co_return out::fail("Use only one of --skill-id or --skill-key.");
  if (!args.skill_id && !args.skill_key) co_return out::fail("Provide either --skill-id or --skill-key.");
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  if (r.config_value.empty()) co_return out::fail("This action set has no config_value.");
  const std::int64_t game_id = args.game_id.value_or(r.game_id);
  if (game_id < 1) co_return out::fail("This action set has no game_id. Pass --game-id.");
  std::int32_t device_type = r.device_type;
  if (args.device_type) {
    auto parsed = svc::parse_device_type_arg(*args.device_type);
    if (!parsed) co_return out::fail(parsed.error());
    if (*parsed == 0) co_return out::fail("device-type must be 1=KBM, 2=NSPro, or 3=Xbox360.");
    device_type = *parsed;
  } else if (device_type < 1 || device_type > 3) {
    co_return out::fail("This action set has no supported device_type. Pass --device-type.");
  }
  const CloudSession& cloud = *chosen.cloud;
  auto skills = co_await zv::api::endpoints::game_skills::list_game_skills(
      cloud.client, cloud.token, game_id, device_type, args.locale, args.skill_key, args.category);
  if (!skills) co_return cloud_errors::report_api_error(skills.error());
  auto skill = svc::select_official_skill(skills->items, args.skill_id, args.skill_key);
  if (!skill) co_return out::fail(skill.error());
  auto doc = decode_document(r);
  if (!doc) co_return out::fail(doc.error());
  mutation::SkillPayloadEdit edit{.group = args.group,
                                  .action = args.action,
                                  .payload = skill->operation_payload,
                                  .device_type = device_type};
  auto applied = mutation::apply_skill_operation(*doc, edit);
  if (!applied) co_return out::fail(applied.error().message());
  std::string question = fmt::format("Apply skill \"{}\" to action \"{}\" in group \"{}\"?", skill->skill_key,
                                     args.action, args.group);
  std::string success = fmt::format("Applied skill \"{}\" to action \"{}\".", skill->skill_key, args.action);
  co_return co_await confirm_and_upload_groups(*doc, args.yes, question, success, r, cloud);
}

// ---- lifecycle ----------------------------------------------------------------------------

asio::awaitable<int> run_create(zv::cli::app::Context& ctx, const Create& args) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto device_type = svc::parse_device_type_arg(args.device_type);
  if (!device_type) co_return out::fail(device_type.error());
  auto game = svc::resolve_create_game(args.game, args.game_id, args.game_name);
  if (!game) co_return out::fail(game.error());
  if (game->lookup) {
    auto info = co_await zv::api::endpoints::games::get_game_info(cloud->client, cloud->token, game->game_id);
    if (!info) co_return cloud_errors::report_api_error(info.error());
    game->game_name = info->name;
  }
  auto groups = zv::codec::templates::build_default_action_set(codec_type(*device_type));
  std::vector<json> list(groups.begin(), groups.end());
  auto share = codec::encode_action_groups_share(list, codec_type(*device_type));
  if (!share) co_return cloud_errors::report_api_error(ApiError::network("codec error: " + share.error().message()));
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
    if (e.kind == ApiError::Kind::Status && e.status_code == 402) {
      co_return out::fail("An action set with that name already exists. Choose a different name.");
    }
    if (e.kind == ApiError::Kind::Status && e.status_code == 403) {
      co_return out::fail("Action set limit reached (max 10000). Delete some before creating new ones.");
    }
    co_return cloud_errors::report_api_error(e);
  }
  out::print_green(fmt::format("Created action set with ID: {}", created->id));
  co_return 0;
}

void print_meta_refusal(svc::MetaRefusal refusal) {
  out::print_error(refusal == svc::MetaRefusal::rename
                       ? "The current backend does not support renaming an action set by ID yet."
                       : "The current backend does not support changing an action set's game binding by ID yet.");
  out::print_dim("Supported set-meta fields for now: --introduction, --url, --device-type.");
}

asio::awaitable<int> run_set_meta(zv::cli::app::Context& ctx, const SetMeta& args) {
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
  if (auto refusal = svc::meta_refusal(r, edit)) {
    print_meta_refusal(*refusal);
    co_return 1;
  }
  if (args.device_type) {
    auto parsed = svc::parse_device_type_arg(*args.device_type);
    if (!parsed) co_return out::fail(parsed.error());
    edit.device_type = *parsed;
  }
  auto changes = svc::meta_changes(r, edit);
  if (!args.yes && !cloud_session::confirm(fmt::format("Update metadata for action set {}?", args.id))) {
    out::print_dim("Aborted.");
    co_return 0;
  }
  // The record's own key: sending the display name would rename a set whose key differs.
  json summary{{"device_type", *changes.device_type}, {"game_id", r.game_id}, {"game_name", *changes.game_name},
               {"id", r.id},
               {"introduction", *changes.introduction},
               {"name", svc::display_name(r)},
               {"url", changes.url ? json(*changes.url) : json(nullptr)}};
  const CloudSession& cloud = *chosen.cloud;
  auto sent = co_await api_as::update_configuration(cloud.client, cloud.token, r.id, r.config_key, r.game_id,
                                                    std::move(changes));
  if (!sent) co_return cloud_errors::report_api_error(sent.error());
  if (out::json_mode()) {
    out::print_json_value(summary);
  } else {
    out::print_green(fmt::format("Updated metadata for action set {}.", args.id));
  }
  co_return 0;
}

// The requests that name an action set by its number alone, without fetching the list.
using IdCall = asio::awaitable<zv::api::client::ApiResult<void>> (*)(zv::api::client::ApiClient, std::string,
                                                                     std::int64_t);

// Logs in and sends the request; 0 when the cloud accepted it.
asio::awaitable<int> send_by_id(zv::cli::app::Context& ctx, std::int64_t id, IdCall call) {
  auto cloud = cloud_session::open(ctx);
  if (!cloud) co_return 1;
  auto sent = co_await call(cloud->client, cloud->token, id);
  if (!sent) co_return cloud_errors::report_api_error(sent.error());
  co_return 0;
}

asio::awaitable<int> run_delete(zv::cli::app::Context& ctx, const Delete& args) {
  auto id = svc::read_id(args.id);
  if (!id) co_return out::fail(svc::invalid_id_message(args.id));
  if (!args.yes && !cloud_session::confirm(fmt::format("Delete action set {}?", args.id))) {
    out::print_dim("Aborted.");
    co_return 0;
  }
  int status = co_await send_by_id(ctx, *id, &api_as::delete_configuration);
  if (status == 0) out::print_green(fmt::format("Deleted action set {}.", args.id));
  co_return status;
}

asio::awaitable<int> run_activate(zv::cli::app::Context& ctx, const Activate& args) {
  auto id = svc::read_id(args.id);
  if (!id) co_return out::fail(svc::invalid_id_message(args.id));
  int status = co_await send_by_id(ctx, *id, &api_as::activate_configuration);
  if (status == 0) out::print_green(fmt::format("Activated action set {}.", args.id));
  co_return status;
}

asio::awaitable<int> run_share(zv::cli::app::Context& ctx, const Share& args) {
  auto id = svc::read_id(args.id);
  if (!id) co_return out::fail(svc::invalid_id_message(args.id));
  int status = co_await send_by_id(ctx, *id, &api_as::share_configuration);
  if (status != 0) co_return status;
  out::print_green(fmt::format("Action set {} submitted for community review.", args.id));
  out::print_dim("It will appear in the community after admin approval.");
  co_return 0;
}

asio::awaitable<int> run_record_play(zv::cli::app::Context& ctx, const RecordPlay& args) {
  if (args.duration_sec < 1) co_return out::fail("duration-sec must be a positive integer.");
  auto chosen = co_await fetch_and_choose(ctx, args.id);
  if (!chosen.record) co_return chosen.status;
  const Record& r = *chosen.record;
  if (r.config_value.empty()) co_return out::fail("This action set has no config_value.");
  if (r.game_id <= 0) co_return out::fail("This action set has no game_id; cannot record play duration.");
  const CloudSession& cloud = *chosen.cloud;
  auto sent = co_await api_as::record_play_duration(cloud.client, cloud.token, r.config_value, r.game_id,
                                                    r.game_name.value_or(""), args.duration_sec);
  if (!sent) co_return cloud_errors::report_api_error(sent.error());
  if (out::json_mode()) {
    out::print_json_value(
        json{{"duration_sec", args.duration_sec}, {"game_id", r.game_id}, {"id", r.id}, {"recorded", true}});
  } else {
    out::print_green(fmt::format("Recorded {}s play duration for action set {}.", args.duration_sec, args.id));
  }
  co_return 0;
}

}  // namespace

asio::awaitable<int> run_actionset(zv::cli::app::Context& ctx, const ActionsetCommand& command) {
  // One arm per subcommand; each owns its arguments for the whole of its run.
  switch (command.index()) {
    case 0: co_return co_await run_list(ctx, std::get<List>(command));
    case 1: {
      const auto& args = std::get<SyncGames>(command);
      co_return co_await my_games::sync_from_actionsets(ctx, args.dry_run, args.yes);
    }
    case 2: co_return co_await run_show(ctx, std::get<Show>(command));
    case 3: co_return co_await run_export(ctx, std::get<Export>(command));
    case 4: co_return run_validate(std::get<Validate>(command));
    case 5: co_return co_await run_import(ctx, std::get<Import>(command));
    case 6: co_return co_await run_set_action(ctx, std::get<SetAction>(command));
    case 7: co_return co_await run_patch(ctx, std::get<Patch>(command));
    case 8: co_return co_await run_set_joycon(ctx, std::get<SetJoyCon>(command));
    case 9: co_return co_await run_set_meta(ctx, std::get<SetMeta>(command));
    case 10: co_return co_await run_apply_skill(ctx, std::get<ApplySkill>(command));
    case 11: co_return co_await run_create(ctx, std::get<Create>(command));
    case 12: co_return co_await run_record_play(ctx, std::get<RecordPlay>(command));
    case 13: co_return co_await run_delete(ctx, std::get<Delete>(command));
    case 14: co_return co_await run_activate(ctx, std::get<Activate>(command));
    case 15: co_return co_await run_share(ctx, std::get<Share>(command));
    default: break;
  }
  co_return 1;
}

}  // namespace zv::cli::commands::actionset

namespace zv::cli::commands::actionset {

asio::awaitable<int> run_family(const zv::args::ArgMatches& family_matches, zv::cli::app::Context& ctx) {
  auto args = parse_actionset_command(family_matches);
  if (!args) co_return 2;  // read once before the runtime started
  co_return co_await run_actionset(ctx, args->command);
}

}  // namespace zv::cli::commands::actionset
