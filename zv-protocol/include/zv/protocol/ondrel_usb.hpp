#pragma once
// The ZVOU envelope of the adapter's USB vendor channel (16-byte header, payload, 32-bit
// byte-sum checksum) and the payloads the host builds or reads.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::protocol::ondrel_usb {

inline constexpr std::array<std::uint8_t, 4> usb_magic{'Z', 'V', 'O', 'U'};
inline constexpr std::size_t usb_header_size = 16;
inline constexpr std::size_t usb_trailer_size = 4;
inline constexpr std::uint8_t usb_envelope_version = 1;

enum class UsbMessageKind : std::uint8_t {
  StatusQuery = 0x01,
  StatusSnapshot = 0x02,
  ControlSignal = 0x05,
  Ack = 0x06,
  Nack = 0x07,
  Reboot = 0x08,
  DeviceTypeSwitch = 0x09,
  SessionKeyWrite = 0x0A,
  SessionKeyRead = 0x0B,
  DfuPrepare = 0x0C,
  RoleSwitch = 0x0D,
  Unpair = 0x0E,
  SmpData = 0x0F,
  SmpResponse = 0x10,
  Jc2Control = 0x11,
  Jc2Event = 0x12,
  Jc2RawData = 0x13,
  MacroControl = 0x14,
  OndrelEvent = 0x20,
  ReportEcho = 0x21,
};
std::string_view name(UsbMessageKind kind);
std::optional<UsbMessageKind> kind_from_byte(std::uint8_t b);
// The `flags` the host puts in a request of this kind: 1 on control kinds, 0 on SmpData,
// Jc2Control and MacroControl.
std::uint16_t host_flags(UsbMessageKind kind);

struct UsbFrameError {
  enum class Kind {
    Truncated,
    InvalidMagic,
    UnsupportedVersion,
    UnknownKind,
    PayloadTooLarge,
    LengthMismatch,
    ChecksumMismatch,
    KindMismatch,
    Malformed,
  };
  Kind kind{};
  std::uint64_t value = 0;   // version, kind byte or payload length
  std::uint64_t first = 0;   // declared / expected
  std::uint64_t second = 0;  // actual
  UsbMessageKind expected_kind{};
  UsbMessageKind actual_kind{};
  std::string text;  // Malformed

  static UsbFrameError malformed(std::string text) { return {.kind = Kind::Malformed, .text = std::move(text)}; }
  std::string message() const;
  bool operator==(const UsbFrameError&) const = default;
};
template <class T>
using UsbResult = std::expected<T, UsbFrameError>;

struct OndrelUsbFrame {
  std::uint8_t version = usb_envelope_version;
  UsbMessageKind kind = UsbMessageKind::StatusQuery;
  std::uint16_t flags = 0;
  std::uint32_t request_id = 0;
  std::vector<std::uint8_t> payload;
  bool operator==(const OndrelUsbFrame&) const = default;
};

UsbResult<std::vector<std::uint8_t>> encode_frame(const OndrelUsbFrame& frame);
// Reads one frame from the start of `bytes`; bytes after its checksum are ignored.
UsbResult<OndrelUsbFrame> decode_frame(std::span<const std::uint8_t> bytes);

enum class NackCode : std::uint8_t {
  UnsupportedVersion = 1,
  UnknownKind = 2,
  MalformedPayload = 3,
  PayloadTooLarge = 4,
  WrongDeviceType = 5,
  Busy = 6,
  InternalError = 7,
  NotFound = 8,
  InvalidState = 9,
  WrongRole = 10,
  NotImplemented = 11,
};
std::string_view name(NackCode code);

struct NackPayload {
  UsbMessageKind kind = UsbMessageKind::StatusQuery;
  NackCode code = NackCode::InternalError;
  std::string message;
  bool operator==(const NackPayload&) const = default;
};

UsbResult<UsbMessageKind> parse_ack_payload(std::span<const std::uint8_t> payload);
UsbResult<NackPayload> parse_nack_payload(std::span<const std::uint8_t> payload);

enum class AdapterDeviceType : std::uint8_t { None = 0, Kbm = 1, NsPro = 2, Xbox360 = 3 };
using UsbDeviceType = AdapterDeviceType;
std::string_view name(AdapterDeviceType t);
// The variant name: "None", "Kbm", "NsPro", "Xbox360".
void debug_write(std::string& out, AdapterDeviceType t);
enum class AdapterBleState : std::uint8_t { Disabled = 0, Advertising = 1, Connected = 2, Degraded = 3, Disconnected = 4 };
using UsbBleState = AdapterBleState;
std::string_view name(AdapterBleState s);

struct UsbCapabilities {
  std::uint8_t min_protocol_version = 0;
  std::uint8_t max_protocol_version = 0;
  std::uint16_t max_frame_size = 0;
  bool supports_interrupt_events = false;
  bool supports_kbm = false;
  bool supports_nspro = false;
  bool supports_xbox360 = false;
  std::uint16_t log_ring_capacity = 0;
  bool operator==(const UsbCapabilities&) const = default;
};

struct StatusSnapshot {
  std::string device_id;
  AdapterDeviceType device_type = AdapterDeviceType::None;
  std::string firmware_version;
  std::optional<std::string> firmware_hash;
  AdapterBleState ble_state = AdapterBleState::Disabled;
  std::uint32_t uptime_secs = 0;
  UsbCapabilities capabilities;
  std::uint16_t recent_log_count = 0;
  std::uint16_t jc2_connected_count = 0;

  static UsbResult<StatusSnapshot> parse(std::span<const std::uint8_t> payload);
  // The 54 bytes parse reads: the device id and hash as the hex texts parse makes them (what is
  // not hex stays zero), the firmware version cut to 12 bytes, the reserved bytes zero.
  std::vector<std::uint8_t> to_bytes() const;
  bool operator==(const StatusSnapshot&) const = default;
};

struct SessionKeyReadResponse {
  static UsbResult<std::uint64_t> parse(std::span<const std::uint8_t> payload);
};

enum class ControlSignalType : std::uint8_t { KbmKeyboard = 0, KbmMouse = 1, NsPro = 2, Xbox360 = 3 };
// "kbm-keyboard", "kbm-mouse", "nspro", "xbox360", or "unknown".
std::string_view signal_type_name(std::uint8_t signal_type);

struct ReportEchoPayload {
  std::uint8_t signal_type = 0;
  std::vector<std::uint8_t> report;
  bool operator==(const ReportEchoPayload&) const = default;
};
using ControlSignalPayload = ReportEchoPayload;
UsbResult<ReportEchoPayload> parse_report_echo_payload(std::span<const std::uint8_t> payload);

struct OndrelEvent {
  std::string code;
  std::string message;
  std::uint8_t severity = 0;
  static UsbResult<OndrelEvent> parse(std::span<const std::uint8_t> payload);
  bool operator==(const OndrelEvent&) const = default;
};

std::vector<std::uint8_t> encode_tagged_payload(std::uint8_t signal_type, std::span<const std::uint8_t> report);
std::vector<std::uint8_t> encode_byte_payload(std::uint8_t value);
std::vector<std::uint8_t> encode_session_key_payload(std::uint64_t key);

}  // namespace zv::protocol::ondrel_usb
