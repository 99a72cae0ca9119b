// Gamepad macro plans from JSON: a plan that reads writes back to the same plan, and every
// frame it renders holds one whole report of the mode.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include <zv/core/fatal.hpp>
#include <zv/core/json.hpp>
#include <zv/gamepad/macro_plan.hpp>

using zv::gamepad::GamepadMacroPlan;
using zv::gamepad::GamepadMode;
using zv::gamepad::MacroStep;

namespace {

// A plan that does not render in this mode passes. Otherwise each frame must carry the mode asked
// for, and its hex text must decode to exactly report_size bytes.
void check_rendering(const GamepadMacroPlan& plan, GamepadMode mode, std::size_t report_size) {
  auto frames = plan.render(mode);
  if (!frames) return;
  for (const auto& f : *frames) {
    auto bytes = zv::gamepad::decode_hex_report(f.report_hex);
    if (!bytes || bytes->size() != report_size || f.mode != mode) zv::core::fatal("plan: rendered frame");
  }
}

}  // namespace

// The hex and mode readers take the raw text before the JSON parse, so they also see input that is
// not JSON.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)zv::gamepad::decode_hex_report(text);
  (void)zv::gamepad::parse_gamepad_mode(text);
  auto tree = zv::core::json::parse(text);
  if (!tree) return 0;
  (void)MacroStep::from_json_value(*tree);
  auto r = GamepadMacroPlan::from_json_value(*tree);
  if (!r) return 0;
  // The reread result is compared with a plain plan, so a refused read counts as unequal and is
  // fatal too.
  if (GamepadMacroPlan::from_json_value(r->serialize_to_value()) != *r) zv::core::fatal("plan: value round trip");
  auto written = zv::core::json::parse(r->to_json_text(true));
  if (!written || GamepadMacroPlan::from_json_value(*written) != *r) zv::core::fatal("plan: text round trip");
  // The same plan is tried in both modes, whose reports differ in length: 8 bytes here, 9 below.
  check_rendering(*r, GamepadMode::NsPro, 8);
  check_rendering(*r, GamepadMode::Xbox360, 9);
  return 0;
}
