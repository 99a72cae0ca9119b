// The handshake as any device in radio range that offers the handshake service can answer it,
// before any key is agreed: the services and characteristics it offers (the v0.7 control pair,
// the legacy session key characteristic, both or neither), the identity and firmware version it
// gives to reads, and what it notifies for each of the handshake's writes (device-type
// acknowledgements, session key acknowledgements, reboot requests, frames of any type, raw
// bytes, on the reply characteristic or another), read by `handshake` (the v0.7 exchange and the
// legacy one). The handshake ends, with an outcome, an error or the end of the link; never a
// hang or a fault. An outcome names the identity that was read, a v0.7 one comes with the reboot
// acknowledged and with a key echo, when one came, equal to the key sent; no error words a key.
//
// Input: the services (a byte: 0 v0.7, 1 legacy, 2 both, 3 the service without them), the key
// source (a byte: 0 none, 1 zero, 2 a phone number, 3 raw hex of 16 digits), the device type
// asked (a byte: 0 none, else one of the three), the identity and the version the reads give
// (length byte, bytes each); then per write of the handshake: a byte for how many notifications
// answer it (0..3), each a flag (on another characteristic), a kind byte (0: a frame of one of
// the handshake's types with a payload of the input; 1: the session key acknowledgement with a
// status byte and the key written, a flipped byte at a position given, or none; 2: any frame
// type; 3: raw bytes) and its bytes. The link drops once the input is used up.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zv/ble/constants.hpp>
#include <zv/ble/ondrel.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/hex.hpp>

#include "support/info_frames.hpp"
#include "support/input.hpp"
#include "support/scratch.hpp"
#include "support/scripted_peripheral.hpp"

namespace k = zv::ble::constants;
namespace o = zv::ble::ondrel;
namespace pb = zv::platform::ble;
using zv::core::Bytes;

namespace {

pb::Characteristic characteristic(const zv::core::Uuid& uuid, std::uint8_t props) {
  return {.uuid = uuid, .service_uuid = k::handshake_service_uuid(), .properties = props, .descriptors = {}};
}

struct Script {
  zv::fuzz::Input in;
  std::optional<o::SessionKey> written_key;  // the key of the last session key write
};

// What answers one write; false once the input is used up.
bool answer(Script& script, const pb::Characteristic& written, const Bytes& value, std::vector<pb::Notification>& out) {
  auto& in = script.in;
  const bool legacy = written.uuid == k::session_key_char_uuid();
  if (!legacy && value.size() == 10 && value[0] == o::SESSION_KEY_WRITE_REQ) {
    o::SessionKey key{};
    std::copy(value.begin() + 2, value.end(), key.begin());
    script.written_key = key;
  }
  if (in.empty()) return false;
  static constexpr std::uint8_t types[] = {o::DEVICE_TYPE_WRITE_ACK, o::DEVICE_TYPE_READ_ACK, o::SESSION_KEY_WRITE_ACK,
                                           o::REBOOT_REQ};
  for (auto n = in.in_range<int>(0, 3); n > 0; --n) {
    const bool other = in.flag();
    Bytes frame;
    switch (const auto kind = in.in_range<int>(0, 3); kind) {
      case 0: {
        const auto type = in.pick(types);
        frame = zv::fuzz::info_frame(type, in.sized_bytes(24));
        break;
      }
      case 1: {
        std::vector<std::uint8_t> p{in.number<std::uint8_t>()};
        if (script.written_key) p.insert(p.end(), script.written_key->begin(), script.written_key->end());
        const auto at = in.number<std::uint8_t>();
        if (at < p.size() && at > 0) p[at] ^= 0x01;
        frame = zv::fuzz::info_frame(o::SESSION_KEY_WRITE_ACK, p);
        break;
      }
      default:
        frame = zv::fuzz::stray_frame(in, kind == 3, 40);
    }
    const auto reply_char = legacy ? k::session_key_char_uuid() : o::control_response_char_uuid();
    out.push_back({other ? k::device_id_char_uuid() : reply_char, std::move(frame)});
  }
  return !in.empty();
}

std::vector<pb::Service> services(zv::fuzz::Input& in) {
  std::vector<pb::Characteristic> chars{characteristic(k::device_id_char_uuid(), pb::prop_read),
                                        characteristic(k::firmware_version_char_uuid(), pb::prop_read)};
  const auto kind = in.in_range<int>(0, 3);
  if (kind == 0 || kind == 2) {
    chars.push_back(characteristic(o::control_request_char_uuid(), pb::prop_write));
    chars.push_back(characteristic(o::control_response_char_uuid(), pb::prop_notify));
  }
  if (kind == 1 || kind == 2)
    chars.push_back(characteristic(k::session_key_char_uuid(), pb::prop_write | pb::prop_notify));
  return {pb::Service{.uuid = k::handshake_service_uuid(), .primary = true, .characteristics = std::move(chars)}};
}

void check_no_key(const std::string& text, const std::optional<o::SessionKey>& key) {
  if (key && text.find(zv::core::hex::encode(*key)) != std::string::npos)
    zv::core::fatal("handshake fuzz: an error words the session key: " + text);
}

asio::awaitable<void> run(Script& script, std::shared_ptr<pb::Peripheral> peripheral,
                          std::optional<o::HandshakeKeySource> source, std::optional<zv::ble::DeviceMode> mode,
                          std::vector<std::uint8_t> id) {
  // Every answer is notified before the handshake reads it: the limit is only waited out by an
  // input that leaves a write unanswered while it goes on.
  auto outcome = co_await o::handshake(std::move(peripheral), std::move(source), std::chrono::milliseconds(1), mode);
  if (!outcome) {
    check_no_key(outcome.error().message(), script.written_key);
    co_return;
  }
  if (outcome->device_id != zv::core::hex::encode(id)) zv::core::fatal("handshake fuzz: an identity that was not read");
  if (outcome->protocol == o::HandshakeProtocol::V07) {
    if (!outcome->reboot_acked) zv::core::fatal("handshake fuzz: a v0.7 outcome without the reboot acknowledged");
    if (!outcome->session_key_received.empty() && outcome->session_key_received != outcome->session_key_sent)
      zv::core::fatal("handshake fuzz: a key echo that differs was taken");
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
  auto& in = script.in;
  auto offered = services(in);
  std::optional<o::HandshakeKeySource> source;
  switch (in.in_range<int>(0, 3)) {
    case 0: break;
    case 1: source = o::HandshakeKeySource{o::HandshakeKeySource::Kind::Zero, ""}; break;
    case 2: source = o::HandshakeKeySource{o::HandshakeKeySource::Kind::Phone, "+15550100"}; break;
    default: source = o::HandshakeKeySource{o::HandshakeKeySource::Kind::RawHex, "0123456789abcdef"};
  }
  std::optional<zv::ble::DeviceMode> mode;
  static constexpr zv::ble::DeviceMode modes[] = {zv::ble::DeviceMode::Kbm, zv::ble::DeviceMode::NsPro,
                                                  zv::ble::DeviceMode::Xbox360};
  if (const auto m = in.in_range<int>(0, 3); m > 0) mode = modes[m - 1];
  const auto id = in.sized_bytes(16);
  const auto version = in.sized_bytes(16);

  auto peripheral = std::make_shared<zv::fuzz::ScriptedPeripheral>(
      std::move(offered), [&script](const pb::Characteristic& c, const Bytes& value, std::vector<pb::Notification>& out) {
        return answer(script, c, value, out);
      });
  peripheral->reads = [&](const pb::Characteristic& c) {
    return c.uuid == k::device_id_char_uuid() ? Bytes(id.begin(), id.end()) : Bytes(version.begin(), version.end());
  };
  zv::fuzz::run_exchanges([&] { return run(script, peripheral, source, mode, id); }, "handshake fuzz");
  return 0;
}
