#include <zv/ble/jc2_exchange.hpp>

#include <zv/protocol/jc2.hpp>

namespace zv::ble::jc2_exchange {

std::uint8_t jc2_state_byte(std::span<const std::uint8_t> payload) {
  return !payload.empty() && payload[0] < 8 ? payload[0] : 0xFF;
}

std::string_view jc2_state_name(std::uint8_t state) { return protocol::jc2::state_display_name(state); }

}  // namespace zv::ble::jc2_exchange
