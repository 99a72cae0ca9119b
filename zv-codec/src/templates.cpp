#include <zv/codec/templates.hpp>

#include <nlohmann/json.hpp>

#include <zv/codec/actionset.hpp>
#include <zv/codec/json_text.hpp>

namespace zv::codec::templates {

using nlohmann::json;
using json_text::make_int;

namespace {

constexpr std::string_view full_body[] = {"t_pose", "y_pose", "PickUp"};
constexpr std::string_view head[] = {"HeadRight", "HeadSlightlyRight", "HeadLeft",
                                     "HeadSlightlyLeft", "HeadUp", "HeadSlightlyUp",
                                     "HeadDown", "HeadSlightlyDown", "Drink"};
constexpr std::string_view shoulder[] = {"ShoulderRotateSlightlyRight", "ShoulderRotateRight",
                                         "ShoulderRotateSlightlyLeft", "ShoulderRotateLeft",
                                         "ShoulderTurnLeft", "ShoulderTurnRight"};
constexpr std::string_view arm[] = {"Attack", "Q", "E", "RightSlash", "LeftSlash", "RightSwingUp",
                                    "LeftSwingUp", "LeftLateralRaise", "RightLateralRaise",
                                    "LeftHandSeal", "RightHandSeal"};
constexpr std::string_view hand[] = {"BothOne", "BothTwo", "BothThree", "BothFour",
                                     "LeftOne", "LeftTwo", "LeftThree", "LeftFour",
                                     "RightOne", "RightTwo", "RightThree", "RightFour"};
constexpr std::string_view lower_body[] = {"Walking", "Running", "Jumping", "Squat",
                                           "LeftStride", "RightStride", "HighFreqStepping",
                                           "LiftLeftLeg", "LiftRightLeg", "StepBackLeft",
                                           "StepBackRight"};

struct RhythmRow {
  std::string_view action;
  std::string_view body_part;
  std::string_view zone;
  double x;
  double y;
};
constexpr RhythmRow rhythm_rows[] = {
    {"RhythmBlock1", "leftHand", "BLOCK_1", 0.73125, 0.4},
    {"RhythmBlock2", "rightHand", "BLOCK_2", 0.08125, 0.4},
    {"RhythmBlock3", "leftFoot", "BLOCK_3", 0.73125, 0.7},
    {"RhythmBlock4", "rightFoot", "BLOCK_4", 0.08125, 0.7},
    {"RhythmBlock5", "leftHand", "BLOCK_5", 0.73125, 0.1},
    {"RhythmBlock6", "rightHand", "BLOCK_6", 0.08125, 0.1},
    {"RhythmBlock7", "rightHand", "BLOCK_7", 0.40625, 0.05},
    {"RhythmBlock8", "rightHand", "BLOCK_8", 0.40625, 0.28},
    {"RhythmBlock9", "rightHand", "BLOCK_9", 0.40625, 0.53},
    {"RhythmBlock10", "rightHand", "BLOCK_10", 0.40625, 0.76},
};

struct JoyConRow {
  std::string_view source;
  std::string_view kbm;
  std::string_view xbox;
};
constexpr JoyConRow joycon_rows[] = {
    {"leftStickUp", "keyboard:26", "xbox360:leftStickUp"},
    {"leftStickDown", "keyboard:22", "xbox360:leftStickDown"},
    {"leftStickLeft", "keyboard:4", "xbox360:leftStickLeft"},
    {"leftStickRight", "keyboard:7", "xbox360:leftStickRight"},
    {"leftStickPress", "mouse:right", "xbox360:ls"},
    {"rightStickUp", "mouse:moveUp", "xbox360:rightStickUp"},
    {"rightStickDown", "mouse:moveDown", "xbox360:rightStickDown"},
    {"rightStickLeft", "mouse:moveLeft", "xbox360:rightStickLeft"},
    {"rightStickRight", "mouse:moveRight", "xbox360:rightStickRight"},
    {"rightStickPress", "mouse:left", "xbox360:rs"},
};

struct EntryRow {
  std::uint8_t side, type, id, axis, device, target_type;
  std::uint16_t target_id;
  std::int16_t scale;
  std::uint8_t param;
};
constexpr EntryRow kbm_entries[] = {
    {0, 2, 0, 0, 1, 1, 26, 100, 30}, {0, 2, 1, 0, 1, 1, 22, 100, 30},
    {0, 2, 2, 0, 1, 1, 4, 100, 30},  {0, 2, 3, 0, 1, 1, 7, 100, 30},
    {0, 1, 7, 0, 1, 2, 2, 100, 0},   {1, 2, 0, 0, 1, 3, 1, -8, 30},
    {1, 2, 1, 0, 1, 3, 1, 8, 30},    {1, 2, 2, 0, 1, 3, 0, -8, 30},
    {1, 2, 3, 0, 1, 3, 0, 8, 30},    {1, 1, 7, 0, 1, 2, 1, 100, 0},
};
constexpr EntryRow xbox_entries[] = {
    {0, 2, 0, 0, 3, 33, 1, 100, 30},  {0, 2, 1, 0, 3, 33, 1, -100, 30},
    {0, 2, 2, 0, 3, 33, 0, -100, 30}, {0, 2, 3, 0, 3, 33, 0, 100, 30},
    {0, 1, 7, 0, 3, 32, 64, 100, 0},  {1, 2, 0, 0, 3, 33, 3, 100, 30},
    {1, 2, 1, 0, 3, 33, 3, -100, 30}, {1, 2, 2, 0, 3, 33, 2, -100, 30},
    {1, 2, 3, 0, 3, 33, 2, 100, 30},  {1, 1, 7, 0, 3, 32, 128, 100, 0},
};
constexpr EntryRow nspro_entries[] = {
    {1, 1, 3, 0, 2, 16, 1, 100, 0},   {1, 1, 2, 0, 2, 16, 2, 100, 0},
    {1, 1, 1, 0, 2, 16, 4, 100, 0},   {1, 1, 0, 0, 2, 16, 8, 100, 0},
    {1, 1, 5, 0, 2, 16, 64, 100, 0},  {1, 1, 6, 0, 2, 16, 128, 100, 0},
    {1, 1, 4, 0, 2, 16, 258, 100, 0}, {1, 1, 7, 0, 2, 16, 260, 100, 0},
    {1, 1, 8, 0, 2, 16, 272, 100, 0}, {0, 1, 0, 0, 2, 16, 513, 100, 0},
    {0, 1, 1, 0, 2, 16, 514, 100, 0}, {0, 1, 2, 0, 2, 16, 516, 100, 0},
    {0, 1, 3, 0, 2, 16, 520, 100, 0}, {0, 1, 5, 0, 2, 16, 576, 100, 0},
    {0, 1, 6, 0, 2, 16, 640, 100, 0}, {0, 1, 4, 0, 2, 16, 257, 100, 0},
    {0, 1, 7, 0, 2, 16, 264, 100, 0}, {0, 1, 8, 0, 2, 16, 288, 100, 0},
    {0, 3, 0, 0, 2, 17, 0, 100, 30},  {0, 3, 0, 1, 2, 17, 1, 100, 30},
    {1, 3, 0, 0, 2, 17, 2, 100, 30},  {1, 3, 0, 1, 2, 17, 3, 100, 30},
};

json u(std::uint64_t v) { return json(v); }

json mouse_button(std::string_view action, std::string_view which) {
  json b = json::object();
  b["mouseButtonKey"] = std::string(action) + std::string(which);
  b["enabled"] = false;
  return b;
}

json nspro_report() {
  json r = json::object();
  json buttons = json::array();
  for (int i = 0; i < 14; ++i) buttons.push_back(json{{"button", false}});
  r["buttons"] = std::move(buttons);
  r["dpad"] = u(8);
  r["leftStickX"] = u(128);
  r["leftStickY"] = u(128);
  r["rightStickX"] = u(128);
  r["rightStickY"] = u(128);
  r["delay"] = u(200);
  r["duration"] = u(100);
  return r;
}

json xbox_report() {
  json r = json::object();
  r["buttons"] = u(0);
  r["leftTrigger"] = u(0);
  r["rightTrigger"] = u(0);
  r["leftStickX"] = u(0);
  r["leftStickY"] = u(0);
  r["rightStickX"] = u(0);
  r["rightStickY"] = u(0);
  r["delay"] = u(200);
  r["duration"] = u(100);
  return r;
}

json controller_action(json report) {
  json a = json::object();
  a["fixedReport"] = false;
  a["enabled"] = false;
  a["reports"] = json::array({std::move(report)});
  return a;
}

json empty_group(std::string_view name) {
  json g = json::object();
  g["name"] = std::string(name);
  g["actions"] = json::array();
  return g;
}

json joycon_mapping(std::uint32_t dt) {
  json m = json::object();
  m["initialized"] = true;
  m["enabled"] = dt == 1 || dt == 3;
  json entries = json::array();
  if (dt == 1 || dt == 3) {
    for (const auto& row : joycon_rows) {
      json e = json::object();
      e["source"] = std::string(row.source);
      e["targetType"] = dt == 1 ? "keyboardMouse" : "xbox360";
      e["targetCode"] = std::string(dt == 1 ? row.kbm : row.xbox);
      entries.push_back(std::move(e));
    }
  }
  m["entries"] = std::move(entries);
  return m;
}

}  // namespace

std::uint32_t normalize_device_type(std::uint32_t device_type) {
  return device_type >= 1 && device_type <= 3 ? device_type : 0;
}

json build_default_action(std::string_view name, std::optional<std::string_view> body_part) {
  json a = json::object();
  a["name"] = std::string(name);
  a["fixedKey"] = true;
  a["isDefault"] = true;
  a["enabled"] = false;
  a["keyboardEnabled"] = false;
  a["pressDuration"] = make_int(-1);
  a["keyCodes"] = json::array();
  json mouse = json::object();
  mouse["name"] = std::string(name);
  mouse["leftButton"] = mouse_button(name, "LeftButton");
  mouse["middleButton"] = mouse_button(name, "MiddleButton");
  mouse["rightButton"] = mouse_button(name, "RightButton");
  mouse["x"] = u(0);
  mouse["y"] = u(0);
  mouse["wheel"] = u(0);
  a["mouse"] = std::move(mouse);
  a["fixedMouse"] = false;
  a["primaryContext"] = json::object();
  a["complementaryContexts"] = json::array();
  a["nsProAction"] = controller_action(nspro_report());
  a["xboxAction"] = controller_action(xbox_report());
  a["description"] = "";
  a["macro"] = json::array();
  a["bodyPart"] = std::string(body_part.value_or("rightHand"));
  return a;
}

json build_default_group(std::string_view name, std::span<const std::string_view> actions) {
  json g = empty_group(name);
  for (auto action : actions) g["actions"].push_back(build_default_action(action));
  return g;
}

json rhythm_zone(double x, double y) {
  json z = json::object();
  z["x"] = x;
  z["y"] = y;
  z["width"] = 0.1875;
  z["height"] = 0.2;
  return z;
}

json mapping_v7_entry(std::uint8_t source_side, std::uint8_t source_type, std::uint8_t source_id,
                      std::uint8_t source_axis, std::uint8_t target_device,
                      std::uint8_t target_type, std::uint16_t target_id, std::int16_t scale,
                      std::uint8_t param) {
  json e = json::object();
  e["sourceSide"] = u(source_side);
  e["sourceType"] = u(source_type);
  e["sourceID"] = u(source_id);
  e["sourceAxis"] = u(source_axis);
  e["targetDevice"] = u(target_device);
  e["targetType"] = u(target_type);
  e["targetID"] = u(target_id);
  e["scale"] = make_int(scale);
  e["flags"] = u(0);
  e["param"] = u(param);
  return e;
}

json build_default_joycon2_mapping(std::uint32_t device_type) {
  std::uint32_t dt = normalize_device_type(device_type);
  json m = json::object();
  m["magic"] = json::array({u(74), u(50), u(77), u(55)});
  m["version"] = u(7);
  m["flags"] = u(0);
  m["totalLength"] = u(32);
  m["entryCount"] = u(0);
  m["generation"] = u(1);
  m["leftButtonEnableMask"] = u(2047);
  m["rightButtonEnableMask"] = u(1023);
  m["leftStickEnabled"] = u(1);
  m["rightStickEnabled"] = u(1);
  m["leftIMUEnabled"] = u(1);
  m["rightIMUEnabled"] = u(1);
  m["imuPriority"] = u(0);
  m["stickDeadzonePct"] = u(30);
  m["crc16"] = u(0);
  m["reserved"] = json::array({u(0), u(0), u(0), u(0)});
  std::span<const EntryRow> rows;
  if (dt == 1) rows = kbm_entries;
  if (dt == 2) rows = nspro_entries;
  if (dt == 3) rows = xbox_entries;
  json entries = json::array();
  for (const auto& r : rows) {
    entries.push_back(mapping_v7_entry(r.side, r.type, r.id, r.axis, r.device, r.target_type,
                                       r.target_id, r.scale, r.param));
  }
  m["entries"] = std::move(entries);
  actionset::normalize_mapping_v7_json(m);

  json result = json::object();
  result["initialized"] = true;
  result["enabled"] = dt != 0;
  result["mappingV7"] = std::move(m);
  return result;
}

json build_default_action_set(std::uint32_t device_type) {
  std::uint32_t dt = normalize_device_type(device_type);
  json groups = json::array();

  json rhythm = empty_group("RhythmZoneActions");
  json zones = json::object();
  for (const auto& row : rhythm_rows) {
    rhythm["actions"].push_back(build_default_action(row.action, row.body_part));
    zones[std::string(row.zone)] = rhythm_zone(row.x, row.y);
  }
  rhythm["rhythmZones"] = json{{"zones", std::move(zones)}};
  groups.push_back(std::move(rhythm));

  json joycon = empty_group("JoyConMapping");
  joycon["joyConCustomMapping"] = joycon_mapping(dt);
  groups.push_back(std::move(joycon));

  json joycon2 = empty_group("JoyCon2Mapping");
  joycon2["joyCon2CustomMapping"] = build_default_joycon2_mapping(dt);
  groups.push_back(std::move(joycon2));

  groups.push_back(build_default_group("FullBodyActions", full_body));
  groups.push_back(build_default_group("HeadActions", head));
  groups.push_back(build_default_group("ShoulderActions", shoulder));
  groups.push_back(build_default_group("ArmActions", arm));
  groups.push_back(build_default_group("HandActions", hand));
  groups.push_back(build_default_group("LowerBodyActions", lower_body));

  json mouse = empty_group("MouseSubtleControl");
  mouse["mouseSubtleControl"] = json{{"sensitivity", u(50)}, {"type", u(0)}};
  groups.push_back(std::move(mouse));

  json joystick = empty_group("JoystickSubtleControl");
  joystick["joystickSubtleControl"] =
      json{{"enabled", false}, {"leftSensitivity", u(50)}, {"rightSensitivity", u(50)}};
  groups.push_back(std::move(joystick));

  json step = empty_group("StepForward");
  step["stepForwardSetting"] = json{{"enabled", false},
                                    {"pressDuration", u(500)},
                                    {"sensitivity", u(50)},
                                    {"keyCodes", json::array({u(26)})}};
  groups.push_back(std::move(step));
  return groups;
}

}  // namespace zv::codec::templates
