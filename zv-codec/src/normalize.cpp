/*
 * Lays a given action set over a device's default one, so that the result has the template's
 * groups and actions in the template's order. normalize_action_set checks every group name first,
 * then merges each given group: actions are matched by canonical name and go through merge_action,
 * and a few groups also have a settings member to merge. Groups and actions that the template
 * lacks are left out, and those the input lacks keep their defaults. The lookup maps hold pointers
 * into the input, which must stay unchanged meanwhile.
 */
#include <zv/codec/actionset.hpp>

#include <zv/codec/json_text.hpp>
#include <zv/codec/templates.hpp>

#include "checks.hpp"

namespace zv::codec::actionset {

using nlohmann::json;
using detail::member;
using detail::set_member;

namespace {

json member_or_null(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v ? *v : json();
}

constexpr std::pair<std::string_view, std::string_view> legacy_names[] = {
    {"RhythmLeftHand", "RhythmBlock1"},    {"RhythmRightHand", "RhythmBlock2"},
    {"RhythmLeftFoot", "RhythmBlock3"},    {"RhythmRightFoot", "RhythmBlock4"},
    {"RhythmLeftHandUp", "RhythmBlock5"},  {"RhythmRightHandUp", "RhythmBlock6"},
    {"RhythmExtraOne", "RhythmBlock7"},    {"RhythmExtraTwo", "RhythmBlock8"},
    {"RhythmExtraThree", "RhythmBlock9"},  {"RhythmExtraFour", "RhythmBlock10"},
};

// Works out pressDuration from the defaults in r and the given action a. A known pressType decides
// first, and only "duration" then looks at the given number: "click" with 300 gives 100,
// "duration" with 300 gives 300, "duration" with 0 or no number gives 500. Without a known
// pressType the given integer wins, then the one in r, then -1.
std::int64_t merged_press_duration(const json& r, const json& a) {
  std::int64_t d0 = -1;
  if (const json* d = member(r, "pressDuration")) {
    if (auto n = json_text::integer_in_i64(*d)) d0 = *n;
  }
  if (a.empty()) return d0;
  std::optional<std::int64_t> e;
  if (const json* d = member(a, "pressDuration")) e = json_text::integer_as_signed(*d);
  const json* p = member(a, "pressType");
  std::string_view type = p != nullptr && p->is_string()
                              ? std::string_view(p->get_ref<const std::string&>())
                              : std::string_view();
  if (type == "click") return 100;
  if (type == "press") return -1;
  if (type == "repeated") return -2;
  if (type == "duration") return e && *e > 0 ? *e : 500;
  return e.value_or(d0);
}

}  // namespace

// Names outside the table come back as they are, as a view of the caller's own text, so that text
// must outlive the result.
std::string_view canonical_action_name(std::string_view name) {
  for (const auto& [legacy, current] : legacy_names) {
    if (legacy == name) return current;
  }
  return name;
}

// Shallow: a member of over replaces the whole value in base, so {"a":{"x":1,"y":2}} under
// {"a":{"x":3}} gives {"a":{"x":3}}. If either side is not an object, base is returned unchanged.
json overlay_members(const json& base, const json& over) {
  json result = base;
  if (result.is_object() && over.is_object()) {
    for (const auto& [key, value] : over.items()) result[key] = value;
  }
  return result;
}

void merge_group_member(json& group, const json& input_group, std::string_view key) {
  const json* over = member(input_group, key);
  if (over == nullptr || !over->is_object()) return;
  set_member(group, key, overlay_members(member_or_null(group, key), *over));
}

// Maps canonical names to the elements of actions, without copying them. RhythmLeftHand and
// RhythmBlock1 share one key, and the later element in the array wins. Elements without a string
// name are passed over.
std::map<std::string, const json*> index_actions_by_name(const json& actions) {
  std::map<std::string, const json*> index;
  if (!actions.is_array()) return index;
  for (const auto& action : actions) {
    const json* name = member(action, "name");
    if (name == nullptr || !name->is_string()) continue;
    index[std::string(canonical_action_name(name->get_ref<const std::string&>()))] = &action;
  }
  return index;
}

json strip_button_press_types(const json& report) {
  json copy = report;
  if (copy.is_object()) {
    auto it = copy.find("buttons");
    if (it != copy.end() && it->is_array()) {
      for (auto& slot : *it) {
        if (slot.is_object()) slot.erase("pressType");
      }
    }
  }
  return copy;
}

json merge_controller_action(const json& default_value, const json& input_value) {
  json r = default_value;
  if (!input_value.is_object()) return r;
  for (auto key : {"enabled", "fixedReport", "reports", "sensitivity"}) {
    const json* v = member(input_value, key);
    if (v == nullptr) continue;
    // key is a const char*, so it is wrapped to compare the text and not the pointers.
    if (std::string_view(key) == "reports" && v->is_array()) {
      // An explicit array keeps an empty input list as []; a default json would stay null if
      // nothing were pushed.
      json reports = json::array();
      for (const auto& report : *v) reports.push_back(strip_button_press_types(report));
      set_member(r, key, std::move(reports));
    } else {
      set_member(r, key, *v);
    }
  }
  return r;
}

json merge_action(const json& default_action, const json& input_action) {
  json r = default_action;
  const json& a = input_action;
  // These are copied whatever their type. pressType isn't among them: it only feeds
  // merged_press_duration below.
  for (auto key : {"name", "fixedKey", "isDefault", "enabled", "keyboardEnabled", "keyCodes",
                   "sensitivity", "fixedMouse", "primaryContext", "complementaryContexts",
                   "description"}) {
    if (const json* v = member(a, key)) set_member(r, key, *v);
  }
  if (const json* m = member(a, "macro"); m != nullptr && m->is_array()) set_member(r, "macro", *m);
  if (const json* b = member(a, "bodyPart"); b != nullptr && b->is_string()) {
    set_member(r, "bodyPart", *b);
  }
  // r still holds the default pressDuration here, which is the fallback when the input decides
  // nothing.
  set_member(r, "pressDuration", json_text::make_int(merged_press_duration(r, a.is_object() ? a : json::object())));

  if (const json* m = member(a, "mouse")) {
    // Starts from the default mouse so that a partial input such as {"x":5} keeps the default y,
    // wheel and buttons.
    json rm = member_or_null(r, "mouse");
    if (m->is_object()) {
      for (auto key : {"name", "x", "y", "wheel"}) {
        if (const json* v = member(*m, key)) set_member(rm, key, *v);
      }
      for (auto button : {"leftButton", "middleButton", "rightButton"}) {
        const json* given = member(*m, button);
        if (given == nullptr) continue;
        // Buttons merge one level deeper: {"enabled":true} alone keeps the default mouseButtonKey.
        json rb = member_or_null(rm, button);
        if (given->is_object()) {
          for (auto key : {"mouseButtonKey", "enabled"}) {
            if (const json* v = member(*given, key)) set_member(rb, key, *v);
          }
        }
        set_member(rm, button, std::move(rb));
      }
    }
    set_member(r, "mouse", std::move(rm));
  }

  for (auto key : {"nsProAction", "xboxAction"}) {
    if (const json* v = member(a, key)) {
      set_member(r, key, merge_controller_action(member_or_null(r, key), *v));
    }
  }
  return r;
}

CodecResult<json> normalize_action_set(const json& value, std::uint32_t device_type) {
  if (!value.is_array()) {
    return std::unexpected(ShareDecodeError::json("action set root must be an ActionGroup array"));
  }
  std::map<std::string, const json*, std::less<>> inputs;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const json* name = member(value[i], "name");
    if (name == nullptr || !name->is_string()) {
      return std::unexpected(
          ShareDecodeError::json("[" + std::to_string(i) + "].name must be a string"));
    }
    const auto& text = name->get_ref<const std::string&>();
    if (!is_group_name(text)) {
      return std::unexpected(ShareDecodeError::json(
          "[" + std::to_string(i) + "].name: unknown group name \"" + text + "\""));
    }
    // emplace leaves an existing entry alone and reports false, which is how a repeated name is
    // found.
    if (!inputs.emplace(text, &value[i]).second) {
      return std::unexpected(
          ShareDecodeError::json("ActionGroup array: duplicate group name \"" + text + "\""));
    }
  }

  json groups = templates::build_default_action_set(device_type);
  for (auto& g : groups) {
    const std::string name = g["name"].get<std::string>();
    auto found = inputs.find(name);
    if (found == inputs.end()) continue;
    const json& in = *found->second;

    json& actions = g["actions"];
    if (actions.is_array() && !actions.empty()) {
      // Static, and of the same type as *given, so the conditional below yields a reference and
      // not a copy. The index points into that array, and a temporary would be gone before the
      // loop reads it.
      static const json no_actions = json::array();
      const json* given = member(in, "actions");
      auto index = index_actions_by_name(given ? *given : no_actions);
      for (auto& t : actions) {
        const json* t_name = member(t, "name");
        if (t_name == nullptr || !t_name->is_string()) continue;
        auto match = index.find(t_name->get<std::string>());
        if (match != index.end()) t = merge_action(t, *match->second);
      }
    }

    if (name == "StepForward") {
      const json* s = member(in, "stepForwardSetting");
      // The shorter name is read only if the longer one is absent; the result goes under
      // stepForwardSetting either way.
      if (s == nullptr) s = member(in, "stepForward");
      if (s != nullptr) {
        set_member(g, "stepForwardSetting",
                   overlay_members(member_or_null(g, "stepForwardSetting"), *s));
      }
    } else if (name == "JoyConMapping") {
      if (const json* m = member(in, "joyConCustomMapping")) {
        set_member(g, "joyConCustomMapping",
                   overlay_members(member_or_null(g, "joyConCustomMapping"), *m));
      }
    } else if (name == "JoyCon2Mapping") {
      if (const json* x = member(in, "joyCon2CustomMapping")) {
        json k = member_or_null(g, "joyCon2CustomMapping");
        if (x->is_object()) {
          for (auto key : {"initialized", "enabled"}) {
            if (const json* v = member(*x, key)) set_member(k, key, *v);
          }
        }
        // mappingV7 has its own merge and isn't overwritten whole like the two flags above.
        if (const json* y = member(*x, "mappingV7")) {
          set_member(k, "mappingV7", merge_mapping_v7_json(member_or_null(k, "mappingV7"), *y));
        }
        set_member(g, "joyCon2CustomMapping", std::move(k));
      }
    } else if (name == "RhythmZoneActions") {
      merge_group_member(g, in, "rhythmZones");
    } else if (name == "MouseSubtleControl") {
      merge_group_member(g, in, "mouseSubtleControl");
    } else if (name == "JoystickSubtleControl") {
      merge_group_member(g, in, "joystickSubtleControl");
    }
  }
  return groups;
}

}  // namespace zv::codec::actionset
