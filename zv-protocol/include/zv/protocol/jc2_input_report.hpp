#pragma once
// The byte forms a Joy-Con 2 exchanges with its host over BLE: the 62-byte input notification
// and the command frame written to its command characteristic (the same frame form serves the
// third-party controllers that imitate it). Decoding the notification into input events is the
// Joy-Con tools' job; this file only fixes where each field sits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace zv::protocol::jc2 {

inline constexpr std::size_t input_report_len = 62;

// Two 12-bit values in three bytes: x = b0 + 256 × (b1 & 0x0F), y = (b1 >> 4) + 16 × b2.
std::pair<std::uint16_t, std::uint16_t> unpack_stick12(std::span<const std::uint8_t, 3> b);
std::array<std::uint8_t, 3> pack_stick12(std::uint16_t x, std::uint16_t y);

// What a notification carries; an absent block is all zero on the wire.
struct InputReportFields {
  std::uint32_t buttons = 0;  // 24 bits
  std::array<std::uint16_t, 2> left_stick{};
  std::array<std::uint16_t, 2> right_stick{};
  struct Mouse {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    std::uint8_t surface = 0;
  };
  std::optional<Mouse> mouse;
  // accel x, y, z, gyro x, y, z of each of the three samples.
  std::array<std::optional<std::array<std::int16_t, 6>>, 3> imu;
  std::optional<std::array<std::uint16_t, 2>> trigger;  // l, r
};

// Offsets of the blocks inside a notification.
inline constexpr std::size_t input_mouse_offset = 9;
inline constexpr std::size_t input_imu_offset = 17;
inline constexpr std::size_t input_imu_size = 12;
inline constexpr std::size_t input_trigger_offset = 53;

std::vector<std::uint8_t> pack_input_report(const InputReportFields& f);

// Command frame: cmd, 0x91, 0x01, subcmd, 0x00, payload length, 0x00 0x00, payload.
std::vector<std::uint8_t> command_frame(std::uint8_t cmd, std::uint8_t subcmd, std::span<const std::uint8_t> payload);
struct CommandFrame {
  std::uint8_t cmd = 0;
  std::uint8_t subcmd = 0;
  std::vector<std::uint8_t> payload;
  bool operator==(const CommandFrame&) const = default;
};
// Nothing when the frame is shorter than its header or its length byte says more than is there;
// bytes beyond the stated length are ignored.
std::optional<CommandFrame> parse_command_frame(std::span<const std::uint8_t> frame);

}  // namespace zv::protocol::jc2
