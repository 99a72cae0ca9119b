#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/codec/error.hpp>

// Edits of a decoded action-set document, in place: JSON Pointer patches,
// single-action and Joy-Con entry edits, and official skill payloads. Every
// failure is a `Json` error; the caller validates and encodes afterwards.
namespace zv::codec::mutation {

// ---- JSON Pointer patch --------------------------------------------------------

enum class PatchOpKind { add, replace, remove };

struct JsonPatchOp {
  PatchOpKind op = PatchOpKind::add;
  std::string path;
  std::optional<nlohmann::json> value;  // add and replace require it
};

// Applies one operation. Every test comes before the change, so a failed
// operation leaves the document as it was. Never throws.
CodecResult<void> apply_json_patch(nlohmann::json& document, PatchOpKind op, std::string_view path,
                                   std::optional<nlohmann::json> value);
CodecResult<void> apply_json_patch(nlohmann::json& document, JsonPatchOp op);

// (parent path, last token unescaped).
CodecResult<std::pair<std::string, std::string>> split_pointer_path(std::string_view path);
// "~1" -> "/", then "~0" -> "~"; a "~" followed by anything else fails, naming `path`.
CodecResult<std::string> unescape_pointer_token(std::string_view token, std::string_view path);
std::string escape_pointer_token(std::string_view token);
// The plain lookup: "" is the document, array indexes are canonical decimal.
nlohmann::json* resolve_pointer(nlohmann::json& document, std::string_view path);

// ---- action and Joy-Con entry edits ---------------------------------------

enum class PressType { click, press, repeated, duration };

struct ActionFieldEdit {
  std::string group;
  std::string action;
  std::optional<bool> enabled;
  std::optional<bool> keyboard_enabled;
  std::optional<std::vector<std::int32_t>> key_codes;
  std::optional<PressType> press_type;
  std::optional<std::int32_t> press_duration;  // milliseconds
  std::optional<double> sensitivity;
};

struct JoyConEntryEdit {
  std::string source;
  std::optional<std::string> target_type;
  std::optional<std::string> target_code;
  std::optional<double> target_value;
  std::optional<double> target_vector_x;
  std::optional<double> target_vector_y;
  bool remove = false;
};

// Group names compare without regard to ASCII letter case.
CodecResult<nlohmann::json*> find_group(nlohmann::json& document, std::string_view name);
// `group_name` is used only in the error text.
CodecResult<nlohmann::json*> find_action(nlohmann::json& group, std::string_view group_name,
                                         std::string_view action_name);

CodecResult<void> set_action_fields(nlohmann::json& document, const ActionFieldEdit& edit);
// An edit that writes an entry needs its targetType and targetCode; the one it lacks (the type
// first), none for a removal. The upsert refuses such an edit before it touches the document.
enum class JoyConTargetMember { type, code };
std::optional<JoyConTargetMember> missing_target(const JoyConEntryEdit& edit);
CodecResult<void> upsert_joycon_mapping_entry(nlohmann::json& document, const JoyConEntryEdit& edit);

// JSON strings from texts, for the members of a Joy-Con entry.
nlohmann::json string_to_json(std::string text);
nlohmann::json str_to_json(std::string_view text);

// ---- skill payloads --------------------------------------------------------------

struct SkillPayloadEdit {
  std::string group;
  std::string action;
  nlohmann::json payload;
  std::int32_t device_type = 0;  // 1 KBM, 2 NS Pro, 3 Xbox 360
};

CodecResult<void> apply_skill_operation(nlohmann::json& document, const SkillPayloadEdit& edit);
// device_key "ns_pro"/"xbox360", action_key "nsProAction"/"xboxAction".
CodecResult<void> apply_report_payload(nlohmann::json& action, const nlohmann::json& payload,
                                       std::string_view device_key, std::string_view action_key);
std::optional<bool> read_mouse_button(const nlohmann::json& mouse_part, std::string_view camel,
                                      std::string_view other1, std::string_view other2,
                                      std::string_view other3);
void set_mouse_button_enabled(nlohmann::json& action, std::string_view button, bool value);

}  // namespace zv::codec::mutation
