// INFO notifications from the adapter, from arbitrary bytes cut into frames ([type][length]
// [payload], the last one as long as the bytes go), decoded as the BLE daemon and the session
// decode them. The daemon's `info_rx` event is one line of JSON that reads back to the data it
// carries; the session's description is one line with no control character and no byte of a
// session key; the Joy-Con 2 input states and the identity summary come out whole, never a fault;
// the binding and DFU control acknowledgements read as whole frames that write back as they came.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/ble/ondrel.hpp>
#include <zv/ble_daemon/rpc.hpp>
#include <zv/ble_daemon/supervisor.hpp>
#include <zv/cli/ble_session/catalogue.hpp>
#include <zv/cli/ble_session/describe.hpp>
#include <zv/cli/ble_session/monitor.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/hex.hpp>
#include <zv/core/unicode.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/ondrel_binding.hpp>
#include <zv/protocol/ondrel_macro.hpp>

namespace ondrel = zv::ble::ondrel;
namespace session = zv::cli::commands::ble::session;
namespace supervisor = zv::ble_daemon::supervisor;
namespace ob = zv::protocol::ondrel_binding;

namespace {

void check_terminal_line(std::string_view text, const char* what) {
  if (!zv::core::is_valid_utf8(text)) zv::core::fatal(std::string("info fuzz: ") + what + " is no UTF-8");
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = zv::core::next_char(text, pos);
    if (c && (*c < 0x20 || (*c >= 0x7f && *c < 0xa0)))
      zv::core::fatal(std::string("info fuzz: a control character in ") + what);
  }
}

void check_daemon_event(std::span<const std::uint8_t> frame) {
  const auto data = supervisor::decode_info_rx_event(frame);
  const std::string line = zv::ble_daemon::rpc::write(zv::ble_daemon::rpc::RpcEvent::make("info_rx", data));
  if (line.find('\n') != std::string::npos || !zv::core::is_valid_utf8(line))
    zv::core::fatal("info fuzz: the event is not one UTF-8 line");
  const auto back = nlohmann::json::parse(line, nullptr, false);
  if (back.is_discarded() || !back.contains("data") || back.at("data") != data)
    zv::core::fatal("info fuzz: the event does not read back");
  if (data.at("hex") != zv::core::hex::encode(frame)) zv::core::fatal("info fuzz: the event's bytes");
}

void check_description(std::span<const std::uint8_t> frame) {
  const std::string text = session::describe_info_frame("INFO_RX", frame);
  check_terminal_line(text, "a frame description");
  // The session key of a handshake write (0x01) and of its acknowledgements (0x81, 0x82, after
  // the status byte) leaves no trace: another key gives the same description.
  const auto f = ondrel::decode_info_frame(frame);
  std::size_t first = 0, last = 0;
  if (f.frame_type == 0x01) last = f.payload.size();
  if (f.frame_type == 0x81 || f.frame_type == 0x82) first = 1, last = std::min<std::size_t>(9, f.payload.size());
  if (first >= last) return;
  std::vector<std::uint8_t> other(frame.begin(), frame.end());
  for (std::size_t i = 2 + first; i < 2 + last; ++i) other[i] ^= 0x5a;
  if (session::describe_info_frame("INFO_RX", other) != text)
    zv::core::fatal("info fuzz: a session key in a description");
}

// The binding link's and the DFU control channel's acknowledgements: one read is one whole
// frame of its type, and writes back as the same bytes; the status record reads from the data.
void check_binding_acks(std::span<const std::uint8_t> frame) {
  using Encode = std::expected<std::vector<std::uint8_t>, std::string> (*)(const ob::Ack&);
  const std::pair<std::optional<ob::Ack>, Encode> acks[] = {{ob::decode_binding_ack(frame), &ob::encode_binding_ack},
                                                            {ob::decode_dfu_control_ack(frame), &ob::encode_dfu_control_ack}};
  for (const auto& [ack, encode] : acks) {
    if (!ack) continue;
    auto again = encode(*ack);
    if (!again || !std::equal(again->begin(), again->end(), frame.begin(), frame.end()))
      zv::core::fatal("info fuzz: an acknowledgement does not write back");
    (void)ob::DfuStatusDetail::parse(ack->data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> rest{data, size};
  session::IdentityPushState identity;
  std::uint32_t frames = 0;
  do {
    const std::size_t n = rest.size() < 2 ? rest.size() : std::min<std::size_t>(rest.size(), 2u + rest[1]);
    const auto frame = rest.first(n);
    rest = rest.subspan(n);

    const auto f = ondrel::decode_info_frame(frame);
    if (frame.empty() ? f.frame_type != 0xFF : f.frame_type != frame[0]) zv::core::fatal("info fuzz: frame type");
    if (frame.size() >= 2 && frame[1] == frame.size() - 2) {
      auto again = ondrel::encode_info_frame(f.frame_type, f.payload);
      if (!again || !std::equal(again->begin(), again->end(), frame.begin(), frame.end()))
        zv::core::fatal("info fuzz: a whole frame does not encode back");
    }
    (void)ondrel::decode_jc2_ack(f.payload);
    if (auto ack = ondrel::decode_macro_ack(f.payload)) (void)zv::protocol::ondrel_macro::OndrelMacroInfo::parse(ack->payload);
    check_binding_acks(frame);
    (void)ondrel::parse_firmware_version(f.payload);
    (void)supervisor::decode_jc2_detail(f.payload);

    check_daemon_event(frame);
    check_description(frame);
    check_terminal_line(session::format_firmware_version(f.payload), "a firmware version");
    if (auto state = session::decode_input_state_frame(frame); state && *state) {
      check_terminal_line(session::format_input_state_line(**state), "an input state line");
      (void)session::input_state_json(**state).dump();
    }
    if (auto summary = session::track_identity_push(identity, frame))
      check_terminal_line(*summary, "the identity line");
  } while (!rest.empty() && ++frames < 64);
  return 0;
}
