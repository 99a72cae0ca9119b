#pragma once

// The words `ble jc2` and `ondrel jc2` read alike: for each, the record of its own values, the
// arguments it adds to its command and the reader of its matches. None of them holds how the
// line reaches the adapter: each tree reads its link record beside the word's (its `Link`,
// zv/cli/jc2/rows.hpp), the device id, session key and wait over BLE, the device id and --json
// over USB, and puts the word's arguments between the link's.
//
// The words whose values differ between the trees (activate, set-mapping, passthrough, imu,
// mapping validate) are the trees' own; disconnect and write-mapping read alike here but each
// tree words their help itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <zv/args/command.hpp>
#include <zv/args/matches.hpp>

namespace zv::cli::commands::jc2 {

using OptText = std::optional<std::string>;
using OptU8 = std::optional<std::uint8_t>;
using OptI16 = std::optional<std::int16_t>;
template <class T>
using Read = std::expected<T, zv::args::ReadError>;

struct Jc2DisconnectArgs {
  std::string side = "both";
};
Read<Jc2DisconnectArgs> read_disconnect(const zv::args::ArgMatches& own);

struct Jc2WriteMappingArgs {
  std::string file;  // a path, as the system passed it
};
Read<Jc2WriteMappingArgs> read_write_mapping(const zv::args::ArgMatches& own);

struct Jc2RumbleArgs {
  std::string effect = "short";
  std::string side = "both";
};
// --effect and --side.
zv::args::Command rumble_arguments(zv::args::Command own);
Read<Jc2RumbleArgs> read_rumble(const zv::args::ArgMatches& own);

// ---- mapping ----

// `mapping export` and `mapping diff`: the required --file.
struct Jc2MappingFileArgs {
  std::string file;
};
zv::args::Command mapping_file_arguments(zv::args::Command own);
Read<Jc2MappingFileArgs> read_mapping_file(const zv::args::ArgMatches& own);

struct Jc2MappingImportArgs {
  std::string file;
  bool dry_run = false;
  bool readback = false;
};
// --file, --dry-run, --readback.
zv::args::Command mapping_import_arguments(zv::args::Command own);
Read<Jc2MappingImportArgs> read_mapping_import(const zv::args::ArgMatches& own);

struct Jc2MappingPresetArgs {
  std::string name;
  bool dry_run = false;
  bool readback = false;
};
// The preset's name, --dry-run, --readback.
zv::args::Command mapping_preset_arguments(zv::args::Command own);
Read<Jc2MappingPresetArgs> read_mapping_preset(const zv::args::ArgMatches& own);

struct Jc2MappingSetArgs {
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
// The top-level switches, then --dry-run and --readback.
zv::args::Command mapping_set_arguments(zv::args::Command own);
Read<Jc2MappingSetArgs> read_mapping_set(const zv::args::ArgMatches& own);

struct Jc2MappingBindArgs {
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
// Target, source, output and its tuning, then --append, --dry-run, --readback.
zv::args::Command mapping_bind_arguments(zv::args::Command own);
Read<Jc2MappingBindArgs> read_mapping_bind(const zv::args::ArgMatches& own);

struct Jc2MappingVectorArgs {
  std::string target = "kbm";
  std::string source;
  OptI16 x, y, left, right, up, down;
  OptU8 deadzone;
  bool append = false;
  bool dry_run = false;
  bool readback = false;
};
// Target, source, the vector's components and deadzone, then --append, --dry-run, --readback.
zv::args::Command mapping_vector_arguments(zv::args::Command own);
Read<Jc2MappingVectorArgs> read_mapping_vector(const zv::args::ArgMatches& own);

// ---- IMU settings: `set` below `imu-channel`, `imu-aim` and `imu-mouse` ----

struct Jc2ImuChannelSetArgs {
  OptText channel;
  OptU8 legacy_punch_sensitivity;
  OptU8 stab_sensitivity;
  bool readback = false;
};
// The channel, the two sensitivities and --readback.
zv::args::Command imu_channel_set_arguments(zv::args::Command own);
Read<Jc2ImuChannelSetArgs> read_imu_channel_set(const zv::args::ArgMatches& own);

struct Jc2ImuAimSetArgs {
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
// Target, source, mode, side, sensitivities, scales, deadzones, inversion and --readback.
zv::args::Command imu_aim_set_arguments(zv::args::Command own);
Read<Jc2ImuAimSetArgs> read_imu_aim_set(const zv::args::ArgMatches& own);

struct Jc2ImuMouseSetArgs {
  OptText source;
  OptText mode;
  OptText imu_side;
  OptText sensitivity;
  OptText invert_x;
  OptText invert_y;
  bool readback = false;
};
// Source, mode, side, sensitivity, inversion and --readback.
zv::args::Command imu_mouse_set_arguments(zv::args::Command own);
Read<Jc2ImuMouseSetArgs> read_imu_mouse_set(const zv::args::ArgMatches& own);

}  // namespace zv::cli::commands::jc2
