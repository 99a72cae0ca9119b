// The JSON form of gamepad macro plans, read from value trees and written back.
#include "zv/gamepad/macro_plan.hpp"

#include <functional>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace zv::gamepad {

namespace {

namespace rj = zv::protocol::record_json;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view side_names[] = {"left", "right"};
constexpr std::string_view direction_names[] = {"none", "up",        "up_right", "right",  "down_right",
                                                "down", "down_left", "left",     "up_left"};
constexpr std::string_view step_names[] = {"press", "hold", "combo", "sequence", "stick", "trigger", "wait", "release_all"};
constexpr std::string_view mode_names[] = {"nspro", "xbox360"};

// Nesting of `sequence` steps is bounded so that hostile input cannot exhaust the stack.
constexpr int max_step_depth = 64;

rj::ReadResult<std::optional<std::string>> read_text_or_null(const json& v) {
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return std::unexpected(rj::invalid_type(v, "a string"));
  return std::optional<std::string>(v.get<std::string>());
}

rj::ReadResult<std::optional<std::uint64_t>> read_u64_or_null(const json& v) {
  if (v.is_null()) return std::optional<std::uint64_t>{};
  auto x = rj::value_to_u64(v);
  if (!x) return std::unexpected(x.error());
  return std::optional<std::uint64_t>(*x);
}

rj::ReadResult<std::optional<std::uint8_t>> read_u8_or_null(const json& v) {
  if (v.is_null()) return std::optional<std::uint8_t>{};
  auto x = rj::value_to_u8(v);
  if (!x) return std::unexpected(x.error());
  return std::optional<std::uint8_t>(*x);
}

rj::ReadResult<std::vector<std::string>> read_texts(const json& v) {
  std::vector<std::string> out;
  auto r = rj::for_each_element(v, [&](const json& e) -> rj::ReadResult<void> {
    if (!e.is_string()) return std::unexpected(rj::invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

rj::ReadResult<std::optional<DpadDirection>> read_dpad(const json& v) {
  if (v.is_null()) return std::optional<DpadDirection>{};
  auto i = rj::read_enum(v, direction_names);
  if (!i) return std::unexpected(i.error());
  return std::optional<DpadDirection>(static_cast<DpadDirection>(*i));
}

rj::ReadResult<MacroStep> read_step(const json& value, int depth);

rj::ReadResult<std::vector<MacroStep>> read_steps(const json& v, int depth) {
  std::vector<MacroStep> out;
  auto r = rj::for_each_element(v, [&](const json& e) -> rj::ReadResult<void> {
    auto s = read_step(e, depth);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// One member of a step variant: its name, whether it is required, and its reader.
struct StepMember {
  std::string_view name;
  bool required;
  std::function<rj::ReadResult<void>(const json&)> read;
};

// Reads a variant's members from the buffered members of an object (without `type`) or
// the elements after the tag of an array.
rj::ReadResult<void> read_variant(const json& content, std::string_view variant_title,
                                  const std::vector<StepMember>& members) {
  return rj::detail::read_members(
      content, variant_title, members.size(), [&](std::size_t i) { return members[i].name; },
      [&](std::size_t i) { return members[i].required; },
      [&](std::size_t i, const json& v) { return members[i].read(v); });
}

// A member reader that stores what `read` gives into `field`; the step outlives it.
template <class T, class Read>
std::function<rj::ReadResult<void>(const json&)> into(T& field, Read read) {
  return [&field, read](const json& v) -> rj::ReadResult<void> {
    auto x = read(v);
    if (!x) return std::unexpected(x.error());
    field = std::move(*x);
    return {};
  };
}

rj::ReadResult<StickSide> read_side(const json& v) {
  auto i = rj::read_enum(v, side_names);
  if (!i) return std::unexpected(i.error());
  return static_cast<StickSide>(*i);
}

template <class B>
std::vector<StepMember> button_members(B& s) {
  constexpr bool hold_required = std::is_same_v<decltype(s.hold_ms), std::uint64_t>;
  std::vector<StepMember> m = {{"buttons", false, into(s.buttons, read_texts)},
                               {"dpad", false, into(s.dpad, read_dpad)}};
  if constexpr (hold_required) m.push_back({"hold_ms", true, into(s.hold_ms, rj::value_to_u64)});
  else m.push_back({"hold_ms", false, into(s.hold_ms, read_u64_or_null)});
  return m;
}

template <class S>
rj::ReadResult<MacroStep> read_into(const json& content, std::string_view variant_title, S s,
                                    const std::function<std::vector<StepMember>(S&)>& members) {
  auto r = read_variant(content, variant_title, members(s));
  if (!r) return std::unexpected(r.error());
  return MacroStep{std::move(s)};
}

rj::ReadResult<MacroStep> read_variant_by_index(std::size_t index, const json& content, int depth) {
  switch (index) {
    case 0: return read_into<Press>(content, "variant MacroStep::Press", {}, button_members<Press>);
    case 1: return read_into<Hold>(content, "variant MacroStep::Hold", {}, button_members<Hold>);
    case 2: return read_into<Combo>(content, "variant MacroStep::Combo", {}, button_members<Combo>);
    case 3:
      return read_into<Sequence>(content, "variant MacroStep::Sequence", {}, [depth](Sequence& s) {
        return std::vector<StepMember>{
            {"steps", true, into(s.steps, [depth](const json& v) { return read_steps(v, depth + 1); })}};
      });
    case 4:
      return read_into<Stick>(content, "variant MacroStep::Stick", {}, [](Stick& s) {
        return std::vector<StepMember>{{"stick", false, into(s.stick, read_side)},
                                       {"x", true, into(s.x, rj::value_to_i32)},
                                       {"y", true, into(s.y, rj::value_to_i32)},
                                       {"hold_ms", false, into(s.hold_ms, read_u64_or_null)}};
      });
    case 5:
      return read_into<Trigger>(content, "variant MacroStep::Trigger", {}, [](Trigger& s) {
        return std::vector<StepMember>{{"left", false, into(s.left, read_u8_or_null)},
                                       {"right", false, into(s.right, read_u8_or_null)},
                                       {"hold_ms", false, into(s.hold_ms, read_u64_or_null)}};
      });
    case 6:
      return read_into<Wait>(content, "variant MacroStep::Wait", {}, [](Wait& s) {
        return std::vector<StepMember>{{"ms", true, into(s.ms, rj::value_to_u64)}};
      });
    default:
      // release_all takes whatever else the step holds.
      return MacroStep{ReleaseAll{}};
  }
}

rj::ReadResult<std::size_t> read_tag(const json& tag) {
  if (!tag.is_string()) return std::unexpected(rj::invalid_type(tag, "variant identifier"));
  const auto& s = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < std::size(step_names); ++i)
    if (step_names[i] == s) return i;
  return std::unexpected(rj::unknown_variant(s, step_names));
}

rj::ReadResult<MacroStep> read_step(const json& value, int depth) {
  if (depth > max_step_depth) return std::unexpected(rj::ReadError{"recursion limit exceeded"});
  if (value.is_object()) {
    auto it = value.find("type");
    if (it == value.end()) return std::unexpected(rj::missing_field("type"));
    auto index = read_tag(*it);
    if (!index) return std::unexpected(index.error());
    json rest = value;
    rest.erase("type");
    return read_variant_by_index(*index, rest, depth);
  }
  if (value.is_array()) {
    if (value.empty()) return std::unexpected(rj::missing_field("type"));
    auto index = read_tag(value[0]);
    if (!index) return std::unexpected(index.error());
    json rest = json::array();
    for (std::size_t i = 1; i < value.size(); ++i) rest.push_back(value[i]);
    return read_variant_by_index(*index, rest, depth);
  }
  return std::unexpected(rj::invalid_type(value, "internally tagged enum MacroStep"));
}

template <class Json>
Json opt_u64(const std::optional<std::uint64_t>& v) {
  return v ? Json(*v) : Json(nullptr);
}

template <class Json>
Json step_to(const MacroStep& step) {
  Json j = Json::object();
  j["type"] = std::string(step.type_name());
  auto buttons_part = [&](const auto& s) {
    j["buttons"] = s.buttons;
    j["dpad"] = s.dpad ? Json(std::string(name(*s.dpad))) : Json(nullptr);
  };
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Press> || std::is_same_v<S, Combo>) {
          buttons_part(s);
          j["hold_ms"] = opt_u64<Json>(s.hold_ms);
        } else if constexpr (std::is_same_v<S, Hold>) {
          buttons_part(s);
          j["hold_ms"] = s.hold_ms;
        } else if constexpr (std::is_same_v<S, Sequence>) {
          Json steps = Json::array();
          for (const auto& inner : s.steps) steps.push_back(step_to<Json>(inner));
          j["steps"] = std::move(steps);
        } else if constexpr (std::is_same_v<S, Stick>) {
          j["stick"] = std::string(name(s.stick));
          j["x"] = s.x;
          j["y"] = s.y;
          j["hold_ms"] = opt_u64<Json>(s.hold_ms);
        } else if constexpr (std::is_same_v<S, Trigger>) {
          j["left"] = s.left ? Json(*s.left) : Json(nullptr);
          j["right"] = s.right ? Json(*s.right) : Json(nullptr);
          j["hold_ms"] = opt_u64<Json>(s.hold_ms);
        } else if constexpr (std::is_same_v<S, Wait>) {
          j["ms"] = s.ms;
        }
      },
      step.step);
  return j;
}

template <class Json>
Json plan_to(const GamepadMacroPlan& p) {
  Json j = Json::object();
  j["id"] = p.id ? Json(*p.id) : Json(nullptr);
  Json steps = Json::array();
  for (const auto& s : p.steps) steps.push_back(step_to<Json>(s));
  j["steps"] = std::move(steps);
  j["cooldown_ms"] = opt_u64<Json>(p.cooldown_ms);
  j["interrupt_policy"] = p.interrupt_policy ? Json(*p.interrupt_policy) : Json(nullptr);
  return j;
}

std::string dump(const ordered_json& j, bool pretty) {
  return pretty ? j.dump(2, ' ', false, json::error_handler_t::replace)
                : j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string_view name(StickSide side) { return side_names[static_cast<std::size_t>(side)]; }
std::string_view name(DpadDirection d) { return direction_names[static_cast<std::size_t>(d)]; }
std::string_view name(GamepadMode mode) { return mode_names[static_cast<std::size_t>(mode)]; }

bool Sequence::operator==(const Sequence& other) const { return steps == other.steps; }

std::string_view MacroStep::type_name() const { return step_names[step.index()]; }

rj::ReadResult<MacroStep> MacroStep::from_json_value(const json& value) { return read_step(value, 0); }

json MacroStep::serialize_to_value() const { return step_to<json>(*this); }
std::string MacroStep::to_json_text(bool pretty) const { return dump(step_to<ordered_json>(*this), pretty); }

rj::ReadResult<GamepadMacroPlan> GamepadMacroPlan::from_json_value(const json& value) {
  using P = GamepadMacroPlan;
  static const std::vector<rj::Member<P>> members = {
      {"id", false,
       [](P& p, const json& v) -> rj::ReadResult<void> {
         auto x = read_text_or_null(v);
         if (!x) return std::unexpected(x.error());
         p.id = std::move(*x);
         return {};
       }},
      {"steps", false,
       [](P& p, const json& v) -> rj::ReadResult<void> {
         auto x = read_steps(v, 0);
         if (!x) return std::unexpected(x.error());
         p.steps = std::move(*x);
         return {};
       }},
      {"cooldown_ms", false,
       [](P& p, const json& v) -> rj::ReadResult<void> {
         auto x = read_u64_or_null(v);
         if (!x) return std::unexpected(x.error());
         p.cooldown_ms = *x;
         return {};
       }},
      {"interrupt_policy", false,
       [](P& p, const json& v) -> rj::ReadResult<void> {
         auto x = read_text_or_null(v);
         if (!x) return std::unexpected(x.error());
         p.interrupt_policy = std::move(*x);
         return {};
       }},
  };
  return rj::read_record<P>(value, "GamepadMacroPlan", members);
}

json GamepadMacroPlan::serialize_to_value() const { return plan_to<json>(*this); }
std::string GamepadMacroPlan::to_json_text(bool pretty) const { return dump(plan_to<ordered_json>(*this), pretty); }

json RawReportStep::serialize() const {
  json j = json::object();
  j["mode"] = std::string(name(mode));
  j["report_hex"] = report_hex;
  j["delay_after_ms"] = delay_after_ms;
  j["release"] = release;
  return j;
}

rj::ReadResult<GamepadMode> read_gamepad_mode(const json& value) {
  auto i = rj::read_enum(value, mode_names);
  if (!i) return std::unexpected(i.error());
  return static_cast<GamepadMode>(*i);
}

}  // namespace zv::gamepad
