#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The default action set and the default Joy-Con 2 mapping of each device type.
// Device types: 1 KBM, 2 NSPro, 3 Xbox360; any other value is taken as 0 (none).
// Every builder returns a fresh document and cannot fail.
namespace zv::codec::templates {

// 1, 2 and 3 stay; every other value becomes 0.
std::uint32_t normalize_device_type(std::uint32_t device_type);

// The twelve groups, in canonical order.
nlohmann::json build_default_action_set(std::uint32_t device_type);

// {name, actions} with one default action per name, body part "rightHand".
nlohmann::json build_default_group(std::string_view name, std::span<const std::string_view> actions);

// One default action; body part "rightHand" when none is given.
nlohmann::json build_default_action(std::string_view name,
                                    std::optional<std::string_view> body_part = std::nullopt);

// {x, y, width 0.1875, height 0.2}.
nlohmann::json rhythm_zone(double x, double y);

// {initialized, enabled, mappingV7} with the device type's default entries,
// header and checksum stamped.
nlohmann::json build_default_joycon2_mapping(std::uint32_t device_type);

// One mappingV7 entry with flags 0.
nlohmann::json mapping_v7_entry(std::uint8_t source_side, std::uint8_t source_type,
                                std::uint8_t source_id, std::uint8_t source_axis,
                                std::uint8_t target_device, std::uint8_t target_type,
                                std::uint16_t target_id, std::int16_t scale, std::uint8_t param);

}  // namespace zv::codec::templates
