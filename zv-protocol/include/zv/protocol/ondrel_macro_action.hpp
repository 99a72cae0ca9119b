#pragma once
// The macro action language: action texts ("key.space", "nspro.button:a",
// "xbox.trigger:rt=200") read for a target device into packed action codes, which become
// frames and triggers; a macro's 16-bit id from its name; one macro built from a trigger and
// its taps; the merge of a configuration into the adapter's and the firmware capability check.
// Failures are texts for the user, but for building one macro, which fails with a MacroSpecError.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zv/protocol/ondrel_macro.hpp"
#include "zv/protocol/ondrel_macro_trigger.hpp"

namespace zv::protocol::ondrel_macro {

enum class NativeActionKind : std::uint8_t {
  KbmKey = 0,
  KbmModifier = 1,
  KbmMouseButton = 2,
  NsproButton = 3,
  NsproStick = 4,
  XboxButton = 5,
  XboxTrigger = 6,
  XboxStick = 7,
};

// Byte 0 the kind, bytes 1..3 its operands.
TextResult<std::uint32_t> parse_macro_action(std::string_view text, OndrelMacroTarget target);
OndrelMacroFrameV1 frame_from_action_code(std::uint32_t code);
OndrelMacroTriggerV1 trigger_from_native(std::uint32_t code);

// FNV-like fold of the name's bytes as typed; never 0 or 1.
std::uint16_t macro_id_hash(std::string_view name);
// A decimal 0..65535 (optional "+") is the id itself; any other name is hashed.
std::uint16_t macro_id_from_name(std::string_view name);

// "kbm", "nspro", "xbox360" and their other spellings.
TextResult<OndrelMacroTarget> parse_macro_target_name(std::string_view text);

// What one macro is made of, as `macro set` takes it.
struct MacroSpec {
  std::string name;
  std::string trigger;
  std::string target = "kbm";
  std::vector<std::string> tap;  // the steps, in order
  std::string on = "press";      // the activator
  std::uint16_t tap_ms = 40;
  std::uint16_t gap_ms = 20;
  std::uint16_t hold_ms = 500;
  std::optional<std::uint8_t> deadzone;
  std::optional<std::uint8_t> threshold;
  bool passthrough = false;
  bool operator==(const MacroSpec&) const = default;
};
// The words of `macro set` whichever front end reads them (the `ble macro` and `ondrel macro`
// grammars, the session's line, the daemon's method): the macro, and whether to print it
// instead of writing it or to read the adapter's macros back after the write.
struct MacroSetFields : MacroSpec {
  bool dry_run = false;
  bool readback = false;
  bool operator==(const MacroSetFields&) const = default;
};
// The triggers a deadzone may go with. The macro commands take one only with a Joy-Con 2 stick
// direction and refuse any other trigger as `deadzone_needs_jc2_stick`; the daemon's `macro set`
// method also takes one with an NS Pro or Xbox stick source and refuses the rest as
// `deadzone_needs_stick` (a Joy-Con 2 button as `deadzone_needs_jc2_stick` under both).
enum class DeadzoneTriggers : std::uint8_t { jc2_sticks, any_sticks };
// One trigger over the taps' frames and a closing frame, finalized. A target, tap, trigger or
// activator that does not read is `refused` with its grammar's text.
SpecResult<OndrelMacroV1Config> build_macro_config(const MacroSpec& spec,
                                                   DeadzoneTriggers deadzone = DeadzoneTriggers::any_sticks);

// The current macros whose id the incoming configuration does not hold, then every incoming
// one, frames repacked; generation one more (saturating); finalized and validated.
TextResult<OndrelMacroV1Config> merge_macro_configs(const OndrelMacroV1Config& current,
                                                    const OndrelMacroV1Config& incoming);
// Refuses a configuration needing a feature (Joy-Con 2 triggers, NS Pro or Xbox targets) that
// the supported bits lack, naming the first one missing.
TextResult<void> check_macro_capabilities(const OndrelMacroV1Config& config, std::uint16_t supported);

}  // namespace zv::protocol::ondrel_macro
