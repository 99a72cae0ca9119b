#pragma once
// Joy-Con 2 over BLE, the pure part: what an advertisement says about a device, the 62-byte
// input notification of an original controller, and the init commands and input notifications
// of the third-party controllers that imitate one (clones).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zv/protocol/jc2_input_event.hpp>

namespace zv::device_joycon::gen2 {

// ---- Classification ------------------------------------------------------------------------

enum class Gen2Family : std::uint8_t { OriginalPath, ThirdParty };
enum class Gen2ClassificationSource : std::uint8_t { ManufacturerSignature, StrictName };
enum class Gen2Side : std::uint8_t { Left, Right };

std::string_view family_text(Gen2Family f);                    // "original_path", "third_party"
std::string_view source_text(Gen2ClassificationSource s);       // "manufacturer_signature", "strict_name"
std::string_view side_text(Gen2Side s);                         // "left", "right"

struct Gen2Classification {
  Gen2Family family = Gen2Family::OriginalPath;
  Gen2ClassificationSource classification_source = Gen2ClassificationSource::ManufacturerSignature;
  std::optional<Gen2Side> side_hint;
  bool operator==(const Gen2Classification&) const = default;
};

// Nothing unless the Nintendo manufacturer data begins 01 00 03 7E. The exact names
// "Joy-Con 2 (L)" / "Joy-Con 2 (R)" mark a clone with that side; any other name, or none, an
// original controller.
std::optional<Gen2Classification> classify_advertisement(std::span<const std::uint8_t> data,
                                                         std::optional<std::string_view> name);

// ---- The 62-byte input notification --------------------------------------------------------

struct Gen2ImuSample {
  std::array<float, 3> accel{};
  std::array<float, 3> gyro{};
  nlohmann::json to_json_value() const;  // {"accel":[x,y,z],"gyro":[x,y,z]}, floats
  bool operator==(const Gen2ImuSample&) const = default;
};
struct Gen2OpticalMouse {
  std::int16_t dx = 0;
  std::int16_t dy = 0;
  std::uint8_t surface = 0;
  nlohmann::json to_json_value() const;  // {"dx","dy","surface"}
  bool operator==(const Gen2OpticalMouse&) const = default;
};
struct Gen2GcTrigger {
  std::uint16_t l = 0;
  std::uint16_t r = 0;
  nlohmann::json to_json_value() const;  // {"l","r"}
  bool operator==(const Gen2GcTrigger&) const = default;
};

struct Gen2InputFrame {
  std::uint32_t buttons = 0;
  std::uint32_t pressed = 0;
  std::uint32_t released = 0;
  std::array<std::uint16_t, 2> left_stick{};
  std::array<std::uint16_t, 2> right_stick{};
  std::optional<Gen2OpticalMouse> optical_mouse;
  std::vector<Gen2ImuSample> imu;  // the samples present, in notification order
  std::optional<Gen2GcTrigger> nso_gc_trigger;
  // Button, left Stick, right Stick, then OpticalMouse, one Imu per sample and NsoGcTrigger
  // as present.
  std::vector<protocol::jc2::JoyconInput> events;
};

// Nothing for any length but 62. A block whose bytes are all zero counts as absent.
std::optional<Gen2InputFrame> decode_gen2_frame(std::span<const std::uint8_t> bytes, std::uint32_t previous_buttons);
// As above; on success `previous_buttons` becomes the frame's buttons.
std::optional<Gen2InputFrame> decode_gen2_notification(std::uint32_t& previous_buttons,
                                                       std::span<const std::uint8_t> bytes);

// The `decoded` object of a frame: button_mask, events, imu, left_stick, nso_gc_trigger,
// optical_mouse, pressed, released, right_stick.
nlohmann::json gen2_frame_to_json(const Gen2InputFrame& frame);
// "[#   1] buttons=0x000005 +0x000005 -0x000000 L=(2048,2048) R=(   0,   0)" and the parts
// present ("  mouse=…", the first IMU sample, "  gc_trigger=…").
std::string gen2_frame_line(std::uint64_t seq, const Gen2InputFrame& frame);

// ---- Clones --------------------------------------------------------------------------------

inline constexpr std::string_view clone_write_characteristic = "649d4ac9-8eb7-4e6c-af44-1ea54fe5f005";

// How the side a clone is driven as was chosen.
enum class SideSource : std::uint8_t { Arg = 0, Name = 1, Fallback = 2 };
std::string_view side_source_text(SideSource s);  // "arg", "name", "fallback"

// One command of the clone init sequence.
struct CloneInitStep {
  std::string_view stage;
  std::uint16_t command = 0;  // low byte cmd, high byte subcmd
  std::vector<std::uint8_t> payload;
  std::uint64_t delay_ms = 0;
  std::uint8_t cmd() const { return static_cast<std::uint8_t>(command & 0xFF); }
  std::uint8_t subcmd() const { return static_cast<std::uint8_t>(command >> 8); }
};
// The five steps in order; the LED pattern depends on the side.
std::vector<CloneInitStep> clone_init_steps(bool right_side);
// The bytes written for a step.
std::vector<std::uint8_t> clone_command_frame(const CloneInitStep& step);
// Settle time between subscribing and the first command.
inline constexpr std::uint64_t clone_settle_ms = 400;

struct ButtonName {
  std::string_view name;
  std::uint32_t bit;
};
// The canonical button names of a side, in report order.
std::span<const ButtonName> clone_button_table(Gen2Side side);
std::vector<std::string> collect_button_names(std::span<const ButtonName> table, std::uint32_t mask);

// Kept by a command for one device stream; starts empty.
struct CloneDecoderState {
  bool have_previous_motion = false;
  std::array<std::uint16_t, 3> previous_motion{};
  std::uint32_t previous_buttons = 0;
  std::uint32_t sum_x = 0;
  std::uint32_t sum_y = 0;
  bool calibrated = false;
  std::uint16_t centre_x = 0;
  std::uint16_t centre_y = 0;
  std::uint8_t sample_count = 0;
};

// Nothing for fewer than 8 bytes (the state is then untouched). The first eight frames
// calibrate the stick centre and report the stick at rest.
std::optional<protocol::jc2::Jc2InputEventRecord> decode_clone_input(CloneDecoderState& state, Gen2Side side,
                                                                     SideSource source,
                                                                     std::span<const std::uint8_t> data);
// "[#   1] side=left src=name ctr=0x05 btn=0x000002 Up                 stick=(…) accel=(…) gyro=(…)".
std::string format_clone_input_line(std::uint64_t frame, const protocol::jc2::Jc2InputEventRecord& record,
                                    bool with_len);

}  // namespace zv::device_joycon::gen2
