#pragma once

// The argument records `ble jc2` and `ondrel jc2` both read, written once. Each is parameterised
// by its transport's link record (`Link`): the device id and session key and wait over BLE, the
// device id and --json over USB. The record derives from the link, so `args.device_id`,
// `args.session_key`, `args.json` read as before; in aggregate initialisation the link comes
// first, as one braced element.
//
// The records whose own fields differ between the two families (activate, passthrough, imu,
// mapping validate) stay with their family.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv::cli::commands::jc2::records {

using OptText = std::optional<std::string>;
using OptU8 = std::optional<std::uint8_t>;
using OptI16 = std::optional<std::int16_t>;

template <class Link>
struct DisconnectArgs : Link {
  std::string side = "both";
};
template <class Link>
struct WriteMappingArgs : Link {
  std::string file;  // a path, as the system passed it
};
template <class Link>
struct SetMappingArgs : Link {
  std::vector<std::string> fields;
};
template <class Link>
struct RumbleArgs : Link {
  std::string effect = "short";
  std::string side = "both";
};

// ---- mapping ----
template <class Link>
struct MappingFileArgs : Link {
  std::string file;
};
template <class Link>
struct MappingImportArgs : Link {
  std::string file;
  bool dry_run = false;
  bool readback = false;
};
template <class Link>
struct MappingPresetArgs : Link {
  std::string name;
  bool dry_run = false;
  bool readback = false;
};
template <class Link>
struct MappingSetArgs : Link {
  OptText imu_priority;
  OptText left_buttons;
  OptText right_buttons;
  OptText left_stick;
  OptText right_stick;
  OptText left_imu;
  OptText right_imu;
  OptU8 stick_deadzone;
  OptU8 stab_sensitivity;
  OptU8 imu_mouse_sensitivity;
  OptU8 punch_combo_window_level;
  OptText punch_haptic;
  bool dry_run = false;
  bool readback = false;
};
template <class Link>
struct MappingBindArgs : Link {
  std::string target;
  std::string source;
  std::string to;
  OptI16 scale;
  OptI16 value;
  OptI16 sensitivity;
  bool invert = false;
  OptU8 param;
  OptU8 threshold;
  OptU8 deadzone;
  bool append = false;
  bool dry_run = false;
  bool readback = false;
};
template <class Link>
struct MappingVectorArgs : Link {
  std::string target = "kbm";
  std::string source;
  OptI16 x, y, left, right, up, down;
  OptU8 deadzone;
  bool append = false;
  bool dry_run = false;
  bool readback = false;
};

// ---- IMU settings ----
template <class Link>
struct ImuChannelSetArgs : Link {
  OptText channel;
  OptU8 legacy_punch_sensitivity;
  OptU8 stab_sensitivity;
  bool readback = false;
};
template <class Link>
struct ImuAimSetArgs : Link {
  OptText target;
  OptText source;
  OptText mode;
  OptText imu_side;
  OptU8 sensitivity;
  OptU8 sensitivity_x;
  OptU8 sensitivity_y;
  OptI16 scale_x;
  OptI16 scale_y;
  OptU8 deadzone;
  std::optional<std::uint16_t> anti_deadzone;
  OptText invert_x;
  OptText invert_y;
  bool readback = false;
};
template <class Link>
struct ImuMouseSetArgs : Link {
  OptText source;
  OptText mode;
  OptText imu_side;
  OptText sensitivity;
  OptText invert_x;
  OptText invert_y;
  bool readback = false;
};

}  // namespace zv::cli::commands::jc2::records
