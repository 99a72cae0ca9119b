#pragma once
// The `mapping set` options whose values the v7 table's setters refuse: the option's own words
// (which `ble jc2` puts before the refusal) and the codec's text of the refusal (all that
// `ondrel jc2` prints).

#include <string>
#include <vector>

namespace zv::cli::commands::jc2::testing {

struct MappingSetRefusal {
  std::string why;
  std::vector<std::string> words;
  std::string option;   // "invalid {option}: " in `ble jc2`'s message
  std::string refusal;  // the codec's display text
  std::string wrapped() const { return "invalid " + option + ": " + refusal; }
};

inline std::vector<MappingSetRefusal> mapping_set_refusals() {
  const std::string named = "JC2 mapping v7 invalid named mapping: ";
  return {
      {"stab sensitivity above 10",
       {"--stab-sensitivity", "11"},
       "IMU stab sensitivity",
       named + "IMU stab sensitivity must be in the range 0..10"},
      {"IMU mouse sensitivity above 10",
       {"--imu-mouse-sensitivity", "11"},
       "IMU mouse sensitivity",
       named + "IMU mouse sensitivity must be in the range 0..10"},
      {"punch combo window level below 1",
       {"--punch-combo-window-level", "0"},
       "IMU punch combo window level",
       named + "IMU punch combo window level must be in the range 1..5"},
      {"punch combo window level above 5",
       {"--punch-combo-window-level", "6"},
       "IMU punch combo window level",
       named + "IMU punch combo window level must be in the range 1..5"},
      {"a punch haptic mode that is none",
       {"--punch-haptic", "loud"},
       "punch haptic mode",
       named + "unknown punch haptic mode 'loud' (use off, short, or long)"},
  };
}

}  // namespace zv::cli::commands::jc2::testing
