#include <zv/codec/actionset.hpp>

#include <set>

#include <zv/codec/json_text.hpp>

#include "checks.hpp"

namespace zv::codec::actionset {

using nlohmann::json;
using namespace detail;

namespace {

enum class Controller { nspro, xbox };

// A key code: an integral number from -255 to 255; others are quoted as their
// number or, for non-numbers, their compact JSON text.
void check_key_codes(const json& codes, std::string_view path, Faults& faults) {
  for (std::size_t k = 0; k < codes.size(); ++k) {
    const json& code = codes[k];
    std::string got;
    if (code.is_number()) {
      auto t = integer_test(code);
      if (t.integral && t.n >= -255 && t.n <= 255) continue;
      got = json_text::display_number(code);
    } else {
      got = json_text::write_compact(code);
    }
    faults.push_back(index_path(path, "keyCodes", k) +
                     ": must be an integer between -255 and 255 (got " + got + ")");
  }
}

void check_sensitivity(const json& object, std::string_view path, Faults& faults) {
  const json* v = member(object, "sensitivity");
  if (v == nullptr || v->is_null()) return;
  if (v->is_number()) {
    if (v->get<double>() < 0) {
      faults.push_back(join_path(path, "sensitivity") + ": must be >= 0 (got " +
                       json_text::display_number(*v) + ")");
    }
    return;
  }
  faults.push_back(join_path(path, "sensitivity") + ": must be a number or null");
}

void check_optional_range(const json& object, std::string_view path, std::string_view key,
                          std::int64_t min, std::int64_t max, Faults& faults) {
  if (member(object, key) != nullptr) check_integer_member(object, path, key, min, max, faults);
}

void check_nspro_report(const json& report, std::string_view r, Faults& faults) {
  const json* buttons = member(report, "buttons");
  if (buttons == nullptr || !buttons->is_array()) {
    faults.push_back(join_path(r, "buttons") + ": must be an array");
  } else {
    if (buttons->size() != 14) {
      faults.push_back(join_path(r, "buttons") + ": must have exactly 14 elements (got " +
                       std::to_string(buttons->size()) + ")");
    }
    for (std::size_t b = 0; b < buttons->size(); ++b) {
      const json& slot = (*buttons)[b];
      std::string s = index_path(r, "buttons", b);
      if (!slot.is_object()) {
        faults.push_back(s + ": must be an object");
        continue;
      }
      require_bool_member(slot, s, "button", faults);
      const json* press = member(slot, "pressType");
      if (press != nullptr && press->is_string() &&
          !is_basic_press_type(press->get_ref<const std::string&>())) {
        faults.push_back(s + ".pressType: must be one of \"press\"|\"click\" (got \"" +
                         press->get<std::string>() + "\")");
      }
    }
  }
  check_integer_member(report, r, "dpad", 0, 8, faults);
  for (auto key : {"leftStickX", "leftStickY", "rightStickX", "rightStickY"}) {
    check_integer_member(report, r, key, 0, 255, faults);
  }
  check_optional_range(report, r, "delay", 0, INT64_MAX, faults);
  check_optional_range(report, r, "duration", 0, INT64_MAX, faults);
}

void check_xbox_report(const json& report, std::string_view r, Faults& faults) {
  check_integer_member(report, r, "buttons", 0, 65535, faults);
  check_integer_member(report, r, "leftTrigger", 0, 255, faults);
  check_integer_member(report, r, "rightTrigger", 0, 255, faults);
  for (auto key : {"leftStickX", "leftStickY", "rightStickX", "rightStickY"}) {
    check_integer_member(report, r, key, -32768, 32767, faults);
  }
  check_optional_range(report, r, "delay", 0, INT64_MAX, faults);
  check_optional_range(report, r, "duration", 0, INT64_MAX, faults);
}

void check_controller_action(const json& action, std::string_view n, Controller kind,
                             Faults& faults) {
  require_bool_member(action, n, "enabled", faults);
  check_optional_bool_member(action, n, "fixedReport", faults);
  const json* reports = member(action, "reports");
  if (reports == nullptr || !reports->is_array()) {
    faults.push_back(join_path(n, "reports") + ": must be an array");
  } else {
    for (std::size_t i = 0; i < reports->size(); ++i) {
      const json& report = (*reports)[i];
      std::string r = index_path(n, "reports", i);
      if (!report.is_object()) {
        faults.push_back(r + ": must be an object");
      } else if (kind == Controller::nspro) {
        check_nspro_report(report, r, faults);
      } else {
        check_xbox_report(report, r, faults);
      }
    }
  }
  check_sensitivity(action, n, faults);
  if (member(action, "pressType") != nullptr) check_press_type_member(action, n, "pressType", faults);
}

void check_mouse_button(const json& button, std::string_view b, Faults& faults) {
  if (!button.is_object()) {
    faults.push_back(std::string(b) + ": must be an object");
    return;
  }
  require_string_member(button, b, "mouseButtonKey", faults);
  require_bool_member(button, b, "enabled", faults);
  if (member(button, "pressType") != nullptr) check_press_type_member(button, b, "pressType", faults);
  check_number_or_null_member(button, b, "pressDuration", faults);
}

void check_action(const json& action, std::string_view a, Faults& faults) {
  if (!action.is_object()) {
    faults.push_back(std::string(a) + ": must be an object");
    return;
  }
  require_string_member(action, a, "name", faults);
  for (auto key : {"enabled", "keyboardEnabled", "fixedKey", "fixedMouse", "isDefault"}) {
    require_bool_member(action, a, key, faults);
  }

  const json* codes = member(action, "keyCodes");
  if (codes == nullptr || !codes->is_array()) {
    faults.push_back(join_path(a, "keyCodes") + ": must be an array");
  } else {
    check_key_codes(*codes, a, faults);
    const json* keyboard = member(action, "keyboardEnabled");
    if (keyboard != nullptr && keyboard->is_boolean() && keyboard->get<bool>() && codes->empty()) {
      faults.push_back(join_path(a, "keyCodes") + ": must be non-empty when keyboardEnabled is true");
    }
  }

  if (member(action, "pressType") != nullptr) check_press_type_member(action, a, "pressType", faults);
  check_optional_range(action, a, "pressDuration", -2, INT64_MAX, faults);
  check_sensitivity(action, a, faults);
  if (const json* d = member(action, "description"); d != nullptr && !d->is_null() && !d->is_string()) {
    faults.push_back(join_path(a, "description") + ": must be a string");
  }

  const json* mouse = member(action, "mouse");
  if (mouse == nullptr) {
    faults.push_back(join_path(a, "mouse") + ": required field missing");
  } else if (!mouse->is_object()) {
    faults.push_back(join_path(a, "mouse") + ": must be an object");
  } else {
    std::string u = join_path(a, "mouse");
    require_string_member(*mouse, u, "name", faults);
    for (auto key : {"leftButton", "middleButton", "rightButton"}) {
      if (const json* b = member(*mouse, key)) check_mouse_button(*b, join_path(u, key), faults);
    }
    for (auto key : {"x", "y", "wheel"}) check_number_or_null_member(*mouse, u, key, faults);
  }

  const json* nspro = member(action, "nsProAction");
  if (nspro == nullptr) {
    faults.push_back(join_path(a, "nsProAction") + ": required field missing");
  } else if (!nspro->is_object()) {
    faults.push_back(join_path(a, "nsProAction") + ": must be an object");
  } else {
    check_controller_action(*nspro, join_path(a, "nsProAction"), Controller::nspro, faults);
  }

  const json* xbox = member(action, "xboxAction");
  if (xbox != nullptr && !xbox->is_null()) {
    if (!xbox->is_object()) {
      faults.push_back(join_path(a, "xboxAction") + ": must be an object");
    } else {
      check_controller_action(*xbox, join_path(a, "xboxAction"), Controller::xbox, faults);
    }
  }

  if (const json* p = member(action, "primaryContext"); p != nullptr && !p->is_object()) {
    faults.push_back(join_path(a, "primaryContext") + ": must be an object");
  }
  if (const json* c = member(action, "complementaryContexts")) {
    if (!c->is_array()) {
      faults.push_back(join_path(a, "complementaryContexts") + ": must be an array");
    } else {
      for (std::size_t i = 0; i < c->size(); ++i) {
        if (!(*c)[i].is_object()) {
          faults.push_back(index_path(a, "complementaryContexts", i) + ": must be an object");
        }
      }
    }
  }
}

void check_step_forward(const json& setting, std::string_view f, Faults& faults) {
  if (!setting.is_object()) {
    faults.push_back(std::string(f) + ": must be an object");
    return;
  }
  require_bool_member(setting, f, "enabled", faults);
  const json* duration = member(setting, "pressDuration");
  bool ok = false;
  std::string got;
  if (duration != nullptr && duration->is_number()) {
    auto t = integer_test(*duration);
    ok = t.integral && t.n >= 1;
    got = json_text::display_number(*duration);
  } else {
    got = json_text::optional_debug_form(duration);
  }
  if (!ok) faults.push_back(join_path(f, "pressDuration") + ": must be a positive integer (got " + got + ")");
  check_integer_member(setting, f, "sensitivity", 0, 100, faults);
  const json* codes = member(setting, "keyCodes");
  if (codes == nullptr || !codes->is_array()) {
    faults.push_back(join_path(f, "keyCodes") + ": must be an array");
  } else {
    check_key_codes(*codes, f, faults);
  }
}

void check_rhythm_zones(const json& zones_member, std::string_view r, Faults& faults) {
  if (!zones_member.is_object()) {
    faults.push_back(std::string(r) + ": must be an object");
    return;
  }
  const json* zones = member(zones_member, "zones");
  if (zones == nullptr || !zones->is_object()) {
    faults.push_back(join_path(r, "zones") + ": must be an object");
    return;
  }
  for (const auto& [name, zone] : zones->items()) {
    std::string z = std::string(r) + ".zones." + name;
    if (!zone.is_object()) {
      faults.push_back(z + ": must be an object");
      continue;
    }
    for (auto key : {"x", "y", "width", "height"}) {
      const json* value = member(zone, key);
      if (value == nullptr || !value->is_number()) {
        faults.push_back(join_path(z, key) + ": must be a number");
        continue;
      }
      double d = value->get<double>();
      if (d < 0 || d > 1) {
        faults.push_back(join_path(z, key) + ": must be between 0 and 1 (got " +
                         json_text::display_number(*value) + ")");
      }
    }
  }
}

void check_joycon_mapping(const json& mapping, std::string_view y, Faults& faults) {
  if (!mapping.is_object()) {
    faults.push_back(std::string(y) + ": must be an object");
    return;
  }
  require_bool_member(mapping, y, "initialized", faults);
  require_bool_member(mapping, y, "enabled", faults);
  const json* entries = member(mapping, "entries");
  if (entries == nullptr || !entries->is_array()) {
    faults.push_back(join_path(y, "entries") + ": must be an array");
    return;
  }
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const json& entry = (*entries)[i];
    std::string e = index_path(y, "entries", i);
    if (!entry.is_object()) {
      faults.push_back(e + ": must be an object");
      continue;
    }
    require_string_member(entry, e, "source", faults);
    require_string_member(entry, e, "targetType", faults);
    require_string_member(entry, e, "targetCode", faults);
    if (const json* source = member(entry, "source"); source != nullptr && source->is_string()) {
      const auto& text = source->get_ref<const std::string&>();
      if (!seen.insert(text).second) {
        faults.push_back(e + ".source: duplicate source \"" + text + "\"");
      }
    }
    for (auto key : {"targetValue", "targetVectorX", "targetVectorY"}) {
      check_number_or_null_member(entry, e, key, faults);
    }
  }
}

const std::string* string_name(const json& group) {
  const json* name = member(group, "name");
  if (name == nullptr || !name->is_string()) return nullptr;
  return &name->get_ref<const std::string&>();
}

}  // namespace

void validate_group_fields(const json& group, std::string_view g, Faults& faults) {
  if (!group.is_object()) {
    faults.push_back(std::string(g) + ": must be an object");
    return;
  }
  require_string_member(group, g, "name", faults);

  const json* actions = member(group, "actions");
  if (actions == nullptr || !actions->is_array()) {
    faults.push_back(join_path(g, "actions") + ": must be an array");
  } else {
    for (std::size_t j = 0; j < actions->size(); ++j) {
      check_action((*actions)[j], index_path(g, "actions", j), faults);
    }
  }

  if (const json* m = member(group, "mouseSubtleControl")) {
    std::string path = join_path(g, "mouseSubtleControl");
    if (!m->is_object()) {
      faults.push_back(path + ": must be an object");
    } else {
      check_integer_member(*m, path, "sensitivity", 0, 100, faults);
      check_integer_member(*m, path, "type", 0, 2, faults);
    }
  }
  if (const json* j = member(group, "joystickSubtleControl")) {
    std::string path = join_path(g, "joystickSubtleControl");
    if (!j->is_object()) {
      faults.push_back(path + ": must be an object");
    } else {
      require_bool_member(*j, path, "enabled", faults);
      check_integer_member(*j, path, "leftSensitivity", 0, 100, faults);
      check_integer_member(*j, path, "rightSensitivity", 0, 100, faults);
    }
  }
  if (const json* s = member(group, "stepForward")) {
    check_step_forward(*s, join_path(g, "stepForward"), faults);
  }
  if (const json* s = member(group, "stepForwardSetting")) {
    check_step_forward(*s, join_path(g, "stepForwardSetting"), faults);
  }
  if (const json* r = member(group, "rhythmZones")) {
    check_rhythm_zones(*r, join_path(g, "rhythmZones"), faults);
  }
  if (const json* y = member(group, "joyConCustomMapping")) {
    check_joycon_mapping(*y, join_path(g, "joyConCustomMapping"), faults);
  }
  if (const json* k = member(group, "joyCon2CustomMapping")) {
    std::string path = join_path(g, "joyCon2CustomMapping");
    if (!k->is_object()) {
      faults.push_back(path + ": must be an object");
    } else {
      require_bool_member(*k, path, "initialized", faults);
      require_bool_member(*k, path, "enabled", faults);
      if (const json* mapping = member(*k, "mappingV7")) {
        validate_mapping_v7_json(*mapping, join_path(path, "mappingV7"), faults);
      } else {
        faults.push_back(join_path(path, "mappingV7") + ": required field missing");
      }
    }
  }
}

void validate_groups(const json& document, Faults& faults) {
  if (!document.is_array()) {
    faults.push_back("Root value must be an ActionGroup array");
    return;
  }
  if (document.empty()) {
    faults.push_back("ActionGroup array must not be empty");
    return;
  }

  std::map<std::string, std::size_t, std::less<>> first_seen;
  for (std::size_t i = 0; i < document.size(); ++i) {
    const std::string* name = string_name(document[i]);
    if (name == nullptr) continue;
    std::string prefix = "[" + std::to_string(i) + "].name: ";
    if (!is_group_name(*name)) {
      faults.push_back(prefix + "unknown group name \"" + *name + "\"");
    } else if (auto it = first_seen.find(*name); it != first_seen.end()) {
      faults.push_back(prefix + "duplicate group name \"" + *name + "\" (first seen at [" +
                       std::to_string(it->second) + "])");
    } else {
      first_seen.emplace(*name, i);
    }
  }

  // Sorted, so that the report reads the same on every run.
  std::vector<std::string_view> missing;
  for (auto name : group_names) {
    if (!first_seen.contains(name)) missing.push_back(name);
  }
  std::sort(missing.begin(), missing.end());
  for (auto name : missing) {
    faults.push_back("ActionGroup array: missing required group \"" + std::string(name) + "\"");
  }

  for (std::size_t i = 0; i < document.size(); ++i) {
    const std::string* name = string_name(document[i]);
    std::string path = "[" + std::to_string(i) + "] (" + (name ? *name : std::string()) + ")";
    validate_group_fields(document[i], path, faults);
  }
}

ValidationReport validate_action_set(const json& document) {
  ValidationReport report;
  validate_groups(document, report.errors);
  report.valid = report.errors.empty();
  return report;
}

}  // namespace zv::codec::actionset
