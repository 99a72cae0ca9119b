// Joy-Con input from arbitrary bytes, as the `joycon` and `sim` commands decode it: first-
// generation HID input packets (reports 0x30 and 0x3F), Joy-Con 2 input notifications of an
// original controller (a stream, each frame against the buttons of the one before) and of a
// clone (with its stick calibration), and the init commands an adapter writes to the simulated
// Joy-Con 2. Every frame decodes or is left out, never a fault; the button changes agree with
// the buttons, and every line and JSON form of a frame is written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zv/ble/jc2_peripheral.hpp>
#include <zv/core/fatal.hpp>
#include <zv/core/json.hpp>
#include <zv/device_joycon/gen1.hpp>
#include <zv/device_joycon/gen2.hpp>

#include "support/input.hpp"

namespace gen1 = zv::device_joycon::gen1;
namespace gen2 = zv::device_joycon::gen2;

namespace {

void check_gen1(const std::vector<std::uint8_t>& packet, std::uint32_t counter) {
  for (auto parse : {gen1::parse_standard_report, gen1::parse_simple_report}) {
    auto r = parse(packet);
    if (!r) continue;
    (void)gen1::report_line(*r, counter);
    (void)gen1::button_text(r->buttons);
    zv::core::json::Writer w{zv::core::json::Style::compact};
    r->serialize(w);
    if (w.failed()) zv::core::fatal("joycon fuzz: a first-generation report does not write");
  }
}

void check_gen2(std::uint32_t& previous, const std::vector<std::uint8_t>& frame, std::uint64_t seq) {
  const std::uint32_t before = previous;
  auto f = gen2::decode_gen2_notification(previous, frame);
  if (!f) {
    if (previous != before) zv::core::fatal("joycon fuzz: a refused frame changed the buttons");
    return;
  }
  if (frame.size() != 62) zv::core::fatal("joycon fuzz: a frame of another length decoded");
  if (previous != f->buttons || f->pressed != (f->buttons & ~before) || f->released != (before & ~f->buttons))
    zv::core::fatal("joycon fuzz: button changes disagree with the buttons");
  (void)gen2::gen2_frame_to_json(*f).dump();
  (void)gen2::gen2_frame_line(seq, *f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zv::fuzz::Input in(data, size);
  const auto side = in.flag() ? gen2::Gen2Side::Left : gen2::Gen2Side::Right;
  const auto source = static_cast<gen2::SideSource>(in.in_range(0, 2));
  std::uint32_t previous = 0;
  gen2::CloneDecoderState clone;
  for (std::uint32_t n = 0; n < 32 && in.remaining() > 0; ++n) {
    const int kind = in.in_range(0, 3);
    const std::size_t natural[] = {49, 62, 20, 12};
    const std::size_t len = in.flag() ? natural[kind] : in.in_range<std::size_t>(0, 80);
    const auto bytes = in.bytes(len);
    switch (kind) {
      case 0:
        check_gen1(bytes, n);
        break;
      case 1:
        check_gen2(previous, bytes, n);
        break;
      case 2:
        if (auto r = gen2::decode_clone_input(clone, side, source, bytes)) {
          (void)gen2::format_clone_input_line(n, *r, true);
          (void)gen2::format_clone_input_line(n, *r, false);
        }
        break;
      default:
        (void)zv::ble::jc2_peripheral::decode_init_command(bytes);
    }
  }
  return 0;
}
