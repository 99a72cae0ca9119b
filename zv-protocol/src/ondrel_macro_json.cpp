#include <nlohmann/json.hpp>

#include "zv/protocol/ondrel_macro.hpp"

namespace zv::protocol::ondrel_macro {

namespace {

namespace rj = record_json;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view target_names[] = {"kbm", "nspro", "xbox360"};
constexpr std::string_view activator_names[] = {"press", "hold", "release"};
constexpr std::string_view trigger_type_names[] = {"keyboard_key", "keyboard_modifier", "mouse_button",
                                                   "jc2_button",   "jc2_stick_dir",     "nspro_button",
                                                   "nspro_stick_dir", "xbox_button",    "xbox_trigger",
                                                   "xbox_stick_dir"};
constexpr std::uint8_t trigger_type_values[] = {0x01, 0x02, 0x03, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x32};

template <class R>
std::function<rj::ReadResult<void>(R&, const json&)> target_member(OndrelMacroTarget R::*field) {
  return [field](R& r, const json& v) -> rj::ReadResult<void> {
    auto i = rj::read_enum(v, target_names);
    if (!i) return std::unexpected(i.error());
    r.*field = static_cast<OndrelMacroTarget>(*i + 1);
    return {};
  };
}

const std::vector<rj::Member<OndrelMacroTriggerV1>>& trigger_members() {
  using T = OndrelMacroTriggerV1;
  static const std::vector<rj::Member<T>> m = {
      {"target_device", true, target_member(&T::target_device)},
      {"trigger_type", true,
       [](T& t, const json& v) -> rj::ReadResult<void> {
         auto i = rj::read_enum(v, trigger_type_names);
         if (!i) return std::unexpected(i.error());
         t.trigger_type = static_cast<OndrelMacroTriggerType>(trigger_type_values[*i]);
         return {};
       }},
      {"trigger_id", true, rj::int_member(&T::trigger_id)},
      {"activator", true,
       [](T& t, const json& v) -> rj::ReadResult<void> {
         auto i = rj::read_enum(v, activator_names);
         if (!i) return std::unexpected(i.error());
         t.activator = static_cast<OndrelMacroActivator>(*i + 1);
         return {};
       }},
      {"flags", true, rj::int_member(&T::flags)},
      {"hold_ms", true, rj::int_member(&T::hold_ms)},
      {"first_frame", true, rj::int_member(&T::first_frame)},
      {"frame_count", true, rj::int_member(&T::frame_count)},
      {"macro_id", true, rj::int_member(&T::macro_id)},
      {"reserved", false, rj::int_member(&T::reserved)},
  };
  return m;
}

const std::vector<rj::Member<OndrelMacroFrameV1>>& frame_members() {
  using F = OndrelMacroFrameV1;
  static const std::vector<rj::Member<F>> m = {
      {"target_device", true, target_member(&F::target_device)},
      {"flags", true, rj::int_member(&F::flags)},
      {"duration_ms", true, rj::int_member(&F::duration_ms)},
      {"modifiers", false, rj::int_member(&F::modifiers)},
      {"keys", false, rj::bytes_member(&F::keys)},
      {"mouse_buttons", false, rj::int_member(&F::mouse_buttons)},
      {"mouse_dx", false, rj::int_member(&F::mouse_dx)},
      {"mouse_dy", false, rj::int_member(&F::mouse_dy)},
      {"nspro_buttons", false, rj::bytes_member(&F::nspro_buttons)},
      {"nspro_left_x", false, rj::int_member(&F::nspro_left_x)},
      {"nspro_left_y", false, rj::int_member(&F::nspro_left_y)},
      {"nspro_right_x", false, rj::int_member(&F::nspro_right_x)},
      {"nspro_right_y", false, rj::int_member(&F::nspro_right_y)},
      {"xbox_buttons", false, rj::int_member(&F::xbox_buttons)},
      {"xbox_left_trigger", false, rj::int_member(&F::xbox_left_trigger)},
      {"xbox_right_trigger", false, rj::int_member(&F::xbox_right_trigger)},
      {"xbox_left_x", false, rj::int_member(&F::xbox_left_x)},
      {"xbox_left_y", false, rj::int_member(&F::xbox_left_y)},
      {"xbox_right_x", false, rj::int_member(&F::xbox_right_x)},
      {"xbox_right_y", false, rj::int_member(&F::xbox_right_y)},
  };
  return m;
}

const std::vector<rj::Member<OndrelMacroV1Config>>& config_members() {
  using C = OndrelMacroV1Config;
  static const std::vector<rj::Member<C>> m = {
      {"version", true, rj::int_member(&C::version)},
      {"flags", true, rj::int_member(&C::flags)},
      {"total_len", true, rj::int_member(&C::total_len)},
      {"trigger_count", true, rj::int_member(&C::trigger_count)},
      {"frame_count", true, rj::int_member(&C::frame_count)},
      {"generation", true, rj::int_member(&C::generation)},
      {"capability_bits", true, rj::int_member(&C::capability_bits)},
      {"crc32", true, rj::int_member(&C::crc32)},
      {"default_tap_ms", true, rj::int_member(&C::default_tap_ms)},
      {"default_gap_ms", true, rj::int_member(&C::default_gap_ms)},
      {"triggers", true,
       [](C& c, const json& v) -> rj::ReadResult<void> {
         auto l = rj::read_list<OndrelMacroTriggerV1>(v, &OndrelMacroTriggerV1::from_json_value);
         if (!l) return std::unexpected(l.error());
         c.triggers = std::move(*l);
         return {};
       }},
      {"frames", true,
       [](C& c, const json& v) -> rj::ReadResult<void> {
         auto l = rj::read_list<OndrelMacroFrameV1>(v, &OndrelMacroFrameV1::from_json_value);
         if (!l) return std::unexpected(l.error());
         c.frames = std::move(*l);
         return {};
       }},
  };
  return m;
}

// Members in declaration order; Json is ordered_json for text and json for values.
template <class Json>
Json trigger_to(const OndrelMacroTriggerV1& t) {
  Json j = Json::object();
  j["target_device"] = std::string(name(t.target_device));
  j["trigger_type"] = std::string(name(t.trigger_type));
  j["trigger_id"] = t.trigger_id;
  j["activator"] = std::string(name(t.activator));
  j["flags"] = t.flags;
  j["hold_ms"] = t.hold_ms;
  j["first_frame"] = t.first_frame;
  j["frame_count"] = t.frame_count;
  j["macro_id"] = t.macro_id;
  if (t.reserved != 0) j["reserved"] = t.reserved;
  return j;
}

template <class Json>
Json frame_to(const OndrelMacroFrameV1& f) {
  Json j = Json::object();
  j["target_device"] = std::string(name(f.target_device));
  j["flags"] = f.flags;
  j["duration_ms"] = f.duration_ms;
  auto put = [&](const char* key, auto v) {
    if (v != 0) j[key] = v;
  };
  auto put_bytes = [&](const char* key, const auto& arr) {
    for (auto b : arr)
      if (b != 0) {
        j[key] = arr;
        return;
      }
  };
  put("modifiers", f.modifiers);
  put_bytes("keys", f.keys);
  put("mouse_buttons", f.mouse_buttons);
  put("mouse_dx", f.mouse_dx);
  put("mouse_dy", f.mouse_dy);
  put_bytes("nspro_buttons", f.nspro_buttons);
  put("nspro_left_x", f.nspro_left_x);
  put("nspro_left_y", f.nspro_left_y);
  put("nspro_right_x", f.nspro_right_x);
  put("nspro_right_y", f.nspro_right_y);
  put("xbox_buttons", f.xbox_buttons);
  put("xbox_left_trigger", f.xbox_left_trigger);
  put("xbox_right_trigger", f.xbox_right_trigger);
  put("xbox_left_x", f.xbox_left_x);
  put("xbox_left_y", f.xbox_left_y);
  put("xbox_right_x", f.xbox_right_x);
  put("xbox_right_y", f.xbox_right_y);
  return j;
}

template <class Json>
Json config_to(const OndrelMacroV1Config& c) {
  Json j = Json::object();
  j["version"] = c.version;
  j["flags"] = c.flags;
  j["total_len"] = c.total_len;
  j["trigger_count"] = c.trigger_count;
  j["frame_count"] = c.frame_count;
  j["generation"] = c.generation;
  j["capability_bits"] = c.capability_bits;
  j["crc32"] = c.crc32;
  j["default_tap_ms"] = c.default_tap_ms;
  j["default_gap_ms"] = c.default_gap_ms;
  Json triggers = Json::array();
  for (const auto& t : c.triggers) triggers.push_back(trigger_to<Json>(t));
  j["triggers"] = std::move(triggers);
  Json frames = Json::array();
  for (const auto& f : c.frames) frames.push_back(frame_to<Json>(f));
  j["frames"] = std::move(frames);
  return j;
}

}  // namespace

rj::ReadResult<OndrelMacroTriggerV1> OndrelMacroTriggerV1::from_json_value(const json& value) {
  return rj::read_record<OndrelMacroTriggerV1>(value, "OndrelMacroTriggerV1", trigger_members());
}

rj::ReadResult<OndrelMacroFrameV1> OndrelMacroFrameV1::from_json_value(const json& value) {
  return rj::read_record<OndrelMacroFrameV1>(value, "OndrelMacroFrameV1", frame_members());
}

rj::ReadResult<OndrelMacroV1Config> OndrelMacroV1Config::from_json_value(const json& value) {
  return rj::read_record<OndrelMacroV1Config>(value, "OndrelMacroV1Config", config_members());
}

rj::ReadResult<OndrelMacroV1Config> OndrelMacroV1Config::from_document(const json& document) {
  if (document.is_object()) {
    auto it = document.find("ondrel_macro");
    if (it != document.end()) return from_json_value(*it);
  }
  return from_json_value(document);
}

json OndrelMacroTriggerV1::serialize_to_value() const { return trigger_to<json>(*this); }
json OndrelMacroFrameV1::serialize_to_value() const { return frame_to<json>(*this); }
json OndrelMacroV1Config::serialize_to_value() const { return config_to<json>(*this); }

std::string OndrelMacroV1Config::serialize() const {
  return config_to<ordered_json>(*this).dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace zv::protocol::ondrel_macro
