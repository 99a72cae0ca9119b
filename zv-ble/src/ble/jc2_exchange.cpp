#include <zv/ble/ble/jc2_exchange.hpp>

namespace zv::ble::ble::jc2_exchange {

std::uint8_t jc2_state_byte(std::span<const std::uint8_t> payload) {
  return !payload.empty() && payload[0] < 8 ? payload[0] : 0xFF;
}

std::string_view jc2_state_name(std::uint8_t state) {
  static constexpr std::string_view names[] = {"OFF",            "SCANNING",      "ONE_SCANNING",  "ONE_IDLE",
                                                "BOTH_CONNECTED", "SINGLE_L_SCAN", "SINGLE_R_SCAN", "SINGLE_CONN"};
  return state < 8 ? names[state] : "UNKNOWN";
}

}  // namespace zv::ble::ble::jc2_exchange
