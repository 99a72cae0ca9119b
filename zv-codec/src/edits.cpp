/*
 * Applies edits to an action set held as a JSON document: changing fields of one named action, and
 * adding, replacing or removing a source's entry in the Joy-Con mapping. The find functions hand
 * back pointers into the document, so edits are made in place. set_action_fields() resolves group
 * and action before its first write, so a name that is not found leaves the document as it was.
 * Those lookups ignore ASCII case, while the Joy-Con code compares names and sources exactly.
 */
#include <zv/codec/mutation.hpp>

#include <cmath>

#include <zv/codec/json_text.hpp>

namespace zv::codec::mutation {

using nlohmann::json;

namespace {


// Folds only A to Z, whatever the locale; bytes outside ASCII must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A non-object, a missing key and a value that is not a string all give null, so the searches
// below pass over malformed elements instead of failing on them.
const std::string* string_member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// JSON has no notation for NaN or infinity, so such a value is stored as null.
json finite_or_null(double value) { return std::isfinite(value) ? json(value) : json(); }

json new_joycon_mapping() {
  json m = json::object();
  m["initialized"] = true;
  m["enabled"] = true;
  m["entries"] = json::array();
  return m;
}

}  // namespace

json string_to_json(std::string text) { return json(std::move(text)); }
json str_to_json(std::string_view text) { return json(std::string(text)); }

// With duplicate names the first one wins. The pointer holds until the document array is changed
// in size.
CodecResult<json*> find_group(json& document, std::string_view name) {
  if (!document.is_array()) return std::unexpected(ShareDecodeError::json("action set root must be an array"));
  for (auto& group : document) {
    const std::string* n = string_member(group, "name");
    if (n != nullptr && ascii_iequal(*n, name)) return &group;
  }
  return std::unexpected(ShareDecodeError::json("Group \"" + std::string(name) + "\" not found"));
}

// A group without an "actions" array ends in the same "not found" error as a missing name.
// group_name serves only for that message.
CodecResult<json*> find_action(json& group, std::string_view group_name,
                               std::string_view action_name) {
  if (group.is_object()) {
    auto it = group.find("actions");
    if (it != group.end() && it->is_array()) {
      for (auto& action : *it) {
        const std::string* n = string_member(action, "name");
        if (n != nullptr && ascii_iequal(*n, action_name)) return &action;
      }
    }
  }
  return std::unexpected(ShareDecodeError::json("Action \"" + std::string(action_name) + "\" not found in group \"" +
                              std::string(group_name) + "\""));
}

CodecResult<void> set_action_fields(json& document, const ActionFieldEdit& edit) {
  auto group = find_group(document, edit.group);
  if (!group) return std::unexpected(group.error());
  auto found = find_action(**group, edit.group, edit.action);
  if (!found) return std::unexpected(found.error());
  // The action is known to be an object, since its name was read from it; the member writes and
  // the erase by key below rely on that.
  json& action = **found;

  if (edit.enabled) action["enabled"] = *edit.enabled;
  if (edit.keyboard_enabled) action["keyboardEnabled"] = *edit.keyboard_enabled;
  // The given list replaces the old one as a whole, so an empty list clears the key codes.
  if (edit.key_codes) {
    json codes = json::array();
    for (auto code : *edit.key_codes) codes.push_back(json_text::make_int(code));
    action["keyCodes"] = std::move(codes);
  }
  // The press type is stored as a number in pressDuration: click 100, press -1, repeated -2, and
  // duration its own positive length. A press_duration given along with one of the first three is
  // ignored.
  if (edit.press_type) {
    std::int64_t duration = -1;
    switch (*edit.press_type) {
      case PressType::click: duration = 100; break;
      case PressType::press: duration = -1; break;
      case PressType::repeated: duration = -2; break;
      case PressType::duration:
        // A missing, zero or negative length becomes 500; a negative one would otherwise collide
        // with the codes for press and repeated.
        duration = edit.press_duration && *edit.press_duration > 0 ? *edit.press_duration : 500;
        break;
    }
    action["pressDuration"] = json_text::make_int(duration);
    // Drops a stored pressType, so that it cannot contradict the number just written.
    action.erase("pressType");
  } else if (edit.press_duration) {
    action["pressDuration"] = json_text::make_int(*edit.press_duration);
  }
  if (edit.sensitivity) action["sensitivity"] = finite_or_null(*edit.sensitivity);
  return {};
}

// The type is reported first when both are missing. A removal needs neither, as the source alone
// picks the entry.
std::optional<JoyConTargetMember> missing_target(const JoyConEntryEdit& edit) {
  if (edit.remove) return std::nullopt;
  if (!edit.target_type) return JoyConTargetMember::type;
  if (!edit.target_code) return JoyConTargetMember::code;
  return std::nullopt;
}

CodecResult<void> upsert_joycon_mapping_entry(json& document, const JoyConEntryEdit& edit) {
  if (auto missing = missing_target(edit)) {
    const std::string_view member = *missing == JoyConTargetMember::type ? "targetType" : "targetCode";
    return std::unexpected(ShareDecodeError::json(std::string(member) + " is required unless the entry is removed"));
  }
  if (!document.is_array()) return std::unexpected(ShareDecodeError::json("action set root must be an array"));
  json* group = nullptr;
  for (auto& g : document) {
    const std::string* n = string_member(g, "name");
    if (n != nullptr && *n == "JoyConMapping") {
      group = &g;
      break;
    }
  }
  if (group == nullptr) {
    json g = json::object();
    g["name"] = "JoyConMapping";
    g["actions"] = json::array();
    g["joyConCustomMapping"] = new_joycon_mapping();
    // The new group goes to the second place, so [A, B] becomes [A, JoyConMapping, B]; in an empty
    // document it becomes the first element.
    auto at = document.empty() ? document.begin() : document.begin() + 1;
    // The pointer is taken from the iterator that insert() returns, because inserting may move the
    // array's elements.
    group = &*document.insert(at, std::move(g));
  }
  if (!group->contains("joyConCustomMapping")) (*group)["joyConCustomMapping"] = new_joycon_mapping();
  json& mapping = (*group)["joyConCustomMapping"];
  if (!mapping.is_object()) {
    return std::unexpected(ShareDecodeError::json("JoyConMapping.joyConCustomMapping must be an object"));
  }
  // "initialized" is forced to true on every edit, but an existing "enabled" keeps its value, so
  // editing does not switch a disabled mapping back on.
  mapping["initialized"] = true;
  if (!mapping.contains("enabled")) mapping["enabled"] = true;
  if (!mapping.contains("entries")) mapping["entries"] = json::array();
  json& entries = mapping["entries"];
  if (!entries.is_array()) {
    return std::unexpected(ShareDecodeError::json("JoyConMapping.joyConCustomMapping.entries must be an array"));
  }

  // An entry without a string "source" never matches, so it survives a removal and is not
  // replaced.
  auto same_source = [&](const json& entry) {
    const std::string* s = string_member(entry, "source");
    return s != nullptr && *s == edit.source;
  };

  // Removal takes out every entry with this source, duplicates included, and keeps the order of
  // the rest.
  if (edit.remove) {
    json kept = json::array();
    bool removed = false;
    for (auto& entry : entries) {
      if (same_source(entry)) {
        removed = true;
      } else {
        kept.push_back(std::move(entry));
      }
    }
    // Must come before the error return: the kept entries were moved out of the old array, which
    // would otherwise be left hollow.
    entries = std::move(kept);
    if (!removed) return std::unexpected(ShareDecodeError::json("JoyCon source \"" + edit.source + "\" not found"));
    return {};
  }

  // The entry is built afresh, so a targetValue or vector that the old entry had and the edit
  // lacks is lost on replacement.
  json entry = json::object();
  entry["source"] = string_to_json(edit.source);
  entry["targetType"] = str_to_json(*edit.target_type);
  entry["targetCode"] = str_to_json(*edit.target_code);
  if (edit.target_value) entry["targetValue"] = finite_or_null(*edit.target_value);
  if (edit.target_vector_x) entry["targetVectorX"] = finite_or_null(*edit.target_vector_x);
  if (edit.target_vector_y) entry["targetVectorY"] = finite_or_null(*edit.target_vector_y);
  // Only the first entry with this source is replaced, in its old position; an unknown source is
  // appended at the end.
  for (auto& existing : entries) {
    if (same_source(existing)) {
      existing = std::move(entry);
      return {};
    }
  }
  entries.push_back(std::move(entry));
  return {};
}

}  // namespace zv::codec::mutation
