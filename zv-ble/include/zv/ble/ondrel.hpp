#pragma once
// The adapter's own protocol: INFO frames, session keys and the handshake.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include <zv/ble/device_mode.hpp>
#include <zv/ble/error.hpp>
#include <zv/core/async_channel.hpp>
#include <zv/core/bytes.hpp>
#include <zv/core/uuid.hpp>
#include <zv/protocol/ondrel_info.hpp>

namespace zv::platform::ble {
class Peripheral;
struct Notification;
}  // namespace zv::platform::ble

namespace zv::ble::ondrel {

// --- INFO frames: type, payload length, payload ---------------------------------------------

// The type bytes are zv-protocol's; these are the names the link layer uses.
using zv::protocol::ondrel_info::DEVICE_TYPE_READ_ACK;
using zv::protocol::ondrel_info::DEVICE_TYPE_READ_REQ;
using zv::protocol::ondrel_info::DEVICE_TYPE_WRITE_ACK;
using zv::protocol::ondrel_info::DEVICE_TYPE_WRITE_REQ;
using zv::protocol::ondrel_info::MACRO_ACK;
using zv::protocol::ondrel_info::MACRO_REQ;
using zv::protocol::ondrel_info::REBOOT_ACK;
using zv::protocol::ondrel_info::REBOOT_REQ;
using zv::protocol::ondrel_info::SESSION_KEY_READ_ACK;
using zv::protocol::ondrel_info::SESSION_KEY_WRITE_ACK;
using zv::protocol::ondrel_info::SESSION_KEY_WRITE_REQ;
inline constexpr std::uint8_t JC2_REQ = zv::protocol::ondrel_info::JC2_CONTROL_REQ;
inline constexpr std::uint8_t JC2_ACK = zv::protocol::ondrel_info::JC2_CONTROL_ACK;

struct InfoFrame {
  std::uint8_t frame_type = 0;
  core::Bytes payload;
  bool operator==(const InfoFrame&) const = default;
};
struct Jc2Ack {
  std::uint8_t status = 0;
  std::uint8_t subcmd = 0;
  core::Bytes payload;
  bool operator==(const Jc2Ack&) const = default;
};
struct MacroAck {
  std::uint8_t status = 0;
  std::uint8_t subcmd = 0;
  core::Bytes payload;
  bool operator==(const MacroAck&) const = default;
};

// InvalidFrame "payload too long: N" past 255 bytes.
BleResult<core::Bytes> encode_info_frame(std::uint8_t frame_type, std::span<const std::uint8_t> payload);
// Never fails: decodes as far as the bytes go; no bytes give type 0xFF.
InfoFrame decode_info_frame(std::span<const std::uint8_t> bytes);
BleResult<core::Bytes> encode_jc2_request(std::uint8_t subcmd, std::span<const std::uint8_t> params);
std::optional<Jc2Ack> decode_jc2_ack(std::span<const std::uint8_t> bytes);
BleResult<core::Bytes> encode_macro_request(std::uint8_t subcmd, std::span<const std::uint8_t> params);
std::optional<MacroAck> decode_macro_ack(std::span<const std::uint8_t> bytes);

// --- Session keys ---------------------------------------------------------------------------

using SessionKey = std::array<std::uint8_t, 8>;

struct HandshakeKeySource {
  enum class Kind : std::uint8_t { Phone, Custom, Zero, RawHex };
  Kind kind = Kind::Zero;
  std::string text;  // Phone, Custom, RawHex
  bool operator==(const HandshakeKeySource&) const = default;
};

// 16 lower-case hexadecimal digits.
std::string session_key_text(const SessionKey& key);
// A key's hexadecimal text as every output shows it: two asterisks per key byte, so that no
// message, line or JSON answer holds a key.
std::string masked_key_text(std::string_view hex);
BleResult<SessionKey> session_key_from_source(const HandshakeKeySource& source,
                                              std::optional<std::string_view> device_id);
SessionKey hash_key_text(std::string_view text, std::optional<std::string_view> second);
// The legacy key of a device id; Other "Device ID required for session key generation" when empty.
BleResult<SessionKey> derive_session_key(std::string_view device_id);

// --- Handshake ------------------------------------------------------------------------------

enum class HandshakeProtocol : std::uint8_t { V07 = 0, Legacy = 1 };
std::string_view protocol_name(HandshakeProtocol p);      // "V07", "Legacy"
void debug_write(std::string& out, HandshakeProtocol p);  // the same names

struct HandshakeOutcome {
  std::string device_id;
  std::string firmware_version;
  std::string session_key_sent;
  std::string session_key_received;
  HandshakeProtocol protocol = HandshakeProtocol::V07;
  bool reboot_acked = false;
  std::optional<DeviceMode> device_type;
  bool operator==(const HandshakeOutcome&) const = default;
};

inline constexpr std::chrono::seconds legacy_handshake_timeout{10};
inline constexpr std::chrono::seconds v07_handshake_timeout{15};

core::Uuid control_request_char_uuid();
core::Uuid control_response_char_uuid();

using PeripheralPtr = std::shared_ptr<platform::ble::Peripheral>;
using NotificationStream = core::ChannelReceiver<platform::ble::Notification>;

// Runs on a connected adapter; neither connects nor disconnects.
asio::awaitable<BleResult<HandshakeOutcome>> handshake(PeripheralPtr peripheral,
                                                       std::optional<HandshakeKeySource> source,
                                                       std::optional<std::chrono::nanoseconds> timeout,
                                                       std::optional<DeviceMode> device_type);
asio::awaitable<BleResult<std::string>> read_device_id(PeripheralPtr peripheral);
asio::awaitable<BleResult<std::string>> read_firmware_version(PeripheralPtr peripheral);
std::string parse_firmware_version(std::span<const std::uint8_t> bytes);

// A handshake timeout in whole milliseconds.
std::uint64_t timeout_ms(std::chrono::nanoseconds t);

}  // namespace zv::ble::ondrel
