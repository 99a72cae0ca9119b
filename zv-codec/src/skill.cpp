/*
 * Applies a skill payload to one action of an action set document. apply_skill_operation finds the
 * action and picks the handler by device_type: one writes keyboard, mouse and macro settings, the
 * other a controller's reports. Both accept the settings either wrapped in a device member or
 * directly at the payload's top level, and both finish their checks before changing the action.
 * The edit is made in place.
 */
#include <zv/codec/mutation.hpp>

#include <charconv>
#include <limits>

#include <zv/codec/json_text.hpp>

namespace zv::codec::mutation {

using nlohmann::json;

namespace {


// A value that isn't an object gives null too, so a lookup can be made on whatever the payload
// holds.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The first of the names that the object has, whatever its value.
const json* first_present(const json& object, std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    if (const json* v = member(object, name)) return v;
  }
  return nullptr;
}

// Strings are held to the 32-bit range and fail outside it, so "+65" gives 65 and "2147483648" is
// an error. JSON integers keep their low 32 bits instead: 4294967297 gives 1.
CodecResult<std::int32_t> key_code(const json& element) {
  if (element.is_string()) {
    const auto& text = element.get_ref<const std::string&>();
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    bool ok = !digits.empty() &&
              std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::int64_t magnitude = 0;
    for (char c : digits) {
      if (!ok) break;
      magnitude = magnitude * 10 + (c - '0');
      // 2147483648 has to pass here, since with a minus sign it is the smallest 32-bit value; the
      // range test below rejects it without one. Stopping above it also keeps a long digit string
      // from overflowing magnitude.
      if (magnitude > std::int64_t{1} << 31) ok = false;
    }
    std::int64_t value = negative ? -magnitude : magnitude;
    if (!ok || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected(ShareDecodeError::json("Invalid keyboard key code \"" + text + "\""));
    }
    return static_cast<std::int32_t>(value);
  }
  if (auto n = json_text::integer_in_i64(element)) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n)));
  }
  return std::unexpected(ShareDecodeError::json("keyboard key codes must be integers or integer strings"));
}

constexpr std::string_view mouse_names[] = {
    "leftButton",   "left_button",   "leftButtonEnabled",   "left_button_enabled",
    "middleButton", "middle_button", "middleButtonEnabled", "middle_button_enabled",
    "rightButton",  "right_button",  "rightButtonEnabled",  "right_button_enabled",
    "x",            "y",             "wheel"};

json default_mouse() {
  json m = json::object();
  m["leftButton"] = json{{"enabled", false}};
  m["middleButton"] = json{{"enabled", false}};
  m["rightButton"] = json{{"enabled", false}};
  m["x"] = json(std::uint64_t{0});
  m["y"] = json(std::uint64_t{0});
  m["wheel"] = json(std::uint64_t{0});
  return m;
}

CodecResult<void> apply_kbm_payload(json& action, const json& payload) {
  const json* kbm_member = first_present(payload, {"keyboard_mouse", "keyboardMouse"});
  const json& kbm = kbm_member ? *kbm_member : payload;
  if (!kbm.is_object()) return std::unexpected(ShareDecodeError::json("KBM skill payload must be an object"));

  // Every test comes before the first change.
  std::optional<std::vector<std::int32_t>> codes;
  // An absent list leaves codes unset, which differs below from a list that is present but empty.
  if (const json* given = first_present(kbm, {"key_codes", "keyCodes", "keys"})) {
    if (!given->is_array()) return std::unexpected(ShareDecodeError::json("key_codes/keyCodes must be an array"));
    codes.emplace();
    for (const auto& element : *given) {
      auto code = key_code(element);
      if (!code) return std::unexpected(code.error());
      codes->push_back(*code);
    }
  }

  if (codes) {
    json array = json::array();
    for (auto c : *codes) array.push_back(json_text::make_int(c));
    action["keyCodes"] = std::move(array);
    action["keyboardEnabled"] = !codes->empty();
  } else if (kbm.contains("mouse") || kbm.contains("macro")) {
    // Mouse or macro without a key list means a skill without keys, so the old ones go. If none of
    // the three is given, the keyboard settings stay.
    action["keyCodes"] = json::array();
    action["keyboardEnabled"] = false;
  }

  if (const json* d = first_present(kbm, {"press_duration", "pressDuration"})) {
    if (auto n = json_text::integer_in_i64(*d)) {
      action["pressDuration"] = json_text::make_int(*n);
      // merged_press_duration lets a known pressType outrank the number, so a leftover "click"
      // would turn this duration into 100 when the set is normalized.
      action.erase("pressType");
    }
  }

  bool mouse_active = false;
  const json* mouse_member = member(kbm, "mouse");
  const json& mouse_part = mouse_member ? *mouse_member : kbm;
  bool mouse_given = false;
  for (auto name : mouse_names) mouse_given = mouse_given || member(mouse_part, name) != nullptr;
  // Once one mouse setting is given, all are rewritten and absent ones are reset: {"x":5} sets y
  // and wheel to 0 and turns the three buttons off.
  if (mouse_given) {
    if (!action.contains("mouse") || !action["mouse"].is_object()) action["mouse"] = default_mouse();
    struct Button {
      std::string_view member, camel, a, b, c;
    };
    constexpr Button buttons[] = {
        {"leftButton", "leftButton", "left_button", "leftButtonEnabled", "left_button_enabled"},
        {"middleButton", "middleButton", "middle_button", "middleButtonEnabled", "middle_button_enabled"},
        {"rightButton", "rightButton", "right_button", "rightButtonEnabled", "right_button_enabled"},
    };
    for (const auto& b : buttons) {
      bool on = read_mouse_button(mouse_part, b.camel, b.a, b.b, b.c).value_or(false);
      set_mouse_button_enabled(action, b.member, on);
      mouse_active = mouse_active || on;
    }
    for (auto axis : {"x", "y", "wheel"}) {
      const json* v = member(mouse_part, axis);
      double value = v != nullptr && v->is_number() ? v->get<double>() : 0.0;
      action["mouse"][axis] = value;
      mouse_active = mouse_active || value != 0.0;
    }
  }

  if (const json* macro = member(kbm, "macro"); macro != nullptr && macro->is_array()) {
    action["macro"] = *macro;
  } else if (codes || mouse_active) {
    // The old macro is dropped so that it doesn't stay beside the new keys or mouse input. An
    // empty key list drops it too.
    action["macro"] = json::array();
  }

  // Read after the update, so a macro from the payload or a kept one counts. {"keyCodes":[]}
  // clears the keys and the macro and so switches the action off.
  const json* macro_now = member(action, "macro");
  bool enabled = mouse_active || (codes && !codes->empty()) ||
                 (macro_now != nullptr && macro_now->is_array() && !macro_now->empty());
  action["enabled"] = enabled;
  return {};
}

}  // namespace

// The camel name may hold a boolean or an object with a boolean enabled. Failing both, the first
// other name present decides, and if its value isn't a boolean the later ones aren't tried. An
// empty result means that no state was given, which a caller can tell from false.
std::optional<bool> read_mouse_button(const json& mouse_part, std::string_view camel,
                                      std::string_view other1, std::string_view other2,
                                      std::string_view other3) {
  if (const json* v = member(mouse_part, camel)) {
    if (v->is_boolean()) return v->get<bool>();
    if (const json* e = member(*v, "enabled"); e != nullptr && e->is_boolean()) return e->get<bool>();
  }
  if (const json* v = first_present(mouse_part, {other1, other2, other3})) {
    if (v->is_boolean()) return v->get<bool>();
    return std::nullopt;
  }
  return std::nullopt;
}

// Creates mouse and the button object if absent and touches only enabled, so a mouseButtonKey
// already there stays. action and an existing mouse must be objects.
void set_mouse_button_enabled(json& action, std::string_view button, bool value) {
  json& mouse = action["mouse"];
  std::string key(button);
  if (!mouse.contains(key) || !mouse[key].is_object()) mouse[key] = json{{"enabled", false}};
  mouse[key]["enabled"] = value;
}

CodecResult<void> apply_report_payload(json& action, const json& payload,
                                       std::string_view device_key, std::string_view action_key) {
  const json* device_member = member(payload, device_key);
  const json& device = device_member ? *device_member : payload;
  const json* reports = member(device, "reports");
  if (reports == nullptr || !reports->is_array()) {
    return std::unexpected(ShareDecodeError::json(std::string(device_key) + " skill payload missing reports array"));
  }
  if (reports->empty()) {
    return std::unexpected(ShareDecodeError::json(std::string(device_key) + " skill payload reports array is empty"));
  }
  std::string key(action_key);
  // Only a missing or non-object controller member is built anew; an existing one keeps its other
  // settings, such as fixedReport and sensitivity.
  if (!action.contains(key) || !action[key].is_object()) {
    action[key] = json{{"enabled", true}, {"fixedReport", false}, {"reports", json::array()}};
  }
  action[key]["enabled"] = true;
  action[key]["reports"] = *reports;
  action["enabled"] = true;
  return {};
}

CodecResult<void> apply_skill_operation(json& document, const SkillPayloadEdit& edit) {
  auto group = find_group(document, edit.group);
  if (!group) return std::unexpected(group.error());
  auto found = find_action(**group, edit.group, edit.action);
  if (!found) return std::unexpected(found.error());
  // Refers into document, so the handlers' changes land there directly.
  json& action = **found;
  switch (edit.device_type) {
    case 1: return apply_kbm_payload(action, edit.payload);
    case 2: return apply_report_payload(action, edit.payload, "ns_pro", "nsProAction");
    case 3: return apply_report_payload(action, edit.payload, "xbox360", "xboxAction");
    default:
      return std::unexpected(ShareDecodeError::json("Unsupported device_type " + std::to_string(edit.device_type) +
                                  " for apply-skill"));
  }
}

}  // namespace zv::codec::mutation
