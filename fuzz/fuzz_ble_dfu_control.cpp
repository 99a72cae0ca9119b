// The DFU control channel of an adapter in persistent Peripheral DFU mode, reached as central:
// acknowledgements of any shape notified for the link's control requests (status, confirm,
// exit, reboot and any other command byte), read by the link's exchange (late acknowledgements
// of other commands passed over, short and refused ones reported), the status record read from
// the status command's acknowledgement, and check_dfu_control_ack on each notified payload.
// Each exchange ends, with the data of its acknowledgement, an error or the end of the link;
// an acknowledgement taken is one that echoes the command, with status 0.
//
// Input: per exchange (up to 4), the command (a byte: 0..4 the known ones, else the byte
// itself) and its payload (length byte, bytes); then what answers its write: a byte for how many
// notifications (0..3), each a flag (on another characteristic), a kind byte (0: an INFO frame
// of the acknowledgement type with status, echo and data; 1: an INFO frame of any type; 2: raw
// bytes) and its bytes. The link drops once the input is used up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/cli/ble_link/ondrel/dfu_control.hpp>
#include <zv/cli/ble_link/ondrel/dfu_status.hpp>
#include <zv/core/fatal.hpp>
#include <zv/protocol/ondrel_binding.hpp>

#include "support/input.hpp"
#include "support/scratch.hpp"
#include "support/scripted_peripheral.hpp"

namespace bl = zv::cli::commands::ble::link;
namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
namespace ob = zv::protocol::ondrel_binding;
namespace pb = zv::platform::ble;
using zv::core::Bytes;

namespace {

pb::Characteristic characteristic(const zv::core::Uuid& uuid, std::uint8_t props) {
  return {.uuid = uuid, .service_uuid = k::handshake_service_uuid(), .properties = props, .descriptors = {}};
}

Bytes info_frame(std::uint8_t type, const std::vector<std::uint8_t>& payload) {
  Bytes f{type, static_cast<std::uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

struct Script {
  zv::fuzz::Input in;
  std::uint8_t command = 0;
  std::vector<Bytes> acks;  // the payloads of the acknowledgement frames notified
};

// What answers one request; false once the input is used up.
bool answer(Script& script, std::vector<pb::Notification>& out) {
  auto& in = script.in;
  const auto command = script.command;
  if (in.empty()) return false;
  for (auto n = in.in_range<int>(0, 3); n > 0; --n) {
    const bool other = in.flag();
    Bytes value;
    switch (in.in_range<int>(0, 2)) {
      case 0: {
        std::vector<std::uint8_t> p{in.number<std::uint8_t>(), in.flag() ? command : in.number<std::uint8_t>()};
        const auto data = in.sized_bytes(40);
        p.insert(p.end(), data.begin(), data.end());
        value = info_frame(ob::dfu_control_ack, p);
        break;
      }
      case 1: {
        const auto type = in.number<std::uint8_t>();
        value = info_frame(type, in.sized_bytes(60));
        break;
      }
      default:
        value = in.sized_bytes(255);
    }
    if (!other)
      if (auto f = o::decode_info_frame(value); f.frame_type == ob::dfu_control_ack)
        script.acks.emplace_back(f.payload.begin(), f.payload.end());
    out.push_back({other ? o::control_request_char_uuid() : o::control_response_char_uuid(), std::move(value)});
  }
  return !in.empty();
}

asio::awaitable<void> run(std::shared_ptr<pb::Peripheral> peripheral, Script& script) {
  static constexpr std::uint8_t known[] = {ob::dfu_status, ob::dfu_confirm_image, ob::dfu_exit, ob::dfu_reboot, 0};
  for (int i = 0; i < 4 && !script.in.empty(); ++i) {
    const auto pick = script.in.number<std::uint8_t>();
    const std::uint8_t command = pick < 5 ? known[pick] : pick;
    const auto payload = script.in.sized_bytes(32);
    script.command = command;
    script.acks.clear();
    // Every acknowledgement is already notified when the exchange reads: no limit is waited out.
    auto ack = co_await bl::exchange_dfu_control(peripheral, command, Bytes(payload.begin(), payload.end()),
                                                   std::chrono::nanoseconds(0));
    std::optional<Bytes> checked;
    for (const auto& p : script.acks)
      if (auto c = bl::check_dfu_control_ack(p, command)) {
        checked = std::move(*c);
        break;
      }
    if (ack && checked != *ack) zv::core::fatal("dfu control fuzz: the data taken is not of an acknowledgement of the command");
    if (ack && command == ob::dfu_status) (void)bl::decode_dfu_status(*ack);
    if (!ack && ack.error().message.empty()) zv::core::fatal("dfu control fuzz: a failure without words");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zv::fuzz::quiet_console(argc, argv);
  (void)zv::fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16 * 1024) return 0;
  Script script{zv::fuzz::Input(data, size)};
  const pb::Service service{
      .uuid = k::handshake_service_uuid(),
      .primary = true,
      .characteristics = {characteristic(o::control_request_char_uuid(), pb::prop_write),
                          characteristic(o::control_response_char_uuid(), pb::prop_notify)}};
  auto peripheral = std::make_shared<zv::fuzz::ScriptedPeripheral>(
      std::vector<pb::Service>{service},
      [&script](const pb::Characteristic&, const Bytes&, std::vector<pb::Notification>& out) { return answer(script, out); });
  zv::fuzz::run_exchanges([&] { return run(peripheral, script); }, "dfu control fuzz");
  return 0;
}
