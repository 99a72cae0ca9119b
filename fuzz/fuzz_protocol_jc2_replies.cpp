// Joy-Con 2 control replies: every decoder takes any bytes; the IMU records re-encode to
// the bytes they were read from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include <zv/core/fatal.hpp>
#include <zv/protocol/jc2.hpp>
#include <zv/protocol/jc2_mapping_v7.hpp>

namespace jc2 = zv::protocol::jc2;

// Hands the same bytes to each reply decoder in turn, so one input may be accepted by several of
// them. A refusal is no failure; only an accepted input is held to a length, a range or its own
// bytes. The last step goes the other way and builds a command frame from the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in{data, size};
  if (auto s = jc2::parse_status_payload(in); s && size < 14) zv::core::fatal("jc2: short status accepted");
  if (auto s = jc2::parse_input_state_payload(in)) {
    if (size != 23) zv::core::fatal("jc2: input state of wrong length accepted");
    (void)jc2::button_names(s->side, s->buttons);
  }
  if (auto a = jc2::parse_imu_aim_config(in)) {
    auto b = a->to_bytes();
    // Only as many bytes as the record encodes to are compared, so the decoder must have refused
    // shorter input, or this would read past its end.
    if (!std::equal(b.begin(), b.end(), in.begin())) zv::core::fatal("jc2: IMU aim round trip");
  }
  if (auto m = jc2::parse_imu_mouse_config(in)) {
    auto b = m->to_bytes();
    if (!std::equal(b.begin(), b.end(), in.begin())) zv::core::fatal("jc2: IMU mouse round trip");
    (void)jc2::format_imu_mouse_sensitivity(*m);
  }
  if (auto g = jc2::parse_imu_gesture_config(in)) {
    auto b = g->to_bytes();
    if (!std::equal(b.begin(), b.end(), in.begin())) zv::core::fatal("jc2: IMU gesture round trip");
  }
  (void)jc2::parse_device_family_payload(in);
  if (auto i = jc2::parse_mapping_v7_info(in); i && (i->max_chunk == 0 || i->max_chunk > 96))
    zv::core::fatal("jc2: bad max_chunk accepted");
  auto frame = jc2::encode_command_frame(size ? data[0] : 0, size ? in.subspan(1) : in);
  // The first byte becomes the command and the rest its payload, so 5 bytes give a frame of 5;
  // empty input still gives 1, for command 0.
  if (frame.size() != std::max<std::size_t>(size, 1)) zv::core::fatal("jc2: command frame length");
  return 0;
}
