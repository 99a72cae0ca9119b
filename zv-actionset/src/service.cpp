/*
 * Turns typed options and fetched records into checked values, table cells, export documents and
 * the members of update requests, and hands each refusal back as a value for the caller to report
 * instead of printing it. The table, the export, the rename check and the search for an own action
 * set go through display_name, so a change to its fallbacks also changes what counts as the same
 * name. Two pairs depend on order: action_flag_conflict has to run before build_action_edit, and
 * meta_refusal before meta_changes. No state is kept between calls, and the pointers from
 * find_official_skill last only as long as its input list.
 */
#include <zv/actionset/service.hpp>

#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <zv/actionset/files.hpp>
#include <zv/codec/json_text.hpp>
#include <zv/core/number.hpp>
#include <zv/core/text.hpp>
#include <zv/core/unicode.hpp>

namespace zv::actionset::service {

using nlohmann::json;
namespace mutation = zv::codec::mutation;
namespace api_as = zv::api::endpoints::actionset;

namespace {

// Treats an absent text and an empty one alike, so the name fallbacks pass over a field fetched as
// "". Only the length counts: a name of blanks is still present.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// ---- ids ---------------------------------------------------------------------------------

std::optional<std::int64_t> read_id(std::string_view text) {
  auto value = zv::core::parse_int<std::int64_t>(text);
  // The reason for the failure is dropped here; invalid_id_message makes the text for the user
  // from what was typed.
  if (!value) return std::nullopt;
  return *value;
}

std::string invalid_id_message(std::string_view text) {
  return fmt::format("Invalid action set ID \"{}\".", text);
}

std::optional<ActionSetConfig> find_action_set_by_id(const std::vector<ActionSetConfig>& list, std::int64_t id) {
  for (const auto& record : list) {
    if (record.id == id) return record;
  }
  return std::nullopt;
}

// ---- display -----------------------------------------------------------------------------

std::string display_name(const ActionSetConfig& config) {
  // With the name "" and the config_key "k1" the result is "k1"; "-" appears only when both are
  // empty.
  if (present(config.name)) return *config.name;
  if (!config.config_key.empty()) return config.config_key;
  return "-";
}

std::string game_display_name(const std::optional<std::string>& chinese_name,
                              const std::optional<std::string>& english_name,
                              const std::optional<std::string>& game_name) {
  if (present(chinese_name)) return *chinese_name;
  if (present(english_name)) return *english_name;
  if (present(game_name)) return *game_name;
  return "-";
}

std::string game_display_name(const ActionSetConfig& config) {
  // The three parameters share one type, so swapped arguments would still compile and silently
  // change which name wins.
  return game_display_name(config.chinese_name, config.english_name, config.game_name);
}

// The views point at string literals and stay valid for the whole run. The 64-bit parameter lets a
// record's value arrive unnarrowed, so an odd large number ends in the default case instead of
// wrapping into 0..3.
std::string_view device_name(std::int64_t device_type) {
  switch (device_type) {
    case 0: return "None";
    case 1: return "KBM";
    case 2: return "NSPro";
    case 3: return "Xbox360";
    default: return "Unknown";
  }
}

std::vector<std::vector<std::string>> action_set_rows(const std::vector<ActionSetConfig>& list) {
  std::vector<std::vector<std::string>> rows;
  rows.reserve(list.size());
  for (const auto& c : list) {
    // The order of the cells is the order of the columns. Absent counts are shown as 0, so a row
    // has seven cells whatever the record lacks.
    rows.push_back({std::to_string(c.id), display_name(c), game_display_name(c), std::string(device_name(c.device_type)),
                    c.active() ? "Yes" : "No", std::to_string(c.downloadCount.value_or(0)),
                    std::to_string(c.likesCount.value_or(0))});
  }
  return rows;
}

std::vector<ActionSetConfig> filter_by_game(std::vector<ActionSetConfig> list, std::string_view filter) {
  // A shortcut only: an empty needle is found at position 0 of any text, so the loop below would
  // keep all records too.
  if (filter.empty()) return list;
  const std::string needle = zv::core::to_lowercase(filter);
  auto contains = [&](const std::optional<std::string>& name) {
    // An absent name becomes "", which cannot contain the non-empty needle, so it never matches.
    // The filter "ZEL" becomes "zel" and is found in "zelda", the lowered form of "Zelda".
    return zv::core::to_lowercase(name.value_or("")).find(needle) != std::string::npos;
  };
  std::vector<ActionSetConfig> kept;
  for (auto& c : list) {
    // The list is this function's own copy, so kept records can be moved out of it; nothing reads
    // a moved record again.
    if (contains(c.game_name) || contains(c.chinese_name) || contains(c.english_name)) kept.push_back(std::move(c));
  }
  return kept;
}

// ---- device types ------------------------------------------------------------------------

std::expected<std::int32_t, std::string> parse_device_type_arg(std::string_view text) {
  struct Word {
    std::string_view text;
    std::int32_t type;
  };
  // Matching is exact, so the spellings that device_name prints ("KBM", "Xbox360") are not read
  // back. The error text below is fixed and does not follow this table when a word is added.
  static constexpr Word words[] = {
      {"0", 0},     {"none", 0},  {"1", 1},     {"kbm", 1},   {"keyboardMouse", 1}, {"keyboard_mouse", 1},
      {"2", 2},     {"nspro", 2}, {"nsPro", 2}, {"ns_pro", 2}, {"ns_pro_controller", 2},
      {"3", 3},     {"xbox", 3},  {"xbox360", 3},
  };
  for (const auto& w : words) {
    if (w.text == text) return w.type;
  }
  return std::unexpected(fmt::format(
      "Invalid device type \"{}\". Valid: 0|1|2|3|none|kbm|keyboard_mouse|nspro|xbox|xbox360", text));
}

// ---- export, validate, import --------------------------------------------------------------

std::string export_timestamp(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto since = now.time_since_epoch();
  // Has to come before the split: at -1500 ms both the quotient and the remainder would be
  // negative, giving "-1.-500".
  if (since.count() < 0) return "0.000";
  auto ms = duration_cast<milliseconds>(since).count();
  // The padding keeps the fraction right: 1700000000042 ms gives "1700000000.042", where an
  // unpadded 42 would read as 420 ms.
  return fmt::format("{}.{:03}", ms / 1000, ms % 1000);
}

json build_export_document(const ActionSetConfig& record, const json& groups, std::string_view exported_at) {
  json meta = json::object();
  meta["device_name"] = std::string(device_name(record.device_type));
  meta["device_type"] = record.device_type;
  meta["exported_at"] = std::string(exported_at);
  meta["game"] = game_display_name(record);
  meta["id"] = record.id;
  meta["name"] = display_name(record);
  json doc = json::object();
  doc["_meta"] = std::move(meta);
  // extract_action_groups looks for this same key, so the two must change together for an exported
  // file to be read again.
  doc["actionGroups"] = groups;
  return doc;
}

std::optional<json> extract_action_groups(const json& value) {
  // Only the outer shape is checked; the elements of the array are passed on as they are, and an
  // empty array is a valid result.
  if (value.is_array()) return value;
  if (value.is_object()) {
    auto it = value.find("actionGroups");
    if (it != value.end() && it->is_array()) return *it;
  }
  return std::nullopt;
}

// ---- patch -------------------------------------------------------------------------------

std::expected<mutation::PatchOpKind, std::string> parse_patch_op(std::string_view text) {
  if (text == "add") return mutation::PatchOpKind::add;
  if (text == "replace") return mutation::PatchOpKind::replace;
  if (text == "remove") return mutation::PatchOpKind::remove;
  return std::unexpected(fmt::format("Invalid patch op \"{}\". Valid: add, replace, remove", text));
}

std::expected<mutation::JsonPatchOp, std::string> patch_op_from_json(const json& entry) {
  if (!entry.is_object()) return std::unexpected(std::string("Patch entry must be an object."));
  auto op = entry.find("op");
  if (op == entry.end() || !op->is_string()) {
    return std::unexpected(std::string("Patch entry missing string field \"op\"."));
  }
  // get_ref throws on any other type, so the string check above must stay ahead of it.
  auto kind = parse_patch_op(op->get_ref<const std::string&>());
  if (!kind) return std::unexpected(std::move(kind.error()));
  auto path = entry.find("path");
  if (path == entry.end() || !path->is_string()) {
    return std::unexpected(std::string("Patch entry missing string field \"path\"."));
  }
  mutation::JsonPatchOp result{.op = *kind, .path = path->get<std::string>(), .value = std::nullopt};
  // An explicit null is kept as a value, which differs from a missing member. Whether the
  // operation needs a value is not decided here, and other members of the entry are ignored.
  if (auto value = entry.find("value"); value != entry.end()) result.value = *value;
  return result;
}

std::expected<std::vector<mutation::JsonPatchOp>, std::string> collect_patch_ops(
    const std::optional<std::string>& op, const std::optional<std::string>& path,
    const std::optional<std::string>& value_json, const std::optional<std::string>& value,
    const std::optional<std::string>& patch_file) {
  std::vector<mutation::JsonPatchOp> ops;
  // With a patch file the other options are not even looked at, so a misspelt --op beside it
  // raises no error.
  if (patch_file) {
    auto text = files::read_text_file(*patch_file, files::max_document_bytes);
    if (!text) return std::unexpected("Cannot read patch file: " + text.error());
    auto parsed = zv::codec::json_text::parse(*text);
    if (!parsed) return std::unexpected("Invalid patch JSON: " + parsed.error().text);
    // A single object is accepted as a short form of an array with one element.
    if (parsed->is_object()) {
      auto one = patch_op_from_json(*parsed);
      if (!one) return std::unexpected(std::move(one.error()));
      ops.push_back(std::move(*one));
      return ops;
    }
    if (!parsed->is_array()) {
      return std::unexpected(std::string("Patch file must contain an object or an array of objects."));
    }
    // The operations keep the file's order. One bad entry refuses the whole file, so no partial
    // list gets out; an empty array gives an empty list, not an error.
    for (const auto& entry : *parsed) {
      auto one = patch_op_from_json(entry);
      if (!one) return std::unexpected(std::move(one.error()));
      ops.push_back(std::move(*one));
    }
    return ops;
  }
  // The order of these checks decides which message a user with several mistakes sees: missing op,
  // unknown op, missing path, then both value options.
  if (!op) return std::unexpected(std::string("--op is required unless --patch-file is used"));
  auto kind = parse_patch_op(*op);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (!path) return std::unexpected(std::string("--path is required unless --patch-file is used"));
  if (value_json && value) return std::unexpected(std::string("Use only one of --value-json or --value."));
  mutation::JsonPatchOp one{.op = *kind, .path = *path, .value = std::nullopt};
  if (value_json) {
    auto parsed = zv::codec::json_text::parse(*value_json);
    if (!parsed) return std::unexpected("Invalid --value-json: " + parsed.error().text);
    one.value = std::move(*parsed);
  } else if (value) {
    // The text is taken as a JSON string without parsing: --value 5 gives the string "5", while
    // --value-json 5 gives the number 5.
    one.value = json(*value);
  }
  ops.push_back(std::move(one));
  return ops;
}

// ---- set-action and set-joycon -------------------------------------------------------------

std::optional<std::string> action_flag_conflict(const ActionEditTexts& texts) {
  if (texts.enable && texts.disable) return "Cannot use --enable and --disable together.";
  if (texts.keyboard_enable && texts.keyboard_disable) {
    return "Cannot use --keyboard-enable and --keyboard-disable together.";
  }
  return std::nullopt;
}

std::expected<mutation::ActionFieldEdit, std::string> build_action_edit(const ActionEditTexts& texts) {
  mutation::ActionFieldEdit edit{.group = texts.group, .action = texts.action};
  // With neither flag of a pair the field keeps its default. With both, the later line would win
  // and store false, which is why action_flag_conflict has to refuse the pair first.
  if (texts.enable) edit.enabled = true;
  if (texts.disable) edit.enabled = false;
  if (texts.keyboard_enable) edit.keyboard_enabled = true;
  if (texts.keyboard_disable) edit.keyboard_enabled = false;
  if (texts.keys) {
    std::vector<std::int32_t> codes;
    std::string_view rest = *texts.keys;
    // Takes one piece per round: "65, 66" gives "65", then " 66" trimmed to "66", so the codes are
    // 65 and 66. An empty piece, as after the comma in "65,", is not skipped but read like the
    // others.
    while (true) {
      auto comma = rest.find(',');
      std::string_view piece = zv::core::trim(rest.substr(0, comma));
      auto code = zv::core::parse_int<std::int32_t>(piece);
      if (!code) return std::unexpected(fmt::format("Invalid key code: \"{}\"", piece));
      codes.push_back(*code);
      // Must stay ahead of the step below: npos + 1 wraps to 0, so nothing would be removed and
      // the last piece would be read forever.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    edit.key_codes = std::move(codes);
  }
  if (texts.press_type) {
    const std::string& t = *texts.press_type;
    if (t == "click") {
      edit.press_type = mutation::PressType::click;
    } else if (t == "press") {
      edit.press_type = mutation::PressType::press;
    } else if (t == "repeated") {
      edit.press_type = mutation::PressType::repeated;
    } else if (t == "duration") {
      edit.press_type = mutation::PressType::duration;
    } else {
      return std::unexpected(fmt::format("Invalid pressType \"{}\". Valid: click, press, repeated, duration", t));
    }
  }
  if (texts.sensitivity) {
    auto number = zv::core::parse_f64(*texts.sensitivity);
    if (!number || !std::isfinite(*number)) {
      return std::unexpected(fmt::format("Invalid sensitivity: \"{}\"", *texts.sensitivity));
    }
    edit.sensitivity = *number;
  }
  if (texts.press_duration) {
    // Unlike the key codes, this text is not trimmed, and no range is checked beyond what 32 bits
    // hold.
    auto number = zv::core::parse_int<std::int32_t>(*texts.press_duration);
    if (!number) return std::unexpected(fmt::format("Invalid press duration: \"{}\"", *texts.press_duration));
    edit.press_duration = *number;
  }
  return edit;
}

std::expected<std::optional<double>, std::string> parse_optional_number(std::string_view name,
                                                                        const std::optional<std::string>& text) {
  // Absence is a success holding an empty optional, so a caller has to test both layers: the outer
  // one for an error, the inner one for a number.
  if (!text) return std::optional<double>{};
  auto number = zv::core::parse_f64(*text);
  if (!number || !std::isfinite(*number)) return std::unexpected(fmt::format("Invalid --{}: \"{}\"", name, *text));
  return std::optional<double>{*number};
}

// ---- requests ------------------------------------------------------------------------------

std::string writeback_config_key(const ActionSetConfig& record) {
  if (!record.config_key.empty()) return record.config_key;
  // Uses the raw name instead of display_name, so the "-" shown for a nameless record is never
  // sent as a key.
  return record.name.value_or("");
}

api_as::ConfigurationChanges writeback_changes(const ActionSetConfig& record, std::string share) {
  // Only the share string is new. An absent game name stays absent here, whereas meta_changes
  // turns it into "".
  return {.config_value = std::move(share),
          .introduction = record.introduction,
          .url = record.url,
          .game_name = record.game_name,
          .device_type = record.device_type};
}

std::optional<MetaRefusal> meta_refusal(const ActionSetConfig& record, const MetaEdit& edit) {
  // Compares with the name as shown: a nameless record with the config_key "k1" accepts the name
  // "k1" as no change.
  if (edit.name && *edit.name != display_name(record)) return MetaRefusal::rename;
  if (edit.game_id && *edit.game_id != record.game_id) return MetaRefusal::game_binding;
  // Repeating the current name is no change and passes. A record without a game name refuses any
  // given one, even "".
  if (edit.game_name && (!record.game_name || *record.game_name != *edit.game_name)) return MetaRefusal::game_binding;
  return std::nullopt;
}

// The name, game id and game name in the edit are not carried over, so without meta_refusal
// beforehand such a request would be dropped silently. Presence decides, not content: an
// introduction or url given as "" replaces the record's.
api_as::ConfigurationChanges meta_changes(const ActionSetConfig& record, const MetaEdit& edit) {
  return {.config_value = record.config_value,
          .introduction = edit.introduction.value_or(record.introduction),
          .url = edit.url ? edit.url : record.url,
          .game_name = record.game_name.value_or(""),
          .device_type = edit.device_type.value_or(record.device_type)};
}

std::expected<CreateGame, std::string> resolve_create_game(const std::optional<std::string>& game,
                                                           std::optional<std::int64_t> game_id,
                                                           const std::optional<std::string>& game_name) {
  CreateGame result{.game_id = game_id.value_or(0), .game_name = game_name.value_or("")};
  // --game counts only when no non-zero id was given. "42" becomes id 42 and leaves the name from
  // --game-name alone; "Zelda" is no number, so it becomes the name and replaces that of
  // --game-name.
  if (result.game_id == 0 && game) {
    if (auto number = zv::core::parse_int<std::int64_t>(*game)) {
      result.game_id = *number;
    } else {
      result.game_name = *game;
    }
  }
  // Checked after both sources are merged, so a "-3" typed as --game is caught as well.
  if (result.game_id < 0) return std::unexpected(std::string("game-id must be a positive number."));
  // A name of blanks counts as missing. Id 42 alone asks for the lookup; id 42 with a name, or a
  // name with id 0, does not.
  result.lookup = result.game_id > 0 && zv::core::trim(result.game_name).empty();
  return result;
}

// ---- official skills -------------------------------------------------------------------------

std::vector<const GameSkillItem*> find_official_skill(const std::vector<GameSkillItem>& items,
                                                      std::optional<std::int64_t> skill_id,
                                                      const std::optional<std::string>& skill_key) {
  std::vector<const GameSkillItem*> found;
  for (const auto& item : items) {
    // Id and key are joined by "or", so giving both widens the search: id 7 with a key that
    // belongs to item 8 finds two items, which select_official_skill then refuses.
    bool by_id = skill_id && item.skill_id == *skill_id;
    bool by_key = false;
    if (skill_key) {
      by_key = item.skill_key == *skill_key;
      for (const auto& alias : item.aliases) by_key = by_key || alias == *skill_key;
    }
    // One push after all tests, so an item that matches by id, key and alias at once is still
    // listed once and does not look ambiguous.
    if (by_id || by_key) found.push_back(&item);
  }
  return found;
}

std::expected<GameSkillItem, std::string> select_official_skill(const std::vector<GameSkillItem>& items,
                                                                std::optional<std::int64_t> skill_id,
                                                                const std::optional<std::string>& skill_key) {
  auto found = find_official_skill(items, skill_id, skill_key);
  if (found.empty()) return std::unexpected(std::string("No matching official skill found."));
  if (found.size() > 1) return std::unexpected(std::string("Multiple official skills matched; use --skill-id."));
  // The item is copied out, so the result does not depend on the list staying alive.
  return *found.front();
}

// ---- community -----------------------------------------------------------------------------

std::optional<std::string> page_line(std::int64_t current_page, std::int64_t total_pages, std::int64_t total) {
  if (total_pages <= 0) return std::nullopt;
  return fmt::format("Page {} of {} ({} total)", current_page, total_pages, total);
}

std::expected<std::int64_t, std::string> parse_for_game_id(std::string_view text) {
  auto value = zv::core::parse_int<std::int64_t>(text);
  // A negative number gets the same message as text that is no number; 0 is accepted.
  if (!value || *value < 0) return std::unexpected(std::string("game_id must be a number."));
  return *value;
}

std::optional<ActionSetConfig> find_own_action_set_by_name(const std::vector<ActionSetConfig>& mine,
                                                           std::string_view name, const SharedActionSet& shared) {
  for (const auto& config : mine) {
    // The shown name is compared, so an own record without a name can match through its
    // config_key. Different game ids rule a record out before game names are considered.
    if (display_name(config) != name || config.game_id != shared.game_id) continue;
    // Records saved before game ids existed are told apart by the game's name.
    if (shared.game_id == 0 &&
        !zv::core::eq_ignore_ascii_case(config.game_name.value_or(""), shared.game_name.value_or(""))) {
      continue;
    }
    return config;
  }
  return std::nullopt;
}

}  // namespace zv::actionset::service
