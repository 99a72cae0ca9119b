// Gamepad macro plans from JSON: a plan that reads writes back to the same plan.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/core/fatal.hpp>
#include <zv/core/json.hpp>
#include <zv/protocol/gamepad_plan.hpp>

using zv::protocol::gamepad_plan::GamepadMacroPlan;
using zv::protocol::gamepad_plan::MacroStep;

// Gives one JSON tree to both the step reader and the plan reader, then takes an accepted plan
// through its value form and its text form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tree = zv::core::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree) return 0;
  (void)MacroStep::from_json_value(*tree);
  auto r = GamepadMacroPlan::from_json_value(*tree);
  if (!r) return 0;
  // A refused re-read holds no plan and so compares unequal, which makes it as fatal as a changed
  // plan.
  if (GamepadMacroPlan::from_json_value(r->serialize_to_value()) != *r) zv::core::fatal("plan: value round trip");
  auto text = zv::core::json::parse(r->to_json_text(true));
  if (!text || GamepadMacroPlan::from_json_value(*text) != *r) zv::core::fatal("plan: text round trip");
  return 0;
}
