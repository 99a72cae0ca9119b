#pragma once
// What the `sim` command writes: one compact JSON object per line in the JSON mode of its
// output sink, else coloured text lines; and the exit statuses of its failures.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <zv/ble/jc2_peripheral.hpp>

namespace zv::cli::app::output {
class Sink;
}

namespace zv::cli::commands::sim {

using zv::ble::jc2_peripheral::Jc2SimEvent;

// One event of a running simulator: in JSON mode its compact JSON object as one line on
// stdout (every frame included); otherwise its text line in its colour on stdout, a frame only
// when `frame_is_shown` says so with the stride (the `--rate-hz` value).
void print_sim_notification(const zv::cli::app::output::Sink& sink, const Jc2SimEvent& event,
                            std::uint16_t frame_stride);

// Input error: {"event":"error","kind":"input","message":...} on stdout, or the message in
// red on stderr. Returns 1.
int emit_sim_error_event(const zv::cli::app::output::Sink& sink, std::string_view message);
// Device error: the same with "kind":"device". Returns 4.
int emit_sim_device_event(const zv::cli::app::output::Sink& sink, std::string_view message);
// {"event":"not_implemented","message":...,"target":...} on stdout, or the message in yellow
// on stdout. Returns 1.
int emit_not_implemented_event(const zv::cli::app::output::Sink& sink, std::string_view target);
// "zentravoke sim <target> is reserved for a later simulator phase"
std::string not_implemented_message(std::string_view target);

// Text lines of the simulator's events (without colour).
std::string advertising_line(std::string_view local_name, std::string_view side, std::string_view adapter,
                             std::uint16_t manufacturer_id, std::string_view manufacturer_data_hex);
std::string subscription_line(bool subscribed);  // cyan when subscribed, else yellow
// `command` is the init command's diagnostic form, e.g. "FeatureSetMask { mask: 47 }".
std::string init_command_line(std::string_view command, bool accepted, bool ready);
inline constexpr std::string_view ready_line = "Ondrel init sequence complete; streaming JC2 input.";
inline constexpr std::string_view stopped_line = "Joy-Con 2 simulator stopped.";
std::string frame_line(std::uint64_t frame_index, std::uint8_t counter, std::string_view side, std::string_view scenario,
                       std::uint32_t button_mask, std::array<std::uint16_t, 2> left_stick,
                       std::array<std::uint16_t, 2> right_stick);
// In text mode a frame is shown only when its index is a multiple of the stride (the rate in
// Hz, so about one line a second); a stride of 0 or 1 shows every frame.
bool frame_is_shown(std::uint64_t frame_index, std::uint16_t stride);

}  // namespace zv::cli::commands::sim
