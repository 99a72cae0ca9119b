#include <zv/cli/printers/jc2_events.hpp>

#include <fmt/format.h>

#include <zv/cli/printers/jc2_family.hpp>
#include <zv/cli/printers/jc2_status.hpp>
#include <zv/protocol/ondrel_jc2.hpp>

namespace zv::cli::commands::printers {

namespace oi = zv::protocol::ondrel_info;

namespace {

// The part of the acknowledgement that depends on its sub-command; empty when there is none.
struct AnswerDetail {
  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(oi::Jc2ControlAck::LinkState s) const {
    return fmt::format("state={}", protocol::jc2::state_display_name(s.state));
  }
  std::string operator()(const protocol::jc2::Jc2Status& s) const { return jc2_status_detail(s); }
  std::string operator()(const protocol::jc2::Jc2Families& f) const { return jc2_family_detail(f); }
};

}  // namespace

std::string jc2_control_ack_detail(const oi::Jc2ControlAck& a) {
  const auto answer = std::visit(AnswerDetail{}, a.answer());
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
