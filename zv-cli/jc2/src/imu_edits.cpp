#include <zv/cli/jc2/imu_edits.hpp>

namespace zv::cli::commands::jc2 {
namespace pj = zv::protocol::jc2;

EditResult set_mapping_imu_options(pj::Jc2MappingV7Config& table, std::optional<std::uint8_t> stab_sensitivity,
                                   std::optional<std::uint8_t> imu_mouse_sensitivity,
                                   std::optional<std::uint8_t> punch_combo_window_level,
                                   const std::optional<std::string>& punch_haptic) {
  // The codec's message names the table the setting belongs to; the prefix names the option.
  auto refused = [](std::string_view what, const pj::Jc2ProtocolError& e) {
    return std::unexpected(fmt::format("invalid {}: {}", what, e.message()));
  };
  if (stab_sensitivity)
    if (auto r = pj::set_imu_stab_sensitivity(table, *stab_sensitivity); !r)
      return refused("IMU stab sensitivity", r.error());
  if (imu_mouse_sensitivity)
    if (auto r = pj::set_imu_mouse_sensitivity(table, *imu_mouse_sensitivity); !r)
      return refused("IMU mouse sensitivity", r.error());
  if (punch_combo_window_level)
    if (auto r = pj::set_punch_combo_window_level(table, *punch_combo_window_level); !r)
      return refused("IMU punch combo window level", r.error());
  if (punch_haptic)
    if (auto r = pj::set_punch_haptic_mode(table, *punch_haptic); !r) return refused("punch haptic mode", r.error());
  return {};
}

}  // namespace zv::cli::commands::jc2
