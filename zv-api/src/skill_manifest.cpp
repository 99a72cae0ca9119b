#include <zv/api/skill_manifest.hpp>

#include <array>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include <zv/api/client.hpp>
#include <zv/core/json_record.hpp>
#include <zv/core/unicode.hpp>

namespace zv::api::skill_manifest {

using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 9> categories{"movement", "combat", "interaction", "camera", "view",
                                                     "menu",     "system", "vehicle",     "item"};
constexpr std::array<std::string_view, 6> card_kinds{"normal",        "presetHold",          "terminalHold",
                                                     "blankInterval", "presetRepeatedClick", "terminalRepeatedClick"};

using Errors = std::vector<std::string>;

std::size_t chars(std::string_view text) { return zv::core::char_count(text); }
bool blank(std::string_view text) { return client::is_blank(text); }

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view text) {
  for (auto n : names)
    if (n == text) return true;
  return false;
}

// The member of an object, or nullptr when the value is no object or lacks it.
const json* member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A JSON integer written without fraction or exponent, within [min, max].
bool integer_in(const json& v, std::int64_t min, std::int64_t max) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return max >= 0 && u <= static_cast<std::uint64_t>(max) && static_cast<std::int64_t>(u) >= min;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= min && i <= max;
  }
  return false;
}

void check_boolean(Errors& errors, const json& object, const char* key, const std::string& path) {
  const json* v = member(object, key);
  if (v != nullptr && !v->is_boolean()) errors.push_back(path + "." + key + " must be boolean");
}

void check_member_range(Errors& errors, const json& object, const char* key, std::int64_t min, std::int64_t max,
                        const std::string& path) {
  if (const json* v = member(object, key)) check_integer_range(errors, *v, min, max, path + "." + key);
}

void check_member_unit(Errors& errors, const json& object, const char* key, const std::string& path) {
  if (const json* v = member(object, key)) check_unit_number(errors, *v, path + "." + key);
}

void check_report_timing(Errors& errors, const json& report, const std::string& path) {
  check_member_range(errors, report, "delay", 0, 60000, path);
  check_member_range(errors, report, "duration", 0, 60000, path);
  if (const json* v = member(report, "cardKind")) check_card_kind(errors, *v, path + ".cardKind");
}

void check_keyboard_mouse(Errors& errors, const json& km, const std::string& op) {
  const std::string base = op + ".keyboard_mouse";
  const json* press = member(km, "press_duration");
  if (press == nullptr) press = member(km, "pressDuration");
  if (press != nullptr) check_integer_range(errors, *press, -2, 60000, base + ".press_duration");
  const json* codes = member(km, "key_codes");
  if (codes == nullptr) codes = member(km, "keyCodes");
  if (codes != nullptr) check_byte_array(errors, *codes, base + ".key_codes");

  if (const json* mouse = member(km, "mouse")) {
    const std::string path = base + ".mouse";
    if (!mouse->is_object()) {
      errors.push_back(path + " must be an object");
    } else {
      for (const char* key : {"left_button", "middle_button", "right_button", "leftButtonEnabled",
                              "middleButtonEnabled", "rightButtonEnabled"})
        check_boolean(errors, *mouse, key, path);
      for (const char* key : {"x", "y", "wheel"}) check_member_unit(errors, *mouse, key, path);
    }
  }

  if (const json* steps = member(km, "macro")) {
    if (!steps->is_array()) {
      errors.push_back(base + ".macro must be an array");
      return;
    }
    for (std::size_t j = 0; j < steps->size(); ++j) {
      const json& step = (*steps)[j];
      const std::string path = base + ".macro[" + std::to_string(j) + "]";
      if (!step.is_object()) {
        errors.push_back(path + " must be an object");
        continue;
      }
      check_member_range(errors, step, "delay", 0, 60000, path);
      check_member_range(errors, step, "duration", 0, 60000, path);
      if (const json* v = member(step, "cardKind")) check_card_kind(errors, *v, path + ".cardKind");
      if (const json* v = member(step, "keyCodes")) check_byte_array(errors, *v, path + ".keyCodes");
      for (const char* key : {"leftButtonEnabled", "middleButtonEnabled", "rightButtonEnabled"})
        check_boolean(errors, step, key, path);
      for (const char* key : {"mouseX", "mouseY", "mouseWheel"}) check_member_unit(errors, step, key, path);
    }
  }
}

void check_ns_pro_report(Errors& errors, const json& report, const std::string& path) {
  if (const json* buttons = member(report, "buttons")) {
    if (!buttons->is_array()) {
      errors.push_back(path + ".buttons must be an array");
    } else {
      if (buttons->size() > 14) errors.push_back(path + ".buttons must contain at most 14 entries");
      for (std::size_t n = 0; n < buttons->size(); ++n) {
        const json& element = (*buttons)[n];
        const std::string at = path + ".buttons[" + std::to_string(n) + "]";
        if (!element.is_object()) {
          errors.push_back(at + " must be an object");
          continue;
        }
        const json* button = member(element, "button");
        if (button == nullptr) {
          errors.push_back(at + ".button is required");
        } else if (!button->is_boolean()) {
          errors.push_back(at + ".button must be boolean");
        }
      }
    }
  }
  check_member_range(errors, report, "dpad", 0, 8, path);
  for (const char* key : {"leftStickX", "leftStickY", "rightStickX", "rightStickY"})
    check_member_range(errors, report, key, 0, 255, path);
  check_report_timing(errors, report, path);
}

void check_xbox_report(Errors& errors, const json& report, const std::string& path) {
  check_member_range(errors, report, "buttons", 0, 65535, path);
  for (const char* key : {"leftTrigger", "rightTrigger"}) check_member_range(errors, report, key, 0, 255, path);
  for (const char* key : {"leftStickX", "leftStickY", "rightStickX", "rightStickY"})
    check_member_range(errors, report, key, -32768, 32767, path);
  check_report_timing(errors, report, path);
}

void check_item(Errors& errors, const GameSkillBulkItem& item, const std::string& p) {
  if (item.game_id <= 0) errors.push_back(p + ".game_id must be positive");
  if (blank(item.skill_key)) errors.push_back(p + ".skill_key is required");
  if (chars(item.skill_key) > 128) errors.push_back(p + ".skill_key must be 128 characters or less");
  if (blank(item.default_name)) errors.push_back(p + ".default_name is required");
  if (chars(item.default_name) > 255) errors.push_back(p + ".default_name must be 255 characters or less");
  if (item.category && !one_of(categories, *item.category)) {
    std::string list;
    for (auto c : categories) {
      if (!list.empty()) list += ", ";
      list += c;
    }
    errors.push_back(p + ".category must be one of " + list);
  }
  if (item.aliases.size() > 20) errors.push_back(p + ".aliases must contain at most 20 items");
  for (std::size_t j = 0; j < item.aliases.size(); ++j) {
    if (chars(item.aliases[j]) > 128)
      errors.push_back(p + ".aliases[" + std::to_string(j) + "] must be 128 characters or less");
  }
  if (is_ready(item) && item.operations.empty()) errors.push_back(p + ".operations must not be empty for ready skills");
  if (item.operations.size() > 3) errors.push_back(p + ".operations must contain at most 3 entries");

  std::set<std::int32_t> devices;
  for (std::size_t k = 0; k < item.operations.size(); ++k) {
    const auto& operation = item.operations[k];
    if (!devices.insert(operation.device_type).second)
      errors.push_back(p + ".operations contains duplicate device_type " + std::to_string(operation.device_type));
    const std::string op = p + ".operations[" + std::to_string(k) + "]";
    if (operation.device_type < 1 || operation.device_type > 3) errors.push_back(op + ".device_type must be 1, 2, or 3");
    const auto& kind = operation.operation_kind;
    if (kind != "single" && kind != "multi" && kind != "macro")
      errors.push_back(op + ".operation_kind must be single, multi, or macro");
    if (operation.payload_schema_version != 1) errors.push_back(op + ".payload_schema_version must be 1");
    validate_operation_payload(errors, operation.device_type, operation.operation_payload, op);
    if (operation.summary && chars(*operation.summary) > 512)
      errors.push_back(op + ".summary must be 512 characters or less");
  }

  std::set<std::string> locales;
  for (std::size_t t = 0; t < item.translations.size(); ++t) {
    const auto& tr = item.translations[t];
    const std::string path = p + ".translations[" + std::to_string(t) + "]";
    if (blank(tr.locale) || chars(tr.locale) > 16) errors.push_back(path + ".locale must be 1..16 characters");
    if (!locales.insert(tr.locale).second) errors.push_back(p + ".translations contains duplicate locale " + tr.locale);
    if (blank(tr.name) || chars(tr.name) > 255) errors.push_back(path + ".name must be 1..255 characters");
    if (tr.aliases.size() > 20) errors.push_back(path + ".aliases must contain at most 20 items");
  }
}

}  // namespace

void check_integer_range(Errors& errors, const json& value, std::int64_t min, std::int64_t max,
                         const std::string& path) {
  if (!integer_in(value, min, max))
    errors.push_back(path + " must be an integer in " + std::to_string(min) + ".." + std::to_string(max));
}

void check_unit_number(Errors& errors, const json& value, const std::string& path) {
  if (!value.is_number() || !(std::fabs(value.get<double>()) <= 1.0)) errors.push_back(path + " must be a number in -1..1");
}

void check_byte_array(Errors& errors, const json& value, const std::string& path) {
  if (!value.is_array()) {
    errors.push_back(path + " must be an array");
    return;
  }
  for (std::size_t i = 0; i < value.size(); ++i)
    check_integer_range(errors, value[i], 0, 255, path + "[" + std::to_string(i) + "]");
}

void check_card_kind(Errors& errors, const json& value, const std::string& path) {
  if (!value.is_string() || !one_of(card_kinds, value.get_ref<const std::string&>()))
    errors.push_back(path + " is invalid");
}

void validate_operation_payload(Errors& errors, std::int32_t device_type, const json& payload, const std::string& op) {
  struct Device {
    const char* own;
    const char* other1;
    const char* other2;
  };
  static constexpr std::array<Device, 3> devices{{{"keyboard_mouse", "ns_pro", "xbox360"},
                                                   {"ns_pro", "keyboard_mouse", "xbox360"},
                                                   {"xbox360", "keyboard_mouse", "ns_pro"}}};
  if (device_type < 1 || device_type > 3) return;
  const Device& d = devices[static_cast<std::size_t>(device_type - 1)];
  if (member(payload, d.other1) != nullptr || member(payload, d.other2) != nullptr)
    errors.push_back(op + ".operation_payload cannot include other device payloads");
  const json* own = member(payload, d.own);
  if (own == nullptr || !own->is_object()) {
    errors.push_back(op + ".operation_payload." + d.own + " is required");
    return;
  }
  if (device_type == 1) {
    check_keyboard_mouse(errors, *own, op);
    return;
  }
  const std::string base = op + "." + d.own + ".reports";
  const json* reports = member(*own, "reports");
  if (reports == nullptr || !reports->is_array() || reports->empty()) {
    errors.push_back(op + "." + d.own + ".reports must be a non-empty array");
    return;
  }
  for (std::size_t m = 0; m < reports->size(); ++m) {
    const json& report = (*reports)[m];
    const std::string path = base + "[" + std::to_string(m) + "]";
    if (!report.is_object()) {
      errors.push_back(path + " must be an object");
    } else if (device_type == 2) {
      check_ns_pro_report(errors, report, path);
    } else {
      check_xbox_report(errors, report, path);
    }
  }
}

bool is_ready(const GameSkillBulkItem& item) { return !item.status || *item.status == "ready"; }

Report validate(const GameSkillManifest& manifest) {
  Report report;
  report.total_items = manifest.items.size();
  std::set<std::string> keys;
  for (std::size_t i = 0; i < manifest.items.size(); ++i) {
    const auto& item = manifest.items[i];
    const std::string p = "items[" + std::to_string(i) + "]";
    if (is_ready(item)) {
      ++report.ready_items;
      report.ready_operations += item.operations.size();
    } else if (*item.status == "needs_review") {
      ++report.skipped_items;
    } else {
      report.errors.push_back(p + ".status must be ready or needs_review, got " + *item.status);
    }
    if (!blank(item.skill_key)) {
      std::string key = std::to_string(item.game_id) + ":" + item.skill_key;
      if (!keys.insert(key).second) report.errors.push_back("duplicate skill in manifest: " + key);
    }
    check_item(report.errors, item, p);
  }
  return report;
}

json Report::to_value() const {
  json v = json::object();
  v["errors"] = errors;
  v["ok"] = ok();
  v["ready_items"] = ready_items;
  v["ready_operations"] = ready_operations;
  v["skipped_items"] = skipped_items;
  v["total_items"] = total_items;
  return v;
}

json validate_skill_manifest(const GameSkillManifest& manifest) { return validate(manifest).to_value(); }

std::vector<GameSkillBulkItem> ready_manifest_items(const GameSkillManifest& manifest) {
  std::vector<GameSkillBulkItem> ready;
  for (const auto& item : manifest.items)
    if (is_ready(item)) ready.push_back(item);
  return ready;
}

std::expected<GameSkillManifest, std::string> parse_skill_manifest(std::string_view text) {
  auto manifest = zv::core::json::read<GameSkillManifest>(text);
  if (!manifest) return std::unexpected("Invalid game skill manifest JSON: " + manifest.error().message());
  return std::move(*manifest);
}

}  // namespace zv::api::skill_manifest
