#pragma once
// The rules of the action-set, community and My Games commands that need neither console nor
// network: how typed ids and device types are read, which record an id picks, how records are
// shown, the export file, patch operations, the set-action and set-joycon edits, the members
// of update and upload requests, the choice of an official skill, and the page line of the
// community pagers. Every function is pure apart from reading a patch file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/api/endpoints/actionset.hpp>
#include <zv/api/endpoints/community.hpp>
#include <zv/api/endpoints/game_skills.hpp>
#include <zv/codec/mutation.hpp>

namespace zv::actionset::service {

using zv::api::endpoints::actionset::ActionSetConfig;
using zv::api::endpoints::community::SharedActionSet;
using zv::api::endpoints::game_skills::GameSkillItem;

// ---- ids ---------------------------------------------------------------------------------

// A typed id: an optional sign, then decimal digits, within the signed 64-bit range. Nothing
// for any other text; such an id is refused before a request is sent.
std::optional<std::int64_t> read_id(std::string_view text);
// "Invalid action set ID \"<text>\"." with the text as typed.
std::string invalid_id_message(std::string_view text);

// The first record in list order whose id is the number; a copy.
std::optional<ActionSetConfig> find_action_set_by_id(const std::vector<ActionSetConfig>& list, std::int64_t id);

// ---- display -----------------------------------------------------------------------------

// `name` when present and not empty, else a non-empty `config_key`, else "-".
std::string display_name(const ActionSetConfig& config);
// The first of the Chinese, English and catalogue names that is present and not empty, else "-".
std::string game_display_name(const std::optional<std::string>& chinese_name,
                              const std::optional<std::string>& english_name,
                              const std::optional<std::string>& game_name);
std::string game_display_name(const ActionSetConfig& config);
// "None", "KBM", "NSPro", "Xbox360" for 0..3, "Unknown" for any other value.
std::string_view device_name(std::int64_t device_type);

// The rows of `actionset list`: id, name, game, device, Yes/No, downloads, likes.
std::vector<std::vector<std::string>> action_set_rows(const std::vector<ActionSetConfig>& list);

// `actionset list --game`: the records whose game, Chinese or English name contains the filter,
// both in full Unicode lower case; an absent name counts as empty, an empty filter keeps all.
std::vector<ActionSetConfig> filter_by_game(std::vector<ActionSetConfig> list, std::string_view filter);

// ---- device types ------------------------------------------------------------------------

// "0"/"none" 0; "1"/"kbm"/"keyboardMouse"/"keyboard_mouse" 1; "2"/"nspro"/"nsPro"/"ns_pro"/
// "ns_pro_controller" 2; "3"/"xbox"/"xbox360" 3 (exact, case counts). Otherwise the text
// "Invalid device type \"<text>\". Valid: 0|1|2|3|none|kbm|keyboard_mouse|nspro|xbox|xbox360".
std::expected<std::int32_t, std::string> parse_device_type_arg(std::string_view text);

// ---- export, validate, import --------------------------------------------------------------

// Whole seconds since 1970, a full stop and the milliseconds as three digits ("0.000" before 1970).
std::string export_timestamp(std::chrono::system_clock::time_point now);
// The export file's object: `_meta` (device_name, device_type, exported_at, game, id, name)
// and `actionGroups`.
nlohmann::json build_export_document(const ActionSetConfig& record, const nlohmann::json& groups,
                                     std::string_view exported_at);
// The group array of an array root, or of an object's `actionGroups` array; nothing otherwise.
std::optional<nlohmann::json> extract_action_groups(const nlohmann::json& value);

// ---- patch -------------------------------------------------------------------------------

// "add", "replace", "remove" (exact); otherwise "Invalid patch op \"<text>\". Valid: add, replace, remove".
std::expected<zv::codec::mutation::PatchOpKind, std::string> parse_patch_op(std::string_view text);
// One element of a patch file.
std::expected<zv::codec::mutation::JsonPatchOp, std::string> patch_op_from_json(const nlohmann::json& entry);
// The operations of `actionset patch`: the patch file alone when given, else one operation
// from the options.
std::expected<std::vector<zv::codec::mutation::JsonPatchOp>, std::string> collect_patch_ops(
    const std::optional<std::string>& op, const std::optional<std::string>& path,
    const std::optional<std::string>& value_json, const std::optional<std::string>& value,
    const std::optional<std::string>& patch_file);

// ---- set-action and set-joycon -------------------------------------------------------------

// The typed options of `set-action`, before they are read.
struct ActionEditTexts {
  std::string group;
  std::string action;
  bool enable = false;
  bool disable = false;
  bool keyboard_enable = false;
  bool keyboard_disable = false;
  std::optional<std::string> keys;
  std::optional<std::string> press_type;
  std::optional<std::string> sensitivity;
  std::optional<std::string> press_duration;
};
// The flag conflicts, checked before anything else; the message when both of a pair are set.
std::optional<std::string> action_flag_conflict(const ActionEditTexts& texts);
// The edit, or the message of the first option that does not read: key codes, press type,
// sensitivity, press duration, in that order. Non-finite sensitivities are refused: JSON
// cannot hold them.
std::expected<zv::codec::mutation::ActionFieldEdit, std::string> build_action_edit(const ActionEditTexts& texts);
// Nothing for an absent text; the number; or "Invalid --<name>: \"<text>\"" (also for
// values that are not finite).
std::expected<std::optional<double>, std::string> parse_optional_number(std::string_view name,
                                                                        const std::optional<std::string>& text);

// ---- requests ------------------------------------------------------------------------------

// The `config_key` of a content update: the record's own when not empty, else its `name`, else "".
std::string writeback_config_key(const ActionSetConfig& record);
// The members of a content update besides id, key and game: the new share string and the
// record's introduction, url, game name and device type as fetched.
zv::api::endpoints::actionset::ConfigurationChanges writeback_changes(const ActionSetConfig& record,
                                                                      std::string share);

// `set-meta`: what the user asked for.
struct MetaEdit {
  std::optional<std::string> name;
  std::optional<std::string> introduction;
  std::optional<std::string> url;
  std::optional<std::int64_t> game_id;
  std::optional<std::string> game_name;
  std::optional<std::int32_t> device_type;  // parsed already
};
enum class MetaRefusal { rename, game_binding };
// The change the backend cannot make for this record, if any: a different name, then a
// different game id or game name (byte-exact).
std::optional<MetaRefusal> meta_refusal(const ActionSetConfig& record, const MetaEdit& edit);
// The update members of `set-meta`: introduction and url when given else the record's,
// the record's game name ("" when none) and the device type given else the record's.
zv::api::endpoints::actionset::ConfigurationChanges meta_changes(const ActionSetConfig& record,
                                                                 const MetaEdit& edit);

// `create`: the game of the new action set.
struct CreateGame {
  std::int64_t game_id = 0;
  std::string game_name;
  bool lookup = false;  // the name is to be taken from the catalogue
};
// Resolves `--game`, `--game-id` and `--game-name`; "game-id must be a positive number." for
// a negative id.
std::expected<CreateGame, std::string> resolve_create_game(const std::optional<std::string>& game,
                                                           std::optional<std::int64_t> game_id,
                                                           const std::optional<std::string>& game_name);

// ---- official skills -------------------------------------------------------------------------

// The items whose skill_id is the id, or whose skill_key or one of whose aliases is the key
// (byte-exact), in list order.
std::vector<const GameSkillItem*> find_official_skill(const std::vector<GameSkillItem>& items,
                                                      std::optional<std::int64_t> skill_id,
                                                      const std::optional<std::string>& skill_key);
// The one match, or "No matching official skill found." / "Multiple official skills matched; use --skill-id.".
std::expected<GameSkillItem, std::string> select_official_skill(const std::vector<GameSkillItem>& items,
                                                                std::optional<std::int64_t> skill_id,
                                                                const std::optional<std::string>& skill_key);

// ---- community -----------------------------------------------------------------------------

// "Page <current> of <pages> (<total> total)", only when there is at least one page.
std::optional<std::string> page_line(std::int64_t current_page, std::int64_t total_pages, std::int64_t total);
// The game id of `community for-game`: a decimal integer of 0 or more; otherwise
// "game_id must be a number.".
std::expected<std::int64_t, std::string> parse_for_game_id(std::string_view text);
// The first own action set with the display name (byte-exact) and the shared record's game:
// the same game id and, when that id is 0, the same game name ignoring ASCII case.
std::optional<ActionSetConfig> find_own_action_set_by_name(const std::vector<ActionSetConfig>& mine,
                                                           std::string_view name, const SharedActionSet& shared);

}  // namespace zv::actionset::service
