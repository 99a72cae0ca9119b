// A pose dump from arbitrary bytes: read or refused with a message, never a fault.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <zv/core/fatal.hpp>
#include <zv/perception/pose.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto frames = zv::perception::pose::parse_pose_dump(text);
  if (!frames && frames.error().empty()) zv::core::fatal("pose dump fuzz: failure without a message");
  return 0;
}
