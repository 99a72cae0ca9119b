#pragma once
// What the Joy-Con 2 commands show: the mapping printouts, and the session's texts of the same
// data. The status, detail and family reports are their query rows' printers
// (zv/cli/jc2/query.hpp); the IMU settings printers are zv/cli/printers/jc2_imu.hpp.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>

namespace zv::protocol::jc2 {
struct Jc2MappingConfig;
struct Jc2MappingV7Config;
struct Jc2Status;
}  // namespace zv::protocol::jc2

namespace zv::cli::commands::device_common {

// --- mapping printouts ----------------------------------------------------------------------
// The shown values of the four IMU option bytes of a v0.07 table.
struct MappingOptions {
  unsigned stab_sensitivity;
  unsigned imu_mouse_sensitivity;
  unsigned punch_combo_window_level;
  std::string_view punch_haptic;
};
MappingOptions mapping_options(const protocol::jc2::Jc2MappingV7Config& table);
void print_mapping_v7(bool json, std::string_view action, const protocol::jc2::Jc2MappingV7Config& table);
void print_legacy_mapping_write(bool json, std::string_view action, const protocol::jc2::Jc2MappingConfig& record);
void print_read_mapping_result(bool json, std::string_view action, const protocol::jc2::Jc2MappingConfig& record);
// The pressed buttons of one side ("Up,Down"), "-" when none or for a side without a table.
std::string format_pressed_buttons(std::uint32_t mask, std::uint8_t side);

// The side of a Joy-Con 2 connection event of the daemon ("info_rx", "jc2-connected" or type
// "0x8a"), "unknown" without a text side; nothing for any other event.
std::optional<std::string> jc2_connected_side(const nlohmann::json& event);
// The side word of a 0x8A frame's first payload byte.
std::string_view connection_side_word(std::uint8_t byte);

}  // namespace zv::cli::commands::device_common
