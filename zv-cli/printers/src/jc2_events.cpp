#include <zv/cli/printers/jc2_events.hpp>

#include <fmt/format.h>

#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::cli::commands::printers {

namespace oi = zv::protocol::ondrel_info;

std::string jc2_control_ack_text(const oi::Jc2ControlAck& a, std::string answer) {
  if (auto state = a.link_state()) answer = fmt::format("state={}", protocol::jc2::state_display_name(state->state));
  return fmt::format(" (status=0x{:02x}, sub=0x{:02x}{}{})", a.status, a.sub, answer.empty() ? "" : ", ", answer);
}

std::string jc2_state_changed_detail(const oi::Jc2StateChanged& e) {
  return fmt::format(" (state={})", protocol::jc2::state_display_name(e.state));
}

std::string jc2_connected_detail(const oi::Jc2Connected& e) {
  return fmt::format(" (side={})", oi::jc2_event_side_name(e.side));
}

std::string jc2_disconnected_detail(const oi::Jc2Disconnected& e) {
  return fmt::format(" (side={}, reason=0x{:02x})", oi::jc2_event_side_name(e.side), e.reason);
}

}  // namespace zv::cli::commands::printers
