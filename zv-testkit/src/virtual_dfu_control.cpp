#include <zv/testkit/virtual_dfu_control.hpp>

#include <algorithm>

#include <zv/protocol/ondrel_binding.hpp>

namespace zv::testkit {

namespace ob = zv::protocol::ondrel_binding;

std::optional<core::Bytes> VirtualDfuControl::handle(const core::Bytes& request) {
  auto r = ob::decode_dfu_control_request(request);
  if (!r) return std::nullopt;
  commands.push_back(r->command);
  ob::Ack ack{.status = 0, .command = r->command, .data = {}};
  const bool needs_session = r->command >= ob::dfu_confirm_image && r->command <= ob::dfu_reboot;
  if (refuse.contains(r->command)) {
    ack.status = 5;
  } else if (needs_session && (r->body.size() < 8 || !std::equal(session.begin(), session.end(), r->body.begin()))) {
    ack.status = 3;
  } else {
    switch (r->command) {
      case ob::dfu_status:
        ack.data = ob::DfuStatusDetail{.mode = mode,
                                       .phase = phase,
                                       .outcome = outcome,
                                       .session = session,
                                       .image_confirmed = image_confirmed}
                       .to_bytes();
        break;
      case ob::dfu_confirm_image:
        image_confirmed = true;
        break;
      case ob::dfu_exit:
        if (r->body.size() != 9)
          ack.status = 4;
        else
          exit_outcome = r->body[8];
        break;
      case ob::dfu_reboot:
        ++reboots;
        break;
      default:
        ack.status = 1;
    }
  }
  if (disconnect_before_ack.contains(r->command)) return std::nullopt;
  auto frame = ob::encode_dfu_control_ack(ack);
  if (!frame) return std::nullopt;
  return *frame;
}

}  // namespace zv::testkit
